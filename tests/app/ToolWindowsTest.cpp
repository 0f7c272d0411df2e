// The tool windows in the main window on the simulated scanner: opened by their commands, the
// reload after a type selection, the colour balance written again with every still, and a still
// developed with what the settings page set.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <memory>

#include "app/DeviceOpening.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "platform/sim/SimRegisters.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "resources/DialogBuilder.h"
#include "tests/support/WindowOnSimulator.h"

namespace {

// The window on a simulated scanner of the first model (raw mode 1, one frame per still).
struct ToolWindow : WindowOnSimulator {
    ToolWindow() : WindowOnSimulator(FirstModelScanner()) {}
    SimScanner* Scanner() { return session->Device().SimulatedCameras()->Scanner(session->Device().Result().DeviceIndex); }
    bool WaitForReload()
    {
        QSignalSpy reloaded(dlg.get(), &CVistrelDlg::SettingsReloaded);
        return reloaded.wait(3000);
    }
    bool Snapshot()
    {
        QSignalSpy changed(dlg.get(), &CVistrelDlg::ImageListChanged);
        dlg->OnSnapshot();
        return changed.wait(30000);
    }
    // The largest difference between the colour channels of any pixel of a thumbnail.
    int ColourSpread(int slot)
    {
        const QImage image = dlg->Thumbnails[slot].convertToFormat(QImage::Format_RGB32);
        int spread = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                spread = std::max({spread, std::abs(c.red() - c.green()), std::abs(c.green() - c.blue())});
            }
        return spread;
    }
    // The mean of one channel of a thumbnail.
    double MeanOf(int slot, int (QColor::*channel)() const)
    {
        const QImage image = dlg->Thumbnails[slot].convertToFormat(QImage::Format_RGB32);
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += (image.pixelColor(x, y).*channel)();
        return image.isNull() ? -1 : sum / (double(image.width()) * image.height());
    }
};

TEST(ToolWindows, CommandsShowThemAndATypeSelectionReloadsThem)
{
    ToolWindow w;
    ASSERT_TRUE(w.WaitForReload());  // the first poll chose Negative
    CSetting* page = w.dlg->SettingDialog();
    CColorBrightnessAjustment* colour = w.dlg->ColorDialog();
    ASSERT_TRUE(page && colour);

    // The page shows the record as the device loaded it.
    EXPECT_EQ(page->m_nGGain, GlobalRawUtil.GGain);
    EXPECT_EQ(page->m_nYEdgeGain, GlobalRawUtil.YEdgeGain);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(page->ReadGrid()[i], GlobalRawUtil.YGammaCurve[i]) << i;
    // The colour window took the device's matrix as its base.
    const std::array<int, 9> negative = TypeColourMatrix(0);
    EXPECT_EQ(colour->m_BaseMatrix, (ColorMatrix{negative[0], negative[1], negative[2], negative[3], negative[4],
                                                 negative[5], negative[6], negative[7], negative[8]}));

    QTest::mouseClick(GetDlgItem(w.dlg.get(), IDC_COLOR_BRIGHTNESS), Qt::LeftButton);
    EXPECT_TRUE(colour->isVisible());
    w.dlg->OnRawPage();
    EXPECT_TRUE(page->isVisible());

    // A gain step reaches the device's committed matrix and the record.
    colour->m_BGain->setValue(4);
    const ColorMatrix balanced = BalanceColorMatrix(colour->m_BaseMatrix, 0, 0, 4, false);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(w.Scanner()->Registers().Isp().Matrix[i], balanced[i]) << i;
        EXPECT_EQ(GlobalRawUtil.OutputColorMatrix[i], balanced[i]) << i;
    }
    // Brightness reaches the camera and the record.
    colour->m_Brightness->setValue(16);
    EXPECT_EQ(GlobalRawUtil.Brightness, 16);

    // A B&W selection: the device loads its luminance-only matrix; the gain stays and applies
    // to the new base at the next movement.
    QTest::mouseClick(GetDlgItem(w.dlg.get(), 1027), Qt::LeftButton, {}, QPoint(4, 6));
    ASSERT_TRUE(w.WaitForReload());
    EXPECT_EQ(colour->m_BaseMatrix, (ColorMatrix{21, 22, 21, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(colour->m_BGain->value(), 4);
    colour->m_RGain->setValue(-2);
    EXPECT_EQ(w.Scanner()->Registers().Isp().Matrix[2], 23);  // 21 x 1.125
    EXPECT_EQ(w.boxes.Count(), 0u);
}

TEST(ToolWindows, AStillAfterSetIsDevelopedWithThePageAndRebalancesTheDevice)
{
    ToolWindow w;
    ASSERT_TRUE(w.session->Device().Result().Opened);
    ASSERT_TRUE(w.WaitForReload());
    ASSERT_TRUE(w.Snapshot());
    EXPECT_GT(w.ColourSpread(0), 20) << "the scene's colour patches";

    // The page: display channel Y only, then "Set".
    CSetting* page = w.dlg->SettingDialog();
    w.dlg->OnRawPage();
    QTest::mouseClick(GetDlgItem(page, 1037), Qt::LeftButton, {}, QPoint(4, 6));
    QTest::mouseClick(GetDlgItem(page, IDC_SET), Qt::LeftButton);
    EXPECT_EQ(GlobalRawUtil.YUVDisplayChannel, 1);

    // The colour balance as the window holds it goes to the device again with the next still.
    CColorBrightnessAjustment* colour = w.dlg->ColorDialog();
    colour->m_nRGain = 5;  // not applied yet
    ASSERT_TRUE(w.Snapshot());
    EXPECT_LE(w.ColourSpread(1), 1) << "developed as luminance only";
    const ColorMatrix balanced = BalanceColorMatrix(colour->m_BaseMatrix, 5, 0, 0, false);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(w.Scanner()->Registers().Isp().Matrix[i], balanced[i]) << i;
    EXPECT_EQ(w.boxes.Count(), 0u);
}

// "Set" and "Reset" write the page's own output matrix; the stills after them are developed
// with the colour balance all the same, the first one too.
TEST(ToolWindows, EveryStillAfterSetOrResetHasTheColourBalance)
{
    ToolWindow w;
    ASSERT_TRUE(w.WaitForReload());
    CColorBrightnessAjustment* colour = w.dlg->ColorDialog();
    CSetting* page = w.dlg->SettingDialog();
    ASSERT_TRUE(colour && page);
    ASSERT_TRUE(w.Snapshot());
    const double unbalanced = w.MeanOf(0, &QColor::green);
    colour->m_GGain->setValue(-3);
    w.dlg->OnRawPage();
    QTest::mouseClick(GetDlgItem(page, IDC_SET), Qt::LeftButton);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(w.Snapshot()) << i;
    QTest::mouseClick(GetDlgItem(page, IDC_RESET), Qt::LeftButton);
    ASSERT_TRUE(w.Snapshot());
    const double balanced = w.MeanOf(1, &QColor::green);
    EXPECT_LT(balanced, unbalanced - 3) << "green -3 takes green out";
    for (int i = 2; i <= 4; ++i)
        EXPECT_NEAR(w.MeanOf(i, &QColor::green), balanced, 1.0) << "still " << i;
    EXPECT_EQ(w.boxes.Count(), 0u);
}

}  // namespace
