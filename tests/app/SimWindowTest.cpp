// The main window on the simulated scanner: the device model answers every register the window
// reads or writes, over the routes a real scanner offers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSignalSpy>

#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "capture/ScanSession.h"
#include "platform/MessageBox.h"
#include "platform/sim/SimScanner.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "resources/DialogBuilder.h"

namespace {

// Puts the main window on a simulated scanner and starts it in the constructor. Members are built
// in declaration order, so the message recorder and the scanner exist before the dialog does.
struct SimWindow {
    explicit SimWindow(const SimOptions& options) : Scanner(SimScanner::Create(options))
    {
        // The scan mode is also kept in a global, which would otherwise carry over from the
        // previous test.
        ResetScanModeState();
        // A camera that is none of the three models gets 0, and the opener below then calls
        // UpdateControlState(1) instead of UpdateControlState(0).
        const UINT model = options.Model == SimModel::FirstModel    ? 123
                           : options.Model == SimModel::SecondModel ? 121
                           : options.Model == SimModel::ThirdModel  ? 128
                                                                    : 0;
        // Set before OnInitDialog, because the tests read the device mode as soon as the
        // constructor returns.
        Dlg.SetDeviceOpener([this, model](CVistrelDlg& d) {
            d.Scan().AttachSource(Scanner, model);
            d.UpdateControlState(model == 0 ? 1 : 0);
        });
        Dlg.OnInitDialog();
        Dlg.show();
    }
    ~SimWindow() { Scanner->Release(); }

    bool WaitForReload()
    {
        // The spy sees only signals emitted from here on, while wait() runs the event loop; it
        // gives false after two seconds without a reload.
        QSignalSpy reloaded(&Dlg, &CVistrelDlg::SettingsReloaded);
        return reloaded.wait(2000);
    }

    CMessageBoxRecorder Messages;
    SimScanner* Scanner;
    CVistrelDlg Dlg;
};

TEST(SimWindow, NegativeWithTheHolderLoadsTheDevicesNegativeCurve)
{
    SimOptions options;
    options.Model = SimModel::SecondModel;
    options.HolderInserted = true;
    SimWindow w(options);
    EXPECT_EQ(w.Dlg.Scan().ScanMode().DeviceMode(), 0);
    EXPECT_EQ(::DeviceMode.load(), 0);
    ASSERT_TRUE(w.WaitForReload());
    EXPECT_TRUE(IsDlgButtonChecked(&w.Dlg, 1003));
    // The type register: an inserted holder selects type 0.
    EXPECT_EQ(w.Scanner->Registers().Read(0x09AE), 0);
    // The device loaded its negative processing: the RGB curve the window reloaded falls.
    EXPECT_GT(GlobalRawUtil.RGBGammaCurve[0], GlobalRawUtil.RGBGammaCurve[23]);
    EXPECT_EQ(GlobalRawUtil.ReverseGamma, 1);
    EXPECT_EQ(w.Messages.Count(), 0u);
}

TEST(SimWindow, HolderFollowedWhileRunningOnTheAlternativeMap)
{
    SimOptions options;
    options.Model = SimModel::ThirdModel;
    options.HolderInserted = false;
    SimWindow w(options);
    EXPECT_EQ(w.Dlg.Scan().ScanMode().DeviceMode(), 0);
    ASSERT_TRUE(w.WaitForReload());
    EXPECT_TRUE(IsDlgButtonChecked(&w.Dlg, 1021));
    // This model keeps the type code at 0x0898, not 0x09AE: 3 without the holder, 0 with it.
    EXPECT_EQ(w.Scanner->Registers().Read(0x0898), 3);
    EXPECT_EQ(CropKind, 1);

    // No button is clicked, so the window has to notice the change by itself.
    w.Scanner->SetHolderInserted(true);
    ASSERT_TRUE(w.WaitForReload());
    EXPECT_TRUE(IsDlgButtonChecked(&w.Dlg, 1003));
    EXPECT_FALSE(IsDlgButtonChecked(&w.Dlg, 1021));
    EXPECT_EQ(w.Scanner->Registers().Read(0x0898), 0);
    EXPECT_EQ(CropKind, 0);
}

TEST(SimWindow, FirstModelInItsRawModeAndItsZeroMode)
{
    SimOptions options;
    options.Model = SimModel::FirstModel;
    options.Mode = 1;
    SimWindow raw(options);
    EXPECT_EQ(raw.Dlg.Scan().ScanMode().DeviceMode(), 1);

    options.Mode = -1;
    options.ModeRegisterValue = 0;
    // Building this window resets the shared mode state while the first is still alive, so the
    // first is checked beforehand.
    SimWindow zero(options);
    EXPECT_EQ(zero.Dlg.Scan().ScanMode().DeviceMode(), 3);
}

TEST(SimWindow, WithoutTheExtensionUnitTheTypeWriteFailsButTheHolderIsRead)
{
    SimOptions options;
    options.Model = SimModel::SecondModel;
    options.HolderInserted = false;
    SimWindow w(options);
    // Set after opening but before the event loop runs, so start-up succeeds and the later type
    // write fails.
    w.Scanner->Faults().NoKsControl = true;
    ASSERT_TRUE(w.WaitForReload());
    // The holder came over the vendor sets; the write needs the extension unit.
    EXPECT_TRUE(IsDlgButtonChecked(&w.Dlg, 1021));
    // Exactly one box: the failure is not reported repeatedly, and the entry read next must exist.
    ASSERT_EQ(w.Messages.Count(), 1u);
    EXPECT_EQ(w.Messages.Entries()[0].Text, "Set photo type failed!");
    EXPECT_EQ(w.Messages.Entries()[0].Flags, MB_ICONINFORMATION);
    // The crop follows the holder even though the write failed.
    EXPECT_EQ(CropKind, 1);
}

TEST(SimWindow, AnotherCameraKeepsTheTypeButtonsOff)
{
    SimOptions options;
    options.Model = SimModel::OtherCamera;
    SimWindow w(options);
    // Mode 3 is also what the first model gets for a mode register of 0.
    EXPECT_EQ(w.Dlg.Scan().ScanMode().DeviceMode(), 3);
    // With the holder poll stopped, nothing selects a type on its own.
    EXPECT_FALSE(w.Dlg.Timer2.isActive());
    for (int id : TypeButtonIds)
        EXPECT_FALSE(GetDlgItem(&w.Dlg, id)->isEnabled()) << id;
    for (int id : OtherControlIds)
        EXPECT_TRUE(GetDlgItem(&w.Dlg, id)->isEnabled()) << id;
}

}  // namespace
