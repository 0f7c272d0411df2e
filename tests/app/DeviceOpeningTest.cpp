// Device opening for the main dialog: the command line's simulated cameras are found, opened
// and handed to the dialog; stopping the session before the dialog goes ends the streams.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/CommandLine.h"
#include "app/DeviceOpening.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "platform/MessageBox.h"
#include "processing/StillFrame.h"

namespace {

std::shared_ptr<CScanSession> SessionFor(const QStringList& arguments)
{
    const ProgramCommandLine line = ParseProgramCommandLine(arguments);
    EXPECT_EQ(line.What, ProgramCommandLine::Action::Run) << line.Text;
    return MakeWindowSession(line.Devices);
}

TEST(DeviceOpening, TheSimulatedThirdModelIsOpenedForTheDialog)
{
    CQtMessageService service;
    CMessageBoxRecorder messages;
    ResetScanModeState();
    auto session = SessionFor({"vistrel", "--simulate=model=third,holder=out,cameras=other+scanner"});
    {
        CVistrelDlg dlg;
        dlg.SetDeviceSession(session);
        dlg.OnInitDialog();
        EXPECT_TRUE(session->Device().Result().Opened);
        EXPECT_EQ(session->Device().Result().Model, DeviceModel::ThirdModel);
        EXPECT_EQ(session->Device().Result().DeviceIndex, 1);
        EXPECT_EQ(dlg.CaptureSource(), session->Device().Capture().Source);
        EXPECT_EQ(dlg.CaptureSource(), static_cast<IBaseFilter*>(session->Device().SimulatedCameras()->Scanner(1)));
        EXPECT_TRUE(dlg.Scan().Registers().AltRegisterMap());
        EXPECT_EQ(dlg.Scan().ScanMode().DeviceMode(), 0);
        EXPECT_EQ(::DeviceMode.load(), 0);
        EXPECT_EQ(messages.Count(), 0u);
        // Let frames reach the window for a moment, then close as the dialog's destructor does.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        service.ReleaseSenders(dlg.Window);
        session->Device().Stop();
        EXPECT_EQ(session->Device().Capture().RotCookie, 0u);
    }
    ResetLiveFrame();
    ResetStillFrame();
}

TEST(DeviceOpening, WithoutSimulateThereIsNoDevice)
{
    CMessageBoxRecorder messages;
    ResetScanModeState();
    auto session = SessionFor({"vistrel"});
    CVistrelDlg dlg;
    dlg.SetDeviceSession(session);
    dlg.OnInitDialog();
    EXPECT_FALSE(session->Device().Result().DevicesFound);
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Entries()[0].Text, NoVideoDeviceMessage);
    EXPECT_EQ(dlg.CaptureSource(), nullptr);
}

}  // namespace
