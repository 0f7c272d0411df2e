// The gamma curve editor: regeneration from the gamma value, the two stores behind the grid,
// dragging points on the graph and what the graph draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <array>
#include <string>

#include "platform/MessageBox.h"
#include "processing/RawUtil.h"
#include "resources/DialogBuilder.h"
#include "resources/DialogControls.h"
#include "tuning/Setting.h"

namespace {

struct CurvePage {
    CurvePage()
    {
        Dlg.m_pSettings = &Record;
        Dlg.show();
    }
    std::array<int, 24> Grid() { return Dlg.ReadGrid(); }
    void SetGrid(int i, int value) { GetDlgItemAs<QLineEdit>(&Dlg, IDC_GRID_FIRST + i)->setText(QString::number(value)); }
    void Gamma(const char* text) { GetDlgItemAs<QLineEdit>(&Dlg, IDC_GAMMA_VALUE)->setText(text); }
    void ClickRgbGamma() { QTest::mouseClick(GetDlgItem(&Dlg, IDC_RGB_GAMMA), Qt::LeftButton, {}, QPoint(4, 6)); }
    void Move(QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(QEvent::MouseMove, at, Dlg.mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&Dlg, &event);
    }
    void Release(QPoint at)
    {
        QMouseEvent event(QEvent::MouseButtonRelease, at, Dlg.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&Dlg, &event);
    }

    CMessageBoxRecorder Messages;
    RawUtil Record;
    CSetting Dlg;
};

TEST(GammaCurve, GammaValueRegeneratesEveryPoint)
{
    CurvePage y;
    y.Gamma("2");
    const std::array<int, 18> yExpected = {0, 0, 1, 2, 4, 9, 16, 25, 36, 64, 100, 144, 169, 196, 211, 225, 241, 255};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(y.Grid()[i], yExpected[i]) << i;
    y.Gamma("1");
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(y.Grid()[i], CurveXY[i]) << i;  // the identity

    CurvePage rgb;
    rgb.ClickRgbGamma();
    rgb.Gamma("2");
    const std::array<int, 24> rgbExpected = {0,   0,   1,   6,   14,  23,  42,  61,  79,  93,  105, 118,
                                             128, 140, 152, 161, 166, 172, 184, 198, 209, 224, 237, 255};
    EXPECT_EQ(rgb.Grid(), rgbExpected);
    rgb.Gamma("1");
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(rgb.Grid()[i], BaseCurveRgb[i]) << i;
    rgb.Gamma("0");
    for (int v : rgb.Grid())
        EXPECT_EQ(v, 255);
    rgb.Gamma("-1");  // out of range: not taken, the points stay
    for (int v : rgb.Grid())
        EXPECT_EQ(v, 255);
}

// The device's curve (16..235, shown with gamma 1) survives a stray keystroke in the gamma box
// and its correction; another gamma that is taken rebuilds it.
TEST(GammaCurve, OnlyAnotherGammaThatIsTakenRebuildsThePoints)
{
    CurvePage p;
    p.Record.YGammaValue = 1.0;
    for (int i = 0; i < 18; ++i)
        p.Record.YGammaCurve[i] = static_cast<BYTE>(16 + i * 219 / 17);
    p.Dlg.LoadFromSettings();
    const auto loaded = p.Grid();
    ASSERT_EQ(loaded[0], 16);
    ASSERT_EQ(loaded[17], 235);
    QLineEdit* gamma = GetDlgItemAs<QLineEdit>(&p.Dlg, IDC_GAMMA_VALUE);
    ASSERT_EQ(gamma->text(), "1");
    gamma->setFocus();
    gamma->end(false);
    for (const char* keys : {"x", "\b", ".", "\b", "0"}) {
        if (std::string(keys) == "\b")
            QTest::keyClick(gamma, Qt::Key_Backspace);
        else
            QTest::keyClicks(gamma, keys);
        EXPECT_EQ(p.Grid(), loaded) << gamma->text().toStdString();
    }
    QTest::keyClick(gamma, Qt::Key_Backspace);
    QTest::keyClick(gamma, Qt::Key_Backspace);
    QTest::keyClicks(gamma, "2");
    EXPECT_EQ(p.Grid()[9], CurvePoint(128, 2.0));
    EXPECT_EQ(p.Messages.Count(), 0u);
}

TEST(GammaCurve, SwitchingCurvesKeepsEachCurveWithItsGammaAndEnable)
{
    CurvePage p;
    p.ClickRgbGamma();
    EXPECT_FALSE(GetDlgItem(&p.Dlg, IDC_GRID_RGB_ONLY)->isHidden());
    EXPECT_EQ(GetDlgItemAs<GroupFrame>(&p.Dlg, IDC_GAMMA_SETTING_GROUP)->Caption(), "RGB Gamma Setting");
    p.Gamma("0.5");
    p.SetGrid(23, 77);
    QTest::mouseClick(GetDlgItem(&p.Dlg, IDC_GAMMA_ENABLE), Qt::LeftButton, {}, QPoint(4, 6));
    const auto rgbGrid = p.Grid();

    p.ClickRgbGamma();  // to Y
    EXPECT_TRUE(GetDlgItem(&p.Dlg, IDC_GRID_RGB_ONLY)->isHidden());
    EXPECT_EQ(GetDlgItemAs<GroupFrame>(&p.Dlg, IDC_OUT_GAMMA_GROUP)->Caption(), "Out Y Gamma");
    EXPECT_EQ(GetDlgItemAs<QLineEdit>(&p.Dlg, IDC_GAMMA_VALUE)->text(), "0");  // what the Y curve was shown with
    EXPECT_FALSE(IsDlgButtonChecked(&p.Dlg, IDC_GAMMA_ENABLE));
    p.SetGrid(3, 99);

    p.ClickRgbGamma();  // back to RGB
    EXPECT_EQ(p.Grid(), rgbGrid);
    EXPECT_EQ(GetDlgItemAs<QLineEdit>(&p.Dlg, IDC_GAMMA_VALUE)->text(), "0.5");
    EXPECT_TRUE(IsDlgButtonChecked(&p.Dlg, IDC_GAMMA_ENABLE));
    EXPECT_EQ(GetDlgItemAs<GroupFrame>(&p.Dlg, IDC_GAMMA_VALUE_GROUP)->Caption(), "RGB Gamma Value");
    EXPECT_EQ(p.Dlg.m_YCurve[3], 99);
    EXPECT_EQ(p.Messages.Count(), 0u);
}

TEST(GammaCurve, DraggingMovesExactlyThePointUnderTheCursor)
{
    CurvePage p;
    p.Gamma("1");  // Y identity: point 9 at level 128, value 128
    const auto before = p.Grid();
    const QPoint point9 = CSetting::CurvePointPosition(128, 128);
    p.Move(point9 + QPoint(2, -2), Qt::LeftButton);
    EXPECT_EQ(p.Dlg.m_nSelectedPoint, 9);
    p.Move(QPoint(point9.x() + 30, 286 - 200), Qt::LeftButton);  // only vertical movement counts
    auto after = p.Grid();
    EXPECT_EQ(after[9], 200);
    after[9] = before[9];
    EXPECT_EQ(after, before);

    // Above and below the frame: held at 255 and 0; the release ends the drag.
    p.Move(QPoint(point9.x(), 10), Qt::LeftButton);
    EXPECT_EQ(p.Grid()[9], 255);
    p.Move(QPoint(point9.x(), 299), Qt::NoButton);  // a selected point follows without the button
    EXPECT_EQ(p.Grid()[9], 0);
    p.Release(QPoint(point9.x(), 299));
    EXPECT_EQ(p.Dlg.m_nSelectedPoint, -1);
    p.Move(QPoint(point9.x(), 100), Qt::NoButton);
    EXPECT_EQ(p.Grid()[9], 0);

    // Leaving the tracking area takes the value there, then ends the drag.
    p.Move(CSetting::CurvePointPosition(128, 0), Qt::LeftButton);
    EXPECT_EQ(p.Dlg.m_nSelectedPoint, 9);
    p.Move(QPoint(430, 286 - 50), Qt::LeftButton);
    EXPECT_EQ(p.Grid()[9], 50);
    EXPECT_EQ(p.Dlg.m_nSelectedPoint, -1);
}

// A press or a drag near a point takes hold of it: the nearest point within a few pixels.
TEST(GammaCurve, APointIsTakenWithinAComfortableRadius)
{
    struct Case {
        QPoint offset;
        bool taken;
    };
    for (const Case& c : {Case{{0, 0}, true}, Case{{5, 5}, true}, Case{{-7, 3}, true}, Case{{0, -8}, true},
                          Case{{9, 0}, false}, Case{{7, 7}, false}}) {
        SCOPED_TRACE(std::to_string(c.offset.x()) + "," + std::to_string(c.offset.y()));
        CurvePage p;
        p.Gamma("1");
        const QPoint point9 = CSetting::CurvePointPosition(128, 128);
        QTest::mousePress(&p.Dlg, Qt::LeftButton, {}, point9 + c.offset);
        EXPECT_EQ(p.Dlg.m_nSelectedPoint, c.taken ? 9 : -1);
        p.Move(QPoint(point9.x() + c.offset.x(), 286 - 180), Qt::LeftButton);
        EXPECT_EQ(p.Grid()[9], c.taken ? 180 : 128);
        p.Release(QPoint(point9.x(), 286 - 180));
    }
}

TEST(GammaCurve, OverlappingPointsGoToTheHigherIndex)
{
    CurvePage p;
    p.ClickRgbGamma();
    for (int i = 0; i < 3; ++i)
        p.SetGrid(i, 0);
    // Levels 0, 4 and 8 at value 0: x 23, 27, 31. At x 26 the boxes of points 0 and 1 hold it.
    p.Move(QPoint(25, 286), Qt::LeftButton);
    EXPECT_EQ(p.Dlg.m_nSelectedPoint, 1);
    p.Release(QPoint(25, 286));
    p.Move(QPoint(29, 286), Qt::LeftButton);
    EXPECT_EQ(p.Dlg.m_nSelectedPoint, 2);
}

TEST(GammaCurve, GridEntriesAreDrawnByTheirLowEightBits)
{
    CurvePage p;
    p.Gamma("1");
    p.SetGrid(9, 300);  // drawn at 44
    const QImage image = p.Dlg.grab(CSetting::CurveArea).toImage();
    auto at = [&](QPoint q) { return image.pixelColor(q - CSetting::CurveArea.topLeft()); };
    const QPoint marker = CSetting::CurvePointPosition(128, 44);
    EXPECT_EQ(at(marker + QPoint(-3, 0)), QColor(Qt::black));  // the marker's border
    EXPECT_EQ(at(marker + QPoint(-2, 1)), QColor(Qt::white));  // its white inside, off the next segment
    EXPECT_EQ(at(QPoint(23 + 128, 30 + 10)), QColor(Qt::white));
}

}  // namespace
