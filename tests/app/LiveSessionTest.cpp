// The main window with the program's camera session on the simulated scanner: discovery, the
// capture graph and live frames handed over from the preview pin's streaming thread.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "app/DeviceOpening.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "resources/DialogBuilder.h"

namespace {

std::shared_ptr<CScanSession> SimulatedSession(bool holderInserted)
{
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    commandLine.Devices.Scanner.HolderInserted = holderInserted;
    return MakeWindowSession(commandLine);
}

TEST(LiveSession, LiveFramesAreCroppedToTheChosenTypeAndClosingWhileStreamingEnds)
{
    ResetScanModeState();
    CQtMessageService messages;
    CMessageBoxRecorder boxes;
    auto session = SimulatedSession(true);
    auto dlg = std::make_unique<CVistrelDlg>();
    dlg->SetDeviceSession(session);
    dlg->OnInitDialog();
    dlg->show();
    ASSERT_TRUE(session->Device().Result().Opened);
    EXPECT_EQ(dlg->Scan().ScanMode().DeviceMode(), 0);
    EXPECT_EQ(boxes.Count(), 0u);

    QSignalSpy painted(dlg.get(), &CVistrelDlg::LiveFramePainted);
    QSignalSpy reloaded(dlg.get(), &CVistrelDlg::SettingsReloaded);
    ASSERT_TRUE(reloaded.wait(3000));  // the first poll chose Negative
    EXPECT_TRUE(IsDlgButtonChecked(dlg.get(), 1003));
    painted.clear();
    ASSERT_TRUE(painted.wait(3000));
    const int width = painted.last().at(0).toInt();
    const int height = painted.last().at(1).toInt();
    // The film window of one of the preview sizes the device offers.
    bool matches = false;
    for (const SIZE source : {SIZE{640, 480}, SIZE{320, 240}, SIZE{800, 600}, SIZE{1280, 720}, SIZE{1280, 1024}}) {
        const SIZE crop = CropSize(0, source.cx, source.cy);
        matches = matches || (crop.cx == width && crop.cy == height);
    }
    EXPECT_TRUE(matches) << width << " x " << height;

    // The simulator's holder, taken out from the window menu's shortcut: the next poll picks Photo.
    dlg->ToggleSimulatedHolder();
    ASSERT_TRUE(reloaded.wait(3000));
    EXPECT_TRUE(IsDlgButtonChecked(dlg.get(), 1021));
    EXPECT_FALSE(IsDlgButtonChecked(dlg.get(), 1003));
    EXPECT_EQ(CropKind, 1);

    // Frames keep coming while the window closes and is destroyed.
    ASSERT_TRUE(painted.wait(3000));
    dlg->close();
    dlg.reset();
    session.reset();
    SUCCEED();
}

}  // namespace
