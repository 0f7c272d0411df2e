// The raw processing settings page: parameters between controls, trackbars and the record,
// the derived output matrix, the validation messages, "Set" and the reload.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "processing/RawUtil.h"
#include "resources/DialogBuilder.h"
#include "resources/DialogControls.h"
#include "tuning/Setting.h"

namespace {

// Each test builds its own Page, so no typed text, mark or message carries over from one case to
// the next. The constructor only attaches the record and shows the dialog. It does not load
// anything, so a test that needs record values on the page must call LoadFromSettings itself.
struct Page {
    Page()
    {
        Dlg.m_pSettings = &Record;
        Dlg.show();
    }
    // The callers use the result unchecked, so the id must name a line edit that exists on the
    // page.
    QLineEdit* Edit(int id) { return GetDlgItemAs<QLineEdit>(&Dlg, id); }
    QSlider* Bar(int id) { return GetDlgItemAs<QSlider>(&Dlg, id); }
    // setText replaces the whole text in one change and moves no focus. Intermediate texts such as
    // "-" before "-5" never arise here; a test that needs them must send keystrokes instead.
    void Type(int id, const QString& text) { Edit(id)->setText(text); }
    // The point near the left edge lies on the indicator of a check box or radio button. The
    // default, the widget's centre, can miss the clickable part of a wide control with a short
    // label.
    void Click(int id) { QTest::mouseClick(GetDlgItem(&Dlg, id), Qt::LeftButton, {}, QPoint(4, 6)); }
    // Reads nine edits with consecutive ids, row by row. toInt gives 0 for an empty or unreadable
    // box, so an expected 0 does not prove that a number is shown.
    std::vector<int> OutputMatrix()
    {
        std::vector<int> m;
        for (int i = 0; i < 9; ++i)
            m.push_back(Edit(IDC_OUTPUT_MATRIX_FIRST + i)->text().toInt());
        return m;
    }

    // The order of these three members matters: they are destroyed in reverse, so the dialog goes
    // first while the record it points to still exists. The recorder is also in place before the
    // dialog is built.
    CMessageBoxRecorder Messages;
    RawUtil Record;
    CSetting Dlg;
};

// Three rows of three: Y is {19, 38, 7}, U is {-9, -19, 28} and V is {28, -24, -4}. Hue and
// saturation act on the last two rows only.
const int Input[9] = {19, 38, 7, -9, -19, 28, 28, -24, -4};

TEST(Setting, TrackbarsFollowTheirEditsScaledAndTruncated)
{
    Page p;
    p.Type(1042, "0.29");
    EXPECT_EQ(p.Bar(1047)->value(), 28);  // 0.29 x 100 = 28.999...
    p.Type(1043, "-12.35");
    // Hue is scaled by 10: -12.35 gives -123.5, and cutting toward zero gives -123. Rounding down
    // would give -124.
    EXPECT_EQ(p.Bar(1048)->value(), -123);
    p.Type(1040, "12");
    EXPECT_EQ(p.Bar(1045)->value(), 12);
    p.Type(1040, "100");  // beyond the trackbar: not taken, nothing moves
    EXPECT_EQ(p.Bar(1045)->value(), 12);
    EXPECT_EQ(p.Dlg.m_nBrightness, 12);

    // A trackbar movement sets its member and edit.
    p.Bar(1113)->setValue(-20);
    EXPECT_EQ(p.Dlg.m_nROffset, -20);
    EXPECT_EQ(p.Edit(1112)->text(), "-20");
    // The scale works backwards too: 455 / 10 = 45.5. Since 45.5 x 10 is 455 again, edit and
    // trackbar agree whichever of them was changed.
    p.Bar(1048)->setValue(455);
    EXPECT_DOUBLE_EQ(p.Dlg.m_dHue, 45.5);
    EXPECT_EQ(p.Edit(1043)->text(), "45.5");
    EXPECT_EQ(p.Messages.Count(), 0u);
}

TEST(Setting, OutputMatrixFollowsInputSaturationAndHue)
{
    Page p;
    for (int i = 0; i < 9; ++i)
        p.Type(IDC_INPUT_MATRIX_FIRST + i, QString::number(Input[i]));
    p.Type(1042, "1");
    p.Type(1043, "0");
    // Saturation 1 with hue 0 is the identity, so the output must repeat the input exactly.
    EXPECT_EQ(p.OutputMatrix(), std::vector<int>(Input, Input + 9));
    // Hue 90: U' = -V, V' = U; the Y row passes.
    p.Type(1043, "90");
    EXPECT_EQ(p.OutputMatrix(), (std::vector<int>{19, 38, 7, -28, 24, 4, -9, -19, 28}));
    // Saturation 0 leaves only luminance.
    p.Type(1042, "0");
    EXPECT_EQ(p.OutputMatrix(), (std::vector<int>{19, 38, 7, 0, 0, 0, 0, 0, 0}));
}

TEST(Setting, ComputeOutputMatrixRoundsHalfUp)
{
    RawProcessSettings r;
    std::memcpy(r.InputColorMatrix, Input, sizeof Input);
    r.Saturation = 0.5;
    r.Hue = 0.0;
    // The calculation needs only a settings struct and no dialog, so rounding is checked here
    // apart from any text conversion.
    CSetting::ComputeOutputMatrix(r);
    // -9 x 0.5 = -4.5 goes to -4, 7 x 0.5 would not be touched (Y row).
    const int expected[9] = {19, 38, 7, -4, -9, 14, 14, -12, -2};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(r.OutputColorMatrix[i], expected[i]) << i;
}

TEST(Setting, SetWritesTheFieldsInTheirOrder)
{
    const std::vector<std::string> expected = {
        "RgbGammaValue", "YGammaValue", "RgbGammaEnable", "YGammaEnable", "YEdgeEnhanceEn", "UVGainEn",
        "RGBGammaCurve", "YGammaCurve", "Brightness", "Contrast", "Saturation", "Hue", "YEdgeGain", "YEdgeHB",
        "YEdgeLB", "YEdgeThd", "RGain", "GGain", "BGain", "ROffset", "GOffset", "BOffset", "UVGain1", "UVGain2",
        "UVGain3", "UVGain4", "YUVDisplayChannel", "InputColorMatrix", "OutputColorMatrix", "YHB", "YLB",
        "YUVProcEnable", "NegativeImplementationType"};
    std::vector<std::string> order;
    // Compares names and positions only, so an entry added, dropped or moved in the list fails
    // here. Whether the values arrive is checked by the next test.
    for (const CSetting::SetField& f : CSetting::SetFieldOrder())
        order.push_back(f.Name);
    EXPECT_EQ(order, expected);
}

TEST(Setting, SetCopiesThePageIntoTheRecord)
{
    Page p;
    // All typed values differ, so two fields swapped on the way into the record show up in the
    // checks below.
    const struct {
        int id;
        const char* text;
    } typed[] = {{1040, "-5"}, {1041, "40"}, {1086, "140"}, {1108, "150"}, {1110, "160"}, {1112, "60"},
                 {1114, "61"}, {1116, "62"}, {1120, "246"}, {1122, "3"},   {1124, "4"},   {1126, "200"},
                 {1118, "70"}, {1128, "9"},  {1131, "65"},  {1144, "7"},   {1134, "240"}, {1136, "16"}};
    for (const auto& t : typed)
        p.Type(t.id, t.text);
    p.Click(1037);  // display channel Y
    p.Click(1143);  // "255-RGBData"
    // One click toggles a box. This one starts off and must end as 1, while the next starts on and
    // must end as 0, so both directions are covered.
    p.Click(IDC_YEDGE_ENHANCE_EN);
    p.Click(IDC_YUVPROC_ENABLE);  // off
    QTest::mouseClick(GetDlgItem(&p.Dlg, IDC_SET), Qt::LeftButton);

    const RawUtil& r = p.Record;
    EXPECT_EQ(r.Brightness, -5);
    EXPECT_EQ(r.Contrast, 40);
    EXPECT_EQ(r.RGain, 140);
    EXPECT_EQ(r.BOffset, 62);
    EXPECT_EQ(r.UVGain1, 246);
    EXPECT_EQ(r.UVGain4, 200);
    EXPECT_EQ(r.YEdgeGain, 70);
    EXPECT_EQ(r.YEdgeThd, 9);
    EXPECT_EQ(r.YEdgeHB, 65);
    EXPECT_EQ(r.YEdgeLB, 7);
    EXPECT_EQ(r.YHB, 240);
    EXPECT_EQ(r.YLB, 16);
    EXPECT_EQ(r.YUVDisplayChannel, 1);
    EXPECT_EQ(r.NegativeImplementationType, 1);
    EXPECT_EQ(r.YEdgeEnhanceEn, 1);
    EXPECT_EQ(r.YUVProcEnable, 0);
    EXPECT_EQ(p.Messages.Count(), 0u);

    // Loaded back: bytes come back unsigned, where the trackbar shows them too.
    p.Dlg.m_nUVGain1 = 0;
    p.Dlg.LoadFromSettings();
    EXPECT_EQ(p.Dlg.m_nUVGain1, 246);
    EXPECT_EQ(p.Edit(1120)->text(), "246");
    EXPECT_EQ(p.Bar(1121)->value(), 246);
    EXPECT_TRUE(IsDlgButtonChecked(&p.Dlg, 1143));
    EXPECT_FALSE(IsDlgButtonChecked(&p.Dlg, 1142));
    EXPECT_TRUE(IsDlgButtonChecked(&p.Dlg, 1037));
}

TEST(Setting, SetStoresTheShownCurveAndTheOtherFromItsStore)
{
    // The grid shows one curve at a time. Storing must take the visible curve from the edits and
    // the other from its member array, so both arrangements are run.
    for (bool rgbShown : {false, true}) {
        SCOPED_TRACE(rgbShown ? "RGB shown" : "Y shown");
        Page p;
        // The marker values keep the sources apart: 200 to 223 for the RGB store, 100 to 117 for
        // the Y store, and multiples of 10 for the grid.
        for (int i = 0; i < 24; ++i)
            p.Dlg.m_RgbCurve[i] = static_cast<BYTE>(200 + i);
        for (int i = 0; i < 18; ++i)
            p.Dlg.m_YCurve[i] = static_cast<BYTE>(100 + i);
        if (rgbShown) {
            p.Click(IDC_RGB_GAMMA);  // shows the RGB store (the empty grid goes to the Y store)
            // The click has just overwritten the Y store with the grid's contents, so the markers
            // have to be put back before storing.
            for (int i = 0; i < 18; ++i)
                p.Dlg.m_YCurve[i] = static_cast<BYTE>(100 + i);
        } else {
            p.Dlg.ShowYCurve();
        }
        // All 24 edits are filled even when only the 18 Y points are shown. The extra six must
        // then not leak into the RGB curve. The largest value, 23 x 10 = 230, still fits a byte.
        for (int i = 0; i < 24; ++i)
            p.Type(IDC_GRID_FIRST + i, QString::number(i * 10));
        p.Dlg.ApplyToSettings();
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(p.Record.RGBGammaCurve[i], rgbShown ? i * 10 : 200 + i) << i;
        for (int i = 0; i < 18; ++i)
            EXPECT_EQ(p.Record.YGammaCurve[i], rgbShown ? 100 + i : i * 10) << i;
    }
}

TEST(Setting, LoadingShowsTheRecordAndRecomputesTheOutputMatrix)
{
    Page p;
    // The defaults also supply the saturation. The test sets only the hue, and the full-size rows
    // expected below hold only for a saturation of 1.
    p.Record.ApplyDefaultSettings(0);
    std::memcpy(p.Record.InputColorMatrix, Input, sizeof Input);
    // The numbers 1 to 9 cannot result from this input matrix, so seeing them on the page would
    // mean that the stored output was shown unchanged.
    const int loadedOutput[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::memcpy(p.Record.OutputColorMatrix, loadedOutput, sizeof loadedOutput);
    p.Record.Hue = 90.0;
    p.Record.RGain = 170;
    p.Record.YGammaValue = 1.0;
    // The points run from 16 to 16 + 17 x 12 = 220, so none wraps in the byte array.
    for (int i = 0; i < 18; ++i)
        p.Record.YGammaCurve[i] = static_cast<BYTE>(16 + i * 12);
    p.Dlg.LoadFromSettings();

    // The input matrix's texts changed, so the output matrix is derived, not the loaded one.
    EXPECT_EQ(p.OutputMatrix(), (std::vector<int>{19, 38, 7, -28, 24, 4, -9, -19, 28}));
    EXPECT_EQ(p.Bar(1087)->value(), 170);
    EXPECT_EQ(p.Bar(1048)->value(), 900);
    EXPECT_EQ(p.Edit(IDC_GAMMA_VALUE)->text(), "1");
    // The Y curve is shown as loaded (showing its gamma does not regenerate it), six edits hidden.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(p.Edit(IDC_GRID_FIRST + i)->text().toInt(), 16 + i * 12) << i;
    EXPECT_TRUE(p.Edit(IDC_GRID_RGB_ONLY)->isHidden());
    EXPECT_FALSE(IsDlgButtonChecked(&p.Dlg, IDC_RGB_GAMMA));
    EXPECT_EQ(p.Messages.Count(), 0u);
}

// A box whose value is not taken is marked when it is left, with the reason as its hint; no
// message box comes, while typing or after.
TEST(Setting, ABadValueMarksItsBoxWhenLeftAndWhatTheMembersKeep)
{
    // The reason text is compared in full with the tool tip, so changing a range or its wording on
    // the page means changing it here.
    struct Case {
        int id;
        const char* text;
        const char* why;
    };
    // Every parameter takes what its hint and its trackbar span, nothing the chain would clamp.
    for (const Case& c : {Case{1040, "x", "Enter an integer between -64 and 64."},
                          Case{1040, "", "Enter an integer between -64 and 64."},
                          Case{1040, "-", "Enter an integer between -64 and 64."},
                          Case{1040, "65", "Enter an integer between -64 and 64."},
                          Case{1040, "-65", "Enter an integer between -64 and 64."},
                          Case{IDC_GAMMA_VALUE, "abc", "Enter a number."},
                          Case{IDC_GAMMA_VALUE, "3", "Enter a number between 0 and 2."},
                          Case{IDC_GAMMA_VALUE, "2.2", "Enter a number between 0 and 2."},
                          Case{1086, "999", "Enter an integer between 0 and 255."},
                          Case{1108, "256", "Enter an integer between 0 and 255."},
                          Case{1110, "-5", "Enter an integer between 0 and 255."},
                          Case{1112, "192", "Enter an integer between -64 and 191."},
                          Case{1116, "-65", "Enter an integer between -64 and 191."},
                          Case{1120, "-1", "Enter an integer between 0 and 255."},
                          Case{1126, "300", "Enter an integer between 0 and 255."},
                          Case{1118, "256", "Enter an integer between 0 and 255."},
                          Case{1128, "-1", "Enter an integer between 0 and 255."},
                          Case{1131, "1000", "Enter an integer between 0 and 255."},
                          Case{1144, "-3", "Enter an integer between 0 and 255."},
                          Case{1134, "300", "Enter an integer between 0 and 255."},
                          Case{1136, "-1", "Enter an integer between 0 and 255."}}) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.text);
        Page p;
        p.Dlg.activateWindow();
        // Qt delivers focus changes only to an active window. Without this wait, leaving the box
        // might go unnoticed and the mark would never be set.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.Dlg));
        QLineEdit* edit = p.Edit(c.id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // The keys arrive one by one, so "-65" passes through "-" and "-6". The page must accept
        // such unfinished texts without marking the box.
        QTest::keyClicks(edit, c.text);
        EXPECT_EQ(edit->text(), c.text) << "no keystroke lost";
        EXPECT_FALSE(p.Dlg.IsMarked(c.id)) << "not marked while typing";
        // Box 1041 is not among the cases, so giving it the focus really takes the focus from the
        // box under test.
        GetDlgItem(&p.Dlg, 1041)->setFocus();  // the box is left
        EXPECT_TRUE(p.Dlg.IsMarked(c.id));
        EXPECT_EQ(edit->toolTip(), c.why);
        EXPECT_EQ(p.Messages.Count(), 0u);
        // A good value clears the mark.
        edit->setFocus();
        edit->selectAll();
        // "1" lies within every range listed above, gamma included, so one value serves all cases.
        QTest::keyClicks(edit, "1");
        EXPECT_FALSE(p.Dlg.IsMarked(c.id));
        EXPECT_FALSE(edit->toolTip().isEmpty()) << "its hint is back";
        if (c.id != IDC_GAMMA_VALUE) {
            // The whole value at once, then "Set": neither the trackbar nor the record takes it.
            Page q;
            q.Type(c.id, c.text);
            const int bar = c.id == 1040 ? 1045 : c.id == 1041 ? 1046 : c.id == 1144 ? 1145 : c.id + 1;
            // QSlider clamps what it is given: 999 passed on would show as 255. A 0 here means
            // that the value was refused before it reached the trackbar.
            EXPECT_EQ(q.Bar(bar)->value(), 0) << "its trackbar stays";
            QTest::mouseClick(GetDlgItem(&q.Dlg, IDC_SET), Qt::LeftButton);
            EXPECT_TRUE(q.Dlg.IsMarked(c.id));
            // In a byte, 300 would wrap to 44 and -1 to 255, so an unchecked store would leave a
            // nonzero field.
            EXPECT_EQ(q.Record.RGain, 0) << "nothing clamped or wrapped into the record";
            EXPECT_EQ(q.Record.BGain, 0);
            EXPECT_EQ(q.Record.ROffset, 0);
            EXPECT_EQ(q.Record.BOffset, 0);
            EXPECT_EQ(q.Record.UVGain1, 0);
            EXPECT_EQ(q.Record.UVGain4, 0);
            EXPECT_EQ(q.Record.YEdgeHB, 0);
        }
    }
    // A gamma that is not taken, out of range or unreadable, leaves the previous one in force
    // and the points as they are.
    Page p;
    p.Type(IDC_GAMMA_VALUE, "0.5");
    const int point9 = p.Edit(IDC_GRID_FIRST + 9)->text().toInt();
    // The tenth grid point belongs to input level 128. Checking it against CurvePoint proves that
    // 0.5 did regenerate the curve, which gives the later "unchanged" checks their meaning.
    EXPECT_EQ(point9, CurvePoint(128, 0.5));
    p.Type(IDC_GAMMA_VALUE, "3");
    EXPECT_DOUBLE_EQ(p.Dlg.m_dGamma, 0.5);
    EXPECT_EQ(p.Edit(IDC_GRID_FIRST + 9)->text().toInt(), point9);
    p.Type(IDC_GAMMA_VALUE, "?");
    EXPECT_DOUBLE_EQ(p.Dlg.m_dGamma, 0.5);
    EXPECT_EQ(p.Edit(IDC_GRID_FIRST + 9)->text().toInt(), point9);
    p.Type(1134, "300");
    EXPECT_EQ(p.Dlg.m_nYHB, 0);

    // "Set" with the gamma out of range and a bad contrast: both marked, every other entry goes
    // in, the first marked box has the focus, and no box is shown.
    p.Dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.Dlg));
    p.Type(1134, "200");
    p.Type(IDC_GAMMA_VALUE, "3");
    p.Type(1041, "20");
    // Box 1040, the brightness, is spoiled last, yet the gamma box must get the focus. The first
    // marked box therefore goes by the page's order, not by the order of typing.
    p.Type(1040, "x");
    p.Messages.Clear();
    QTest::mouseClick(GetDlgItem(&p.Dlg, IDC_SET), Qt::LeftButton);
    EXPECT_EQ(p.Record.Contrast, 20);
    // The record receives 0.5, the last gamma that was accepted, not the 3 still standing in the
    // box.
    EXPECT_DOUBLE_EQ(p.Record.YGammaValue, 0.5);
    EXPECT_EQ(p.Record.YHB, 200);
    EXPECT_TRUE(p.Dlg.IsMarked(IDC_GAMMA_VALUE));
    EXPECT_TRUE(p.Dlg.IsMarked(1040));
    EXPECT_FALSE(p.Dlg.IsMarked(1041));
    EXPECT_TRUE(p.Edit(IDC_GAMMA_VALUE)->hasFocus());
    EXPECT_EQ(p.Messages.Count(), 0u);
}

TEST(Setting, ResetPutsBackWhatTheDeviceLoaded)
{
    Page p;
    EXPECT_FALSE(GetDlgItem(&p.Dlg, IDC_RESET)->isEnabled()) << "nothing loaded yet";
    p.Record.YEdgeGain = 77;
    p.Record.YHB = 12;
    p.Record.RGain = 90;
    // Loading must keep a copy of its own, because the apply below overwrites the record and reset
    // still has to find the old values.
    p.Dlg.LoadFromSettings();
    ASSERT_TRUE(GetDlgItem(&p.Dlg, IDC_RESET)->isEnabled());
    p.Type(1118, "5");
    p.Type(1134, "200");
    p.Bar(1087)->setValue(10);
    p.Dlg.ApplyToSettings();
    // Confirms that the record really changed; otherwise the checks after the reset would pass
    // without it doing anything.
    ASSERT_EQ(p.Record.YEdgeGain, 5);
    p.Click(IDC_RESET);
    EXPECT_EQ(p.Edit(1118)->text(), "77");
    EXPECT_EQ(p.Edit(1134)->text(), "12");
    EXPECT_EQ(p.Bar(1087)->value(), 90);
    // Reset restores the record as well as the page, with no further "Set" needed.
    EXPECT_EQ(p.Record.YEdgeGain, 77);
    EXPECT_EQ(p.Record.YHB, 12);
    EXPECT_EQ(p.Record.RGain, 90);
    EXPECT_EQ(p.Messages.Count(), 0u);
}

TEST(Setting, EveryTextIsEnglishAndEveryParameterHasAHint)
{
    Page p;
    EXPECT_EQ(p.Dlg.windowTitle(), "RAW Property Page");
    QStringList texts;
    for (QWidget* child : p.Dlg.findChildren<QWidget*>()) {
        QString text = child->property("text").toString();
        if (auto* group = qobject_cast<GroupFrame*>(child))
            text = group->Caption();
        // Code points below 0x250 cover the basic and extended Latin letters. Cyrillic or Chinese
        // text, for example, lies above and fails.
        for (QChar ch : text)
            EXPECT_LT(ch.unicode(), 0x250) << text.toStdString();
        texts << text;
    }
    EXPECT_TRUE(texts.contains("Color Cropping (Killer)"));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains("YUVProcEnable"); }));
    for (int id : {1134, 1136, 1120, 1122, 1124, 1126, 1128, 1131, 1144, 1118, 1040, 1086, IDC_GAMMA_VALUE}) {
        EXPECT_FALSE(GetDlgItem(&p.Dlg, id)->toolTip().isEmpty()) << id;
    }
}

}  // namespace
