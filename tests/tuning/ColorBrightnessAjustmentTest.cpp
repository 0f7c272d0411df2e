// The brightness and colour balance window on the simulated scanner: the device's matrix as the
// base, a balance step written register by register on both maps, brightness on the camera, the
// mirror into the processing record, the gains in the per-user settings, showing and hiding.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "SimTuningHost.h"
#include "platform/MessageBox.h"
#include "platform/sim/SimRegisters.h"
#include "processing/RawUtil.h"
#include "resources/DialogBuilder.h"
#include "resources/DialogControls.h"
#include "resources/StringTable.h"
#include "resources/UserSettings.h"
#include "tuning/ColorBrightnessAjustment.h"

namespace {

struct ColorWindow {
    // Host is built with the options before the window, which is given its address; the window
    // then gets the record the tests inspect.
    explicit ColorWindow(const SimOptions& options = {}) : Host(options), Dlg(&Host)
    {
        Dlg.m_pSettings = &Record;
    }
    // Asks the camera itself, past the window and the record, so a test can tell a value that
    // reached the device from one merely shown. Release gives back the reference that
    // QueryInterface took.
    LONG DeviceBrightness()
    {
        LONG value = 0, flags = 0;
        void* amp = nullptr;
        Host.Scanner->QueryInterface(IID_IAMVideoProcAmp, &amp);
        static_cast<IAMVideoProcAmp*>(amp)->Get(VideoProcAmp_Brightness, &value, &flags);
        static_cast<IAMVideoProcAmp*>(amp)->Release();
        return value;
    }
    QString EditText(int id) { return GetDlgItemAs<QLineEdit>(&Dlg, id)->text(); }

    // The order of these members matters, as they are built from top to bottom and destroyed in
    // reverse: the recorder is in place before the window exists, and the host and the record
    // outlive the window that points to them.
    CMessageBoxRecorder Messages;
    SimTuningHost Host;
    RawUtil Record;
    CColorBrightnessAjustment Dlg;
};

TEST(ColorBrightness, ABalanceStepWritesTheScaledMatrixOnBothMaps)
{
    struct Case {
        const char* name;
        SimModel model;
        // [1][0] high/low, [2][2] high/low of the balanced matrix, and the commit register.
        BYTE high10, low10, high22, low22;
        WORD commit;
    };
    // The maps differ in the width of the signed entries: -7 is 0x3F9 in the ten bits of the
    // standard map and 0x7F9 in the eleven of the alternative one. Hence a high byte of 0x03 or
    // 0x07 with the same low byte.
    for (const Case& c : {Case{"standard map", SimModel::SecondModel, 0x03, 0xF9, 0x03, 0xFC, 0x0A00},
                          Case{"alternative map", SimModel::ThirdModel, 0x07, 0xF9, 0x07, 0xFC, 0x08D4}}) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.Model = c.model;
        ColorWindow w(options);
        w.Host.ApplyType(3);  // Photo: the device loads its matrix
        w.Dlg.ReadDeviceColorMatrix();
        EXPECT_EQ(w.Dlg.m_BaseMatrix, (ColorMatrix{19, 38, 7, -9, -19, 28, 28, -24, -4}));

        // Dropping the writes made so far lets the count below cover the balance step alone.
        w.Host.Writes.clear();
        w.Dlg.m_RGain->setValue(-6);  // red 0.8125
        EXPECT_EQ(w.Dlg.m_nRGain, -6);
        EXPECT_EQ(w.EditText(IDC_CB_RED_VALUE), "-6");
        // The red gain scales the first column, entries 0, 3 and 6, and cuts off the fraction
        // towards zero: 19 x 0.8125 = 15.4 gives 15, -9 gives -7.3 and so -7, and 28 gives 22.75
        // and so 22. The other two columns stay.
        const ColorMatrix balanced = {15, 38, 7, -7, -19, 28, 22, -24, -4};
        EXPECT_EQ(w.Dlg.m_BalancedMatrix, balanced);
        const auto& map = ColorMatrixRegisters(c.model == SimModel::ThirdModel);
        // Fifteen matrix bytes and the commit.
        ASSERT_EQ(w.Host.Writes.size(), 16u);
        // The first row takes one byte per entry, the six entries below it a high and a low byte
        // each: 3 + 12 = 15. The high byte of -7 also serves -19 and -24, since for such small
        // negative numbers it holds nothing but copies of the sign.
        const BYTE expected[15] = {15,        38, 7, c.high10, 0xF9, BYTE(c.high10), 0xED, 0x00, 0x1C, 0x00, 0x16,
                                   c.high10, 0xE8, c.high22, c.low22};
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(w.Host.Writes[i].first, map[i]) << i;
            EXPECT_EQ(w.Host.Writes[i].second, expected[i]) << i;
            // The device holds what was written and reads it back.
            BYTE back = 0;
            w.Host.ReadAsic(map[i], &back);
            EXPECT_EQ(back, expected[i]) << i;
        }
        // The commit has to be the last write, after the complete matrix is in the registers.
        EXPECT_EQ(w.Host.Writes[15], (std::pair<WORD, BYTE>(c.commit, 1)));
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(w.Record.OutputColorMatrix[i], balanced[i]) << i;
            EXPECT_EQ(w.Host.Scanner->Registers().Isp().Matrix[i], balanced[i]) << i;  // committed
        }

        // A new type: the device's own matrix again is the next base, the gain stays and applies
        // to it at the next movement.
        w.Host.ApplyType(2);
        w.Dlg.ReadDeviceColorMatrix();
        // The base is replaced by what the device now reports, not by the balanced matrix, so
        // gains do not pile up from one type to the next.
        EXPECT_EQ(w.Dlg.m_BaseMatrix, (ColorMatrix{21, 22, 21, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(w.Dlg.m_RGain->value(), -6);
        w.Dlg.m_BGain->setValue(6);
        // One movement of blue applies both gains to the new base: red 21 x 0.8125 = 17.06 gives
        // 17, blue 21 x 1.1875 = 24.9 gives 24, and green keeps its 22.
        EXPECT_EQ(w.Dlg.m_BalancedMatrix, (ColorMatrix{17, 22, 24, 0, 0, 0, 0, 0, 0}));

        // "Default": exactly the base back on the device, brightness 0.
        w.Dlg.m_Brightness->setValue(20);
        // Brightness was moved to 20 and two gains are off zero, so the zeros below can only come
        // from the button.
        QTest::mouseClick(GetDlgItem(&w.Dlg, IDC_CB_DEFAULT), Qt::LeftButton);
        EXPECT_EQ(w.Dlg.m_BalancedMatrix, w.Dlg.m_BaseMatrix);
        EXPECT_EQ(w.Dlg.m_RGain->value(), 0);
        EXPECT_EQ(w.DeviceBrightness(), 0);
        EXPECT_EQ(w.Record.Brightness, 0);
    }
}

TEST(ColorBrightness, BrightnessGoesToTheCameraAndOnSuccessToTheRecord)
{
    ColorWindow w;
    // Moving the trackbar is enough: its change handler carries the value to the camera, the
    // record and the value box.
    w.Dlg.m_Brightness->setValue(24);
    EXPECT_EQ(w.DeviceBrightness(), 24);
    EXPECT_EQ(w.Record.Brightness, 24);
    EXPECT_EQ(w.EditText(IDC_CB_BRIGHTNESS_VALUE), "24");

    // Without the camera's brightness control nothing changes but the member.
    w.Host.Scanner->Faults().NoVideoProcAmp = true;
    w.Dlg.m_Brightness->setValue(-8);
    // The member follows the trackbar although the camera took nothing, while the record keeps the
    // 24 that last succeeded. The record thus describes the device rather than the window.
    EXPECT_EQ(w.Dlg.m_nBrightness, -8);
    EXPECT_EQ(w.Record.Brightness, 24);
}

TEST(ColorBrightness, SyncFromDeviceReadsBrightnessAndEnablesWhatTheDeviceServes)
{
    struct Case {
        const char* name;
        bool autoBrightness;
        SimModel model;
        int mode;
        bool brightnessEnabled, gainsEnabled;
    };
    // Automatic brightness locks the brightness bar but not the gains, and a different camera the
    // gains but not the brightness. The last case has the same mode 3 as the camera before it and
    // keeps its gains, so the mode alone does not decide.
    for (const Case& c : {Case{"scanner", false, SimModel::SecondModel, 0, true, true},
                          Case{"automatic brightness", true, SimModel::SecondModel, 0, false, true},
                          Case{"other camera", false, SimModel::OtherCamera, 3, true, false},
                          Case{"unknown mode, alternative map", false, SimModel::ThirdModel, 3, true, true}}) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.Model = c.model;
        options.BrightnessAuto = c.autoBrightness;
        ColorWindow w(options);
        w.Host.Mode = c.mode;
        // The value is put into the camera behind the window's back, so the window can learn of
        // -12 only by reading it. Under automatic brightness this manual write is left out and 0
        // is expected.
        if (!c.autoBrightness) {
            void* amp = nullptr;
            w.Host.Scanner->QueryInterface(IID_IAMVideoProcAmp, &amp);
            static_cast<IAMVideoProcAmp*>(amp)->Set(VideoProcAmp_Brightness, -12, VideoProcAmp_Flags_Manual);
            static_cast<IAMVideoProcAmp*>(amp)->Release();
        }
        // Set on the member without touching the trackbar, to show that the synchronisation puts
        // the gains back to 0.
        w.Dlg.m_nGGain = 4;
        w.Dlg.SyncFromDevice();
        EXPECT_EQ(w.Dlg.m_nBrightness, c.autoBrightness ? 0 : -12);
        EXPECT_EQ(w.Dlg.m_Brightness->value(), w.Dlg.m_nBrightness);
        EXPECT_EQ(w.Dlg.m_nGGain, 0);
        EXPECT_EQ(w.Dlg.m_Brightness->isEnabled(), c.brightnessEnabled);
        for (QSlider* bar : {w.Dlg.m_RGain, w.Dlg.m_GGain, w.Dlg.m_BGain})
            EXPECT_EQ(bar->isEnabled(), c.gainsEnabled);
        EXPECT_EQ(w.EditText(IDC_CB_BRIGHTNESS_VALUE), QString::number(w.Dlg.m_nBrightness));
    }
}

TEST(ColorBrightness, AGainBeforeAnyTypeSelectionBalancesTheDevicesOwnMatrix)
{
    ColorWindow w;
    // No matrix has been read yet, so the first gain has to fetch the base from the device before
    // it can scale it.
    w.Dlg.m_GGain->setValue(2);
    EXPECT_EQ(w.Dlg.m_BaseMatrix, (ColorMatrix{19, 38, 7, -9, -19, 28, 28, -24, -4}));
    EXPECT_EQ(w.Record.OutputColorMatrix[1], 40);  // 38 x 1.0625
    EXPECT_EQ(w.Host.Scanner->Registers().Isp().Matrix[1], 40);

    // A device that cannot tell its matrix gets no made-up one, and neither does the record.
    ColorWindow mute;
    mute.Host.Scanner->Faults().XuGetFails = true;
    // A marker value that differs from the 19 in the device, so any overwriting of the record
    // would show.
    mute.Record.OutputColorMatrix[0] = 50;
    mute.Dlg.m_RGain->setValue(3);
    // The host may log other writes; only the range holding the standard map's matrix and its
    // commit register has to stay untouched.
    for (const auto& [address, value] : mute.Host.Writes)
        EXPECT_FALSE(address >= 0x0A00 && address <= 0x0A0F) << address;
    EXPECT_EQ(mute.Record.OutputColorMatrix[0], 50);
    EXPECT_EQ(mute.Host.Scanner->Registers().Isp().Matrix[0], 19);
}

TEST(ColorBrightness, AFailedMatrixReadKeepsTheBase)
{
    ColorWindow w;
    w.Dlg.ReadDeviceColorMatrix();
    const ColorMatrix base = w.Dlg.m_BaseMatrix;
    // Without this the comparison at the end could pass on a matrix that was empty all along.
    EXPECT_NE(base, ColorMatrix{});
    w.Host.Scanner->Faults().XuGetFails = true;
    w.Host.Scanner->Faults().VendorSet1Fails = true;
    w.Host.Scanner->Faults().VendorSet2Fails = true;
    w.Dlg.ReadDeviceColorMatrix();
    EXPECT_EQ(w.Dlg.m_BaseMatrix, base);
}

TEST(ColorBrightness, ExitAndTheCloseBoxSaveTheGainsAndHide)
{
    const QString key = QString::fromStdString(LoadStringResource(IDS_REGISTRY_KEY));
    ColorWindow w;
    w.Dlg.show();
    w.Dlg.m_RGain->setValue(-6);
    w.Dlg.m_GGain->setValue(3);
    QTest::mouseClick(GetDlgItem(&w.Dlg, IDC_CB_EXIT), Qt::LeftButton);
    EXPECT_FALSE(w.Dlg.isVisible());
    // The fallback of 99 lies outside the gains' range of -6 to 6, so a value that was not saved
    // cannot pass for a real one.
    EXPECT_EQ(ReadUserDword(key, "RGain", 99), -6);
    // Negative gains are stored as 32-bit two's complement: -6 reads back unsigned as 0xFFFFFFFA.
    EXPECT_EQ(static_cast<quint32>(ReadUserDword(key, "RGain", 99)), 0xFFFFFFFAu);
    EXPECT_EQ(ReadUserDword(key, "GGain", 99), 3);
    EXPECT_EQ(ReadUserDword(key, "BGain", 99), 0);

    // Shown again with the same values; Esc hides without saving, the close box saves.
    w.Dlg.show();
    EXPECT_EQ(w.Dlg.m_RGain->value(), -6);
    w.Dlg.m_BGain->setValue(5);
    QTest::keyClick(&w.Dlg, Qt::Key_Escape);
    EXPECT_FALSE(w.Dlg.isVisible());
    // Still the 0 saved by Exit. The trackbar keeps its 5 while the window is hidden, and the
    // close box below saves that.
    EXPECT_EQ(ReadUserDword(key, "BGain", 99), 0);
    w.Dlg.show();
    w.Dlg.close();
    EXPECT_FALSE(w.Dlg.isVisible());
    EXPECT_EQ(ReadUserDword(key, "BGain", 99), 5);
}

TEST(ColorBrightness, OkRefusesABrightnessOutsideItsRange)
{
    ColorWindow w;
    w.Dlg.show();
    // Written to the member directly and then pushed to the controls. Return triggers OK, whose
    // check must keep the window open and show exactly one message.
    w.Dlg.m_nBrightness = 80;  // a device value beyond the page's range
    w.Dlg.DoDataExchange(false);
    QTest::keyClick(&w.Dlg, Qt::Key_Return);
    EXPECT_TRUE(w.Dlg.isVisible());
    ASSERT_EQ(w.Messages.Count(), 1u);
    EXPECT_EQ(w.Messages.Entries()[0].Text, "Enter an integer between -64 and 64.");
}

}  // namespace

namespace {

// The rows of the window: trackbar, step buttons, value box, and its name.
struct Row {
    // Has two uses beyond messages: it must equal the label's or group's text on the window, and
    // it becomes part of the test's name, where googletest allows just letters, digits and
    // underscores.
    const char* Name;
    int Bar, Down, Up, Value;
    int Step;  // what one press of a step button moves
    int Min, Max;
};

// The order counts: the test for cleared marks picks Red as index 1 and Green as index 2.
const Row Rows[] = {
    {"Brightness", IDC_CB_BRIGHTNESS, IDC_CB_BRIGHTNESS_DOWN, IDC_CB_BRIGHTNESS_UP, IDC_CB_BRIGHTNESS_VALUE, 8, -64, 64},
    {"Red", IDC_CB_RED, IDC_CB_RED_DOWN, IDC_CB_RED_UP, IDC_CB_RED_VALUE, 1, -6, 6},
    {"Green", IDC_CB_GREEN, IDC_CB_GREEN_DOWN, IDC_CB_GREEN_UP, IDC_CB_GREEN_VALUE, 1, -6, 6},
    {"Blue", IDC_CB_BLUE, IDC_CB_BLUE_DOWN, IDC_CB_BLUE_UP, IDC_CB_BLUE_VALUE, 1, -6, 6},
};

// Found by googletest through the argument's type; without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.Name;
}

class ColorWindowRow : public testing::TestWithParam<Row> {};

TEST_P(ColorWindowRow, StepButtonsMoveTheValueAndReachTheDevice)
{
    const Row& r = GetParam();
    ColorWindow w;
    w.Host.ApplyType(3);
    w.Dlg.SyncFromDevice();
    w.Dlg.show();
    auto* bar = GetDlgItemAs<QSlider>(&w.Dlg, r.Bar);
    const SimIsp before = w.Host.Scanner->Registers().Isp();
    // Two steps up and one down leave one step, 8 for brightness and 1 for a gain, so both buttons
    // must work for the sum to come out.
    QTest::mouseClick(GetDlgItem(&w.Dlg, r.Up), Qt::LeftButton);
    QTest::mouseClick(GetDlgItem(&w.Dlg, r.Up), Qt::LeftButton);
    QTest::mouseClick(GetDlgItem(&w.Dlg, r.Down), Qt::LeftButton);
    EXPECT_EQ(bar->value(), r.Step);
    EXPECT_EQ(w.EditText(r.Value), QString::number(r.Step));
    if (r.Bar == IDC_CB_BRIGHTNESS) {
        EXPECT_EQ(w.DeviceBrightness(), r.Step);
    } else {
        EXPECT_NE(w.Host.Scanner->Registers().Isp().Matrix, before.Matrix) << "the balance reached the device";
    }
    // The buttons stop at the ends of the range.
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(GetDlgItem(&w.Dlg, r.Down), Qt::LeftButton);
    EXPECT_EQ(bar->value(), r.Min);
    EXPECT_EQ(w.Messages.Count(), 0u);
}

TEST_P(ColorWindowRow, AValueTypedIsTakenOnEnterOrLeavingAndABadOneIsMarked)
{
    const Row& r = GetParam();
    ColorWindow w;
    w.Host.ApplyType(3);
    w.Dlg.SyncFromDevice();
    w.Dlg.show();
    w.Dlg.activateWindow();
    // Focus changes take effect only in an active window, and the part below on leaving the box
    // depends on them.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.Dlg));
    auto* bar = GetDlgItemAs<QSlider>(&w.Dlg, r.Bar);
    auto* edit = GetDlgItemAs<QLineEdit>(&w.Dlg, r.Value);
    ASSERT_TRUE(edit->isEnabled());
    const struct {
        const char* typed;
        bool good;
        // The cases share one window and build on each other: a refused entry leaves the 3 of the
        // first case in force. The 99 is beyond the range of all four rows, and blanks around a
        // number are accepted. The last case leaves the -2 that is checked on the camera after the
        // loop.
        int value;  // the trackbar afterwards
    } cases[] = {{"3", true, 3}, {"abc", false, 3}, {"", false, 3}, {"99", false, 3},
                 {"-", false, 3}, {" -2 ", true, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->setFocus();
        // Selecting the old text first makes the typed keys replace it instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(w.Dlg.isVisible()) << "Enter in a value box keeps the window";
        EXPECT_EQ(bar->value(), c.value);
        EXPECT_EQ(w.Dlg.IsMarked(r.Value), !c.good);
    }
    if (r.Bar == IDC_CB_BRIGHTNESS)
        EXPECT_EQ(w.DeviceBrightness(), -2);
    // Leaving the box takes the value too, and a good value clears the mark.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "x");
    // Giving the button the focus does not press it, so Default does not run; the box merely loses
    // the focus, and that alone must trigger the check.
    GetDlgItem(&w.Dlg, IDC_CB_DEFAULT)->setFocus();
    EXPECT_TRUE(w.Dlg.IsMarked(r.Value));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "1");
    GetDlgItem(&w.Dlg, IDC_CB_DEFAULT)->setFocus();
    EXPECT_FALSE(w.Dlg.IsMarked(r.Value));
    EXPECT_EQ(bar->value(), 1);
    EXPECT_EQ(w.Messages.Count(), 0u) << "no message box while typing";
}

// A box marked for a bad value shows the value in force, unmarked, as soon as another control
// puts a value into it: Default, or another row's step (which rewrites every box).
TEST_P(ColorWindowRow, AMarkGoesWhenAnotherControlPutsTheValueBack)
{
    const Row& r = GetParam();
    ColorWindow w;
    w.Host.ApplyType(3);
    w.Dlg.SyncFromDevice();
    w.Dlg.show();
    w.Dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.Dlg));
    auto* edit = GetDlgItemAs<QLineEdit>(&w.Dlg, r.Value);
    // Brings the box into the marked state. The assertion inside ends just this lambda on failure,
    // not the test around it.
    const auto typeBad = [&] {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, "99");
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(w.Dlg.IsMarked(r.Value));
    };
    typeBad();
    QTest::mouseClick(GetDlgItem(&w.Dlg, IDC_CB_DEFAULT), Qt::LeftButton);
    EXPECT_FALSE(w.Dlg.IsMarked(r.Value)) << "after Default";
    EXPECT_EQ(w.EditText(r.Value), "0");
    // The mark shows as a background colour, so clearing it must restore the window's own base
    // colour as well as the flag.
    EXPECT_EQ(edit->palette().color(QPalette::Base), w.Dlg.palette().color(QPalette::Base));
    typeBad();
    // Red is paired with Green and the other rows with Red, so the row stepped is not the one
    // under test. Its step has to clear a mark in a box it does not belong to.
    const Row& other = Rows[r.Bar == IDC_CB_RED ? 2 : 1];
    QTest::mouseClick(GetDlgItem(&w.Dlg, other.Up), Qt::LeftButton);
    EXPECT_FALSE(w.Dlg.IsMarked(r.Value)) << "after " << other.Name << "'s step";
    EXPECT_EQ(w.EditText(r.Value), "0");
    // While marked, the tooltip carries the request to enter a valid number; afterwards the usual
    // hint must return.
    EXPECT_FALSE(edit->toolTip().startsWith("Enter")) << "its hint is back";
    EXPECT_EQ(w.Messages.Count(), 0u);
}

TEST_P(ColorWindowRow, IsLabelledOnItsOwnLine)
{
    const Row& r = GetParam();
    ColorWindow w;
    w.Dlg.show();
    EXPECT_EQ(w.Dlg.windowTitle(), "Color/Brightness Adjustment");
    QWidget* bar = GetDlgItem(&w.Dlg, r.Bar);
    // The name stands left of the row's controls, level with the trackbar; the brightness row
    // is named by its group.
    QStringList found;
    for (QWidget* child : w.Dlg.findChildren<QWidget*>()) {
        // Reading the text as a property covers any kind of widget that has one; for the others it
        // is empty and they drop out.
        const QString text = child->property("text").toString();
        if (child == bar || text != r.Name)
            continue;
        const QRect g = child->geometry();
        // The label must end before the down button begins, and its vertical centre must lie
        // within the trackbar's height. A name that stands beside a neighbouring row is therefore
        // not counted.
        if (g.right() < GetDlgItem(&w.Dlg, r.Down)->geometry().left() && g.center().y() >= bar->geometry().top() &&
            g.center().y() <= bar->geometry().bottom())
            found << text;
    }
    // For brightness a group frame also counts, if its caption matches and it encloses the whole
    // trackbar.
    if (r.Bar == IDC_CB_BRIGHTNESS)
        for (GroupFrame* group : w.Dlg.findChildren<GroupFrame*>())
            if (group->Caption() == r.Name && group->geometry().contains(bar->geometry()))
                found << group->Caption();
    EXPECT_FALSE(found.isEmpty()) << r.Name;
    for (int id : {r.Down, r.Up, r.Value}) {
        const QRect g = GetDlgItem(&w.Dlg, id)->geometry();
        EXPECT_TRUE(g.center().y() >= bar->geometry().top() && g.center().y() <= bar->geometry().bottom()) << id;
        EXPECT_FALSE(GetDlgItem(&w.Dlg, id)->toolTip().isEmpty()) << id;
    }
}

// Uses the row's name instead of an index, so a failure reads as Red or Blue rather than 1 or 3.
INSTANTIATE_TEST_SUITE_P(ColorBrightness, ColorWindowRow, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.Name); });

}  // namespace
