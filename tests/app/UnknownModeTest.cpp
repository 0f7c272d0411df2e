// A scanner whose mode register holds none of its model's modes is run as another camera: its
// type buttons stay disabled and the holder poll stopped through start-up, snapshot and saving,
// so no type is ever written to it, while its stills are taken in as decoded frames.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "app/DeviceOpening.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "processing/StillFrame.h"
#include "resources/DialogBuilder.h"

namespace {

constexpr BYTE Untouched = 0x77;  // no type code: any type write replaces it

// Neither poll nor button may act in this state.
void ExpectNoTypeControl(CVistrelDlg& dlg, SimScanner& scanner, const char* when)
{
    SCOPED_TRACE(when);
    EXPECT_FALSE(dlg.Timer2.isActive());
    for (int id : TypeButtonIds)
        EXPECT_FALSE(GetDlgItem(&dlg, id)->isEnabled()) << id;
    EXPECT_EQ(scanner.Registers().Read(0x09AE), Untouched);
}

TEST(UnknownMode, TypeControlStaysOffInEveryState)
{
    CQtMessageService messages;
    CMessageBoxRecorder boxes;
    ResetScanModeState();
    ResetStillFrame();
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    commandLine.Devices.Scanner.Model = SimModel::FirstModel;
    commandLine.Devices.Scanner.ModeRegisterValue = 0;  // no mode of the first model
    auto session = MakeWindowSession(commandLine);
    SimScanner& scanner = *session->Device().SimulatedCameras()->Scanner(0);
    scanner.Registers().Write(0x09AE, Untouched);

    auto dlg = std::make_unique<CVistrelDlg>();
    dlg->SetDeviceSession(session);
    dlg->OnInitDialog();
    dlg->show();
    ASSERT_TRUE(session->Device().Result().Opened);
    ASSERT_EQ(dlg->Scan().ScanMode().DeviceMode(), 3);
    ExpectNoTypeControl(*dlg, scanner, "opened");
    // Several poll periods pass while the still is taken.
    QSignalSpy changed(dlg.get(), &CVistrelDlg::ImageListChanged);
    dlg->OnSnapshot();
    ExpectNoTypeControl(*dlg, scanner, "snapshot");
    ASSERT_TRUE(changed.wait(30000));
    ASSERT_EQ(dlg->Pictures.Count(), 1);
    ExpectNoTypeControl(*dlg, scanner, "still handled");
    EXPECT_EQ(dlg->WaitForWorkers(), WAIT_OBJECT_0);

    QTemporaryDir folder;
    dlg->SavePath = folder.path();
    dlg->DoDataExchange(false);
    dlg->OnSave();
    EXPECT_EQ(dlg->Pictures.Count(), 0);
    ExpectNoTypeControl(*dlg, scanner, "saved");
    EXPECT_EQ(boxes.Count(), 0u);
    dlg->close();
    dlg.reset();
    ResetStillFrame();
}

}  // namespace
