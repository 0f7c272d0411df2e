// The whole window over the V4L2 backend, on the fake UVC driver with the simulated scanner
// behind it: start-up, live view, a mode-0 still, and the scanner pulled out and plugged in again.
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>

#include "app/DeviceOpening.h"
#include "app/DeviceWatch.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/ProductConfig.h"
#include "platform/MessageBox.h"
#include "platform/v4l2/V4l2SourceFilter.h"
#include "platform/v4l2/fake/FakeUvcProfile.h"
#include "platform/v4l2/fake/FakeUvcSystem.h"
#include "capture/DeviceDiscovery.h"
#include "processing/StillFrame.h"
#include "resources/DialogBuilder.h"
#include "tests/support/WindowOnSimulator.h"
#include "resources/StaticSurface.h"
#include "tuning/ColorBrightnessAjustment.h"

namespace fs = std::filesystem;

namespace {

// The simulated scanner reached through the V4L2 backend (second model: raw mode 0, two half
// frames a still).
SimCommandLine V4l2Scanner()
{
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    commandLine.Devices.ViaV4l2 = true;
    return commandLine;
}

struct V4l2Window : WindowOnSimulator {
    V4l2Window()
        : WindowOnSimulator(V4l2Scanner(), {},
                            [](CDeviceSession& session) { session.FakeCameras()->SetFrameInterval(std::chrono::milliseconds(20)); })
    {
    }
    SimScanner* Scanner() { return session->Device().SimulatedScanner(session->Device().Result().DeviceIndex); }
    bool WaitForReload()
    {
        QSignalSpy reloaded(dlg.get(), &CVistrelDlg::SettingsReloaded);
        return reloaded.wait(3000);
    }
};

TEST(V4l2Window, RunsOnTheScannerThroughV4l2)
{
    V4l2Window w;
    ASSERT_TRUE(w.session->Device().Result().Opened);
    EXPECT_EQ(w.dlg->Scan().ScanMode().DeviceMode(), 0);
    ASSERT_TRUE(w.WaitForReload());  // the first poll chose Negative, over the extension unit
    EXPECT_TRUE(IsDlgButtonChecked(w.dlg.get(), IDC_NEGATIVE));
    QSignalSpy painted(w.dlg.get(), &CVistrelDlg::LiveFramePainted);
    ASSERT_TRUE(painted.wait(3000));

    // A still made of two half frames, taken by switching the camera's format.
    QSignalSpy changed(w.dlg.get(), &CVistrelDlg::ImageListChanged);
    w.dlg->OnSnapshot();
    ASSERT_TRUE(changed.wait(30000));
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
    painted.clear();
    EXPECT_TRUE(painted.wait(3000)) << "the live view goes on after the still";
    EXPECT_EQ(w.boxes.Count(), 0u);
}

TEST(V4l2Window, AStillThatNeverComesEndsTheSnapshotAndALaterOneWorks)
{
    V4l2Window w;
    ASSERT_TRUE(w.WaitForReload());
    // The stream stalls: the device's watchdog gives up on the still and delivers nothing.
    w.session->Device().FakeCameras()->Faults(1).Stall = true;
    w.dlg->SnapshotWatch.setInterval(300);
    const size_t boxes = w.boxes.Count();
    w.dlg->OnSnapshot();
    EXPECT_FALSE(GetDlgItem(w.dlg.get(), IDC_SNAPSHOT)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.boxes.Count() == boxes + 1; }, 3000));
    EXPECT_EQ(w.boxes.Entries().back().Text, "Snapshot failed!");
    EXPECT_TRUE(GetDlgItem(w.dlg.get(), IDC_SNAPSHOT)->isEnabled());
    EXPECT_FALSE(w.dlg->StatusBar.GetProgressCtrl()->isVisible());
    const int before = w.dlg->Pictures.Count();

    // Once the stream runs again, a snapshot takes its picture.
    w.session->Device().FakeCameras()->Faults(1).Stall = false;
    w.dlg->SnapshotWatch.setInterval(15000);
    QSignalSpy changed(w.dlg.get(), &CVistrelDlg::ImageListChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (GetDlgItem(w.dlg.get(), IDC_SNAPSHOT)->isEnabled() && changed.isEmpty() && !w.dlg->SnapshotWatch.isActive())
            w.dlg->OnSnapshot();  // refused ("Snapshot failed!") while the device still waits on the old one
        return !changed.isEmpty();
    }, 20000));
    EXPECT_EQ(w.dlg->Pictures.Count(), before + 1);
}

TEST(V4l2Window, APreviewThatStaysFrozenAfterARestartIsReported)
{
    V4l2Window w;
    ASSERT_TRUE(w.WaitForReload());
    auto* source = dynamic_cast<V4l2SourceFilter*>(w.dlg->CaptureSource());
    ASSERT_NE(source, nullptr);
    source->SetPreviewWatchdog(std::chrono::milliseconds(100));
    const size_t boxes = w.boxes.Count();
    w.session->Device().FakeCameras()->Faults(1).Stall = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.boxes.Count() == boxes + 1; }, 5000));
    EXPECT_EQ(w.boxes.Entries().back().Text,
              "The scanner stopped sending pictures and could not be started again. Unplug it and plug it in again.");
    EXPECT_EQ(source->PreviewRestarts(), 1);
}

TEST(V4l2Window, UnplugKeepsThePicturesAndReplugRestoresTypeAndColourBalance)
{
    V4l2Window w;
    ASSERT_TRUE(w.WaitForReload());
    QSignalSpy changed(w.dlg.get(), &CVistrelDlg::ImageListChanged);
    w.dlg->OnSnapshot();
    ASSERT_TRUE(changed.wait(30000));

    // The user's choices: Slide, a red gain and some brightness.
    GetDlgItemAs<QAbstractButton>(w.dlg.get(), IDC_SLIDE)->click();
    ASSERT_TRUE(w.WaitForReload());
    CColorBrightnessAjustment* colour = w.dlg->ColorDialog();
    colour->m_RGain->setValue(3);
    colour->m_Brightness->setValue(12);
    const SimIsp chosen = w.Scanner()->Registers().Isp();
    EXPECT_EQ(w.Scanner()->Registers().Read(StandardRegisterMap().TypeRegister), 1);

    // Pulled out: the window says so plainly, keeps the picture and can still save it.
    CDeviceWatch* watch = w.dlg->DeviceWatch();
    ASSERT_NE(watch, nullptr);
    QSignalSpy gone(watch, &CDeviceWatch::CameraDisconnected);
    w.session->Device().ToggleSimulatedPlug();
    ASSERT_TRUE(gone.wait(3000));
    ASSERT_EQ(w.boxes.Count(), 1u);
    EXPECT_EQ(w.boxes.Entries().back().Text, CameraDisconnectedMessage);
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
    EXPECT_EQ(w.dlg->CaptureSource(), nullptr);
    EXPECT_FALSE(GetDlgItem(w.dlg.get(), IDC_SNAPSHOT)->isEnabled());
    EXPECT_TRUE(GetDlgItem(w.dlg.get(), IDC_SAVE)->isEnabled());

    const fs::path folder = fs::path(QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString()) /
                            ("v4l2-window-save-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    w.dlg->SavePath = QString::fromStdString(folder.string());
    w.dlg->DoDataExchange(false);
    w.dlg->OnSave();
    EXPECT_TRUE(fs::exists(folder / "IMG_0001.jpg"));
    {
        // The file names the scanner that took it: its maker, and its model by the product
        // values' USB ids.
        std::ifstream in(folder / "IMG_0001.jpg", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(bytes.find(std::string("Vistrel") + '\0'), std::string::npos);
        EXPECT_NE(bytes.find(std::string("Film Scanner ") + ScannerVendorIdText + ":"), std::string::npos);
    }
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    EXPECT_FALSE(GetDlgItem(w.dlg.get(), IDC_SNAPSHOT)->isEnabled()) << "still no camera after the save";
    fs::remove_all(folder);

    // Plugged in again (a new node, the same port): reopened, Slide and the balance re-applied.
    QSignalSpy back(watch, &CDeviceWatch::CameraReconnected);
    QSignalSpy reloaded(w.dlg.get(), &CVistrelDlg::SettingsReloaded);
    w.session->Device().ToggleSimulatedPlug();
    ASSERT_TRUE(back.wait(3000));
    ASSERT_TRUE(reloaded.wait(3000));
    QCoreApplication::processEvents();
    SimScanner* fresh = w.Scanner();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Registers().Read(StandardRegisterMap().TypeRegister), 1);
    const SimIsp restored = fresh->Registers().Isp();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(restored.Matrix[i], chosen.Matrix[i]) << i;
    LONG value = 0, flags = 0;
    ASSERT_EQ(fresh->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(GetDlgItem(w.dlg.get(), IDC_SNAPSHOT)->isEnabled());
    QSignalSpy painted(w.dlg.get(), &CVistrelDlg::LiveFramePainted);
    EXPECT_TRUE(painted.wait(3000)) << "live view continues";
    EXPECT_EQ(w.boxes.Count(), 1u);
}

// Pulled out while a still is on its way: the still ends without a picture, and the user hears of
// it once, as the scanner being disconnected, whichever of the two the window learns first.
TEST(V4l2Window, PulledOutDuringAStillTheUserIsToldOnce)
{
    for (bool stillFirst : {false, true}) {
        SCOPED_TRACE(stillFirst);
        V4l2Window w;
        ASSERT_TRUE(w.WaitForReload());
        w.session->Device().FakeCameras()->Faults(1).Stall = true;  // the still's frames never come
        w.dlg->OnSnapshot();
        ASSERT_TRUE(w.dlg->SnapshotWatch.isActive());
        QSignalSpy gone(w.dlg->DeviceWatch(), &CDeviceWatch::CameraDisconnected);
        if (stillFirst) {
            // The failed still reaches the window before the hot-plug event is read.
            auto* events = w.dlg->DeviceWatch()->findChild<QSocketNotifier*>();
            ASSERT_NE(events, nullptr);
            events->setEnabled(false);
            w.session->Device().ToggleSimulatedPlug();
            QTest::qWait(300);
            events->setEnabled(true);
        } else {
            w.session->Device().ToggleSimulatedPlug();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return gone.count() > 0; }, 3000));
        QTest::qWait(300);
        ASSERT_EQ(w.boxes.Count(), 1u) << w.boxes.Entries().front().Text;
        EXPECT_EQ(w.boxes.Entries()[0].Text, CameraDisconnectedMessage);
        EXPECT_FALSE(w.dlg->SnapshotWatch.isActive());
        EXPECT_TRUE(GetDlgItem(w.dlg.get(), IDC_SAVE)->isEnabled());
    }
}

// Mean brightness of a picture (0..255).
int MeanLevel(const QImage& image)
{
    const QImage small = image.convertToFormat(QImage::Format_RGB32).scaled(32, 32);
    long long sum = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            sum += qGray(small.pixel(x, y));
    return static_cast<int>(sum / (small.width() * small.height()));
}

// Unplugged, the window shows it until the scanner is back: the live view dimmed with the words,
// the status bar even after a save, and the colour window out of use.
TEST(V4l2Window, AnUnpluggedScannerIsShownAsSuchUntilItIsBack)
{
    V4l2Window w;
    ASSERT_TRUE(w.WaitForReload());
    QSignalSpy painted(w.dlg.get(), &CVistrelDlg::LiveFramePainted);
    ASSERT_TRUE(painted.wait(3000));
    QSignalSpy changed(w.dlg.get(), &CVistrelDlg::ImageListChanged);
    w.dlg->OnSnapshot();
    ASSERT_TRUE(changed.wait(30000));
    w.dlg->OnColorBrightness();
    CColorBrightnessAjustment* colour = w.dlg->ColorDialog();
    ASSERT_TRUE(colour->isEnabled());
    const int live = MeanLevel(w.dlg->LiveView->grab().toImage());

    QSignalSpy gone(w.dlg->DeviceWatch(), &CDeviceWatch::CameraDisconnected);
    w.session->Device().ToggleSimulatedPlug();
    ASSERT_TRUE(gone.wait(3000));
    QTest::qWait(200);
    const QImage shown = w.dlg->LiveView->grab().toImage();
    EXPECT_LT(MeanLevel(shown), live / 2) << "the last frame no longer looks live";
    EXPECT_FALSE(colour->isEnabled());
    EXPECT_EQ(w.dlg->StatusBar.GetText(), "Scanner disconnected");

    // A save: the summary comes after the word that the scanner is gone, which stays.
    const fs::path folder = fs::path(QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString()) /
                            ("v4l2-unplugged-save-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    w.dlg->SavePath = QString::fromStdString(folder.string());
    w.dlg->DoDataExchange(false);
    w.dlg->OnSave();
    EXPECT_TRUE(w.dlg->StatusBar.GetText().startsWith("Scanner disconnected")) << w.dlg->StatusBar.GetText().toStdString();
    EXPECT_TRUE(w.dlg->StatusBar.GetText().contains("Saved 1 picture"));
    w.dlg->EndRunSummary();
    EXPECT_EQ(w.dlg->StatusBar.GetText(), "Scanner disconnected");
    EXPECT_LT(MeanLevel(w.dlg->LiveView->grab().toImage()), live / 2);
    fs::remove_all(folder);

    // Back: live frames again, the colour window in use, Ready.
    QSignalSpy back(w.dlg->DeviceWatch(), &CDeviceWatch::CameraReconnected);
    w.session->Device().ToggleSimulatedPlug();
    ASSERT_TRUE(back.wait(3000));
    painted.clear();
    ASSERT_TRUE(painted.wait(3000));
    EXPECT_TRUE(colour->isEnabled());
    EXPECT_EQ(w.dlg->StatusBar.GetText(), "Ready");
}

// Started without a scanner: the window says what to do, Exit and the save folder stay in use,
// and the scanner is opened by itself once it is plugged in.
TEST(V4l2Window, WithoutAScannerItSaysWhatToDoAndOpensItWhenPluggedIn)
{
    CQtMessageService messages;
    CMessageBoxRecorder boxes;
    ResetScanModeState();
    ResetStillFrame();
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    commandLine.Devices.ViaV4l2 = true;
    commandLine.Devices.Cameras = {SimCameraKind::Gap};  // nothing on the bus
    auto session = MakeWindowSession(commandLine);
    session->Device().FakeCameras()->SetFrameInterval(std::chrono::milliseconds(20));
    auto dlg = std::make_unique<CVistrelDlg>();
    dlg->SetDeviceSession(session);
    dlg->OnInitDialog();
    dlg->show();
    ASSERT_FALSE(session->Device().Result().Opened);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Entries()[0].Text, NoVideoDeviceMessage);
    EXPECT_NE(boxes.Entries()[0].Text.find("as soon as it is plugged in"), std::string::npos);
    EXPECT_TRUE(dlg->WaitingForCamera());
    EXPECT_EQ(dlg->StatusBar.GetText(), "No scanner connected");
    for (int id : {IDC_EXIT, IDC_BROWSE, IDC_SAVE_LOCATION})
        EXPECT_TRUE(GetDlgItem(dlg.get(), id)->isEnabled()) << id;
    EXPECT_FALSE(GetDlgItem(dlg.get(), IDC_SNAPSHOT)->isEnabled());
    const QImage idle = dlg->LiveView->grab().toImage();

    // Plugged in: opened as at start-up, live frames in the view, Snapshot in use.
    SimOptions scanner;
    scanner.Model = SimModel::SecondModel;
    QSignalSpy painted(dlg.get(), &CVistrelDlg::LiveFramePainted);
    session->Device().FakeCameras()->Plug(FakeProfileForScanner(scanner), scanner);
    ASSERT_TRUE(painted.wait(5000));
    EXPECT_TRUE(session->Device().Result().Opened);
    EXPECT_FALSE(dlg->WaitingForCamera());
    // The first holder poll chooses the type, which brings Snapshot.
    EXPECT_TRUE(QTest::qWaitFor([&] { return GetDlgItem(dlg.get(), IDC_SNAPSHOT)->isEnabled(); }, 3000));
    EXPECT_NE(dlg->StatusBar.GetText(), "No scanner connected");
    EXPECT_NE(dlg->LiveView->grab().toImage(), idle);
    EXPECT_EQ(boxes.Count(), 1u);
    dlg->close();
    dlg.reset();
    session.reset();
    ResetStillFrame();
}

}  // namespace

TEST(V4l2Window, ViaItemChoosesThePathAndCamerasKeepTheirPorts)
{
    SimDeviceSet set;
    std::string error;
    ASSERT_TRUE(ParseSimDeviceSet("cameras=other+gap+scanner,via=v4l2", set, &error));
    EXPECT_TRUE(set.ViaV4l2);
    EXPECT_TRUE(ParseSimDeviceSet("via=direct", set, &error));
    EXPECT_FALSE(set.ViaV4l2);
    EXPECT_TRUE(ParseSimDeviceSet("via=usb", set, &error));
    EXPECT_TRUE(set.ViaUsb);
    EXPECT_FALSE(set.ViaV4l2);
    EXPECT_FALSE(ParseSimDeviceSet("via=tcp", set, &error));
    EXPECT_EQ(error, "via=tcp");

    ASSERT_TRUE(ParseSimDeviceSet("cameras=other+gap+scanner,via=v4l2", set, &error));
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    commandLine.Devices = set;
    CDeviceSession session(commandLine);
    const auto devices = EnumerateVideoInputDevices();
    ASSERT_EQ(devices.size(), 2u);  // a gap has no counterpart on a bus
    EXPECT_NE(devices[0].DisplayName.find("vid_5e7d&pid_0a01&mi_00#1-2#"), std::string::npos);
    EXPECT_NE(devices[1].DisplayName.find("vid_3a7c&pid_0b21&mi_00#1-3&vt0001#"), std::string::npos);
    EXPECT_EQ(session.SimulatedScanner(1), session.FakeCameras()->Scanner(2));
}
