// The whole window inside the kernel test's VM, on the simulated scanner handed to the kernel as a
// USB camera and found as on a desktop (the system's cameras, udevd's events): a snapshot through
// uvcvideo is the picture of the scanner reached directly and is saved at its size; pulled out
// during the preview or during a still, the window says so, keeps its pictures and takes the
// scanner back when it returns. With the raw still sizes as still images only, the window chooses
// the USB-level backend by itself: each raw mode gives the direct picture again, a camera pulled
// out during its still is told and taken back, and uvcvideo has the camera once the window is
// gone. Elsewhere these tests skip.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <QImageReader>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <memory>

#include "../v4l2/KernelCamera.h"
#include "app/DeviceWatch.h"
#include "platform/usb/UsbSourceFilter.h"
#include "platform/usb/fake/FakeUsbSystem.h"
#include "platform/v4l2/V4l2SourceFilter.h"
#include "resources/DialogBuilder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowSnapshot.h"

using v4l2_test::KernelCamera;

namespace {

// Megabytes of stills through an emulated bus: limits well above what they take there.
constexpr int kStillMs = 60000;
constexpr int kPlugMs = 30000;

SimOptions ModelOptions(SimModel model)
{
    SimOptions options;
    options.Model = model;  // its own mode: raw mode 0 for the second model, 1 for the first
    return options;
}

SimCommandLine DirectScanner(SimModel model)
{
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    commandLine.Devices.Scanner.Model = model;
    commandLine.Devices.Scanner.PreviewFramesPerSecond = 5;  // as the kernel's camera below
    return commandLine;
}

// The scanner's camera (or `profile`) with a preview of 5 frames a second: the window needs live
// frames, not many of them, and each one costs the emulated machine an encoding and a decoding.
FakeUvcProfile SlowPreview(SimModel model, const FakeUvcProfile* profile)
{
    FakeUvcProfile slow = profile ? *profile : FakeProfileForScanner(ModelOptions(model));
    for (V4l2Format& f : slow.Formats)
        if (f.PixelFormat == V4L2_PIX_FMT_MJPEG)
            f.MinFrameInterval = f.MaxFrameInterval = 2000000;
    return slow;
}

// The kernel's camera, plugged in before the window opens on the system's cameras as the program
// does without --simulate (the backend chosen automatically).
struct WindowOnKernelCamera {
    explicit WindowOnKernelCamera(SimModel model, const FakeUvcProfile* profile = nullptr)
        : presented(SlowPreview(model, profile)), camera(ModelOptions(model), &presented)
    {
        if (camera.Plugged())
            window = std::make_unique<ScannerWindow>(SimCommandLine{});
    }
    bool Opened() const { return window && window->session->Device().Result().Opened; }
    // uvcvideo has the camera: its capture node is there.
    bool DriverHasIt()
    {
        return QTest::qWaitFor([&] { return !camera.Cameras().empty(); }, kPlugMs);
    }

    FakeUvcProfile presented;
    KernelCamera camera;
    std::unique_ptr<ScannerWindow> window;  // goes first
};

// The list saved into a folder of its own: the first file's size as its header gives it (a save
// is checked in full elsewhere; here it must make a file of the picture taken).
QSize SaveFirst(WindowOnSimulator& w, const char* purpose)
{
    ScratchFolder folder(purpose);
    const int count = w.dlg->Pictures.Count();
    w.SaveInto(folder.Path());
    EXPECT_EQ(w.dlg->Pictures.Count(), 0) << "the list is emptied by a save";
    for (int i = 1; i <= count; ++i)
        EXPECT_TRUE(fs::exists(folder / ("IMG_000" + std::to_string(i) + ".jpg"))) << i;
    return QImageReader(QString::fromStdString((folder / "IMG_0001.jpg").string())).size();
}

// The size of a stored picture (a BMP file), from its header.
QSize StoredSize(const std::vector<char>& bmp)
{
    if (bmp.size() < 26)
        return {};
    auto at = [&](std::size_t i) {
        int32_t v = 0;
        std::memcpy(&v, bmp.data() + i, 4);
        return v;
    };
    return {at(18), std::abs(at(22))};
}

bool SnapshotEnabled(WindowOnSimulator& w)
{
    return GetDlgItem(w.dlg.get(), IDC_SNAPSHOT)->isEnabled();
}

bool Told(WindowOnSimulator& w, const std::string& text)
{
    for (const auto& entry : w.boxes.Entries())
        if (entry.Text == text)
            return true;
    return false;
}

// Pulls the camera out while the window runs, waits for the window to notice, and checks what
// it shows: the message, the pictures kept, Snapshot out of use and Save in use.
void PullOutAndExpectTold(WindowOnKernelCamera& k, int pictures)
{
    ScannerWindow& w = *k.window;
    CDeviceWatch* watch = w.dlg->DeviceWatch();
    ASSERT_NE(watch, nullptr) << "no watch: is udevd running?";
    QSignalSpy gone(watch, &CDeviceWatch::CameraDisconnected);
    ASSERT_TRUE(k.camera.Unplug(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.count() > 0; }, kPlugMs)) << "the window did not notice";
    EXPECT_TRUE(Told(w, CameraDisconnectedMessage));
    EXPECT_GE(w.dlg->Pictures.Count(), pictures);
    EXPECT_EQ(w.dlg->CaptureSource(), nullptr);
    EXPECT_FALSE(SnapshotEnabled(w));
    EXPECT_TRUE(GetDlgItem(w.dlg.get(), IDC_SAVE)->isEnabled());
    EXPECT_FALSE(w.dlg->SnapshotWatch.isActive());
}

// Plugs the camera in again and waits for the window to take it back and show live frames.
void PlugInAndExpectBack(WindowOnKernelCamera& k)
{
    ScannerWindow& w = *k.window;
    QSignalSpy back(w.dlg->DeviceWatch(), &CDeviceWatch::CameraReconnected);
    QSignalSpy painted(w.dlg.get(), &CVistrelDlg::LiveFramePainted);
    ASSERT_TRUE(k.camera.Replug(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return back.count() > 0; }, kPlugMs)) << "the scanner was not taken back";
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.count() > 0; }, 10000)) << "no live view after the replug";
    EXPECT_TRUE(QTest::qWaitFor([&] { return SnapshotEnabled(w); }, 10000));
    EXPECT_EQ(w.dlg->StatusBar.GetText().toStdString(), "Ready");
}

class KernelWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = KernelCamera::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
};

}  // namespace

TEST_F(KernelWindow, ASnapshotThroughUvcvideoIsTheDirectPictureAndIsSaved)
{
    std::vector<char> stored;
    {
        WindowOnKernelCamera k(SimModel::SecondModel);  // raw mode 0: two half frames a still
        ASSERT_TRUE(k.Opened());
        ScannerWindow& w = *k.window;
        ASSERT_NE(dynamic_cast<V4l2SourceFilter*>(w.dlg->CaptureSource()), nullptr) << "not through uvcvideo";
        ASSERT_TRUE(w.WaitForType(kPlugMs));
        stored = SnapshotFile(w, kStillMs);
        ASSERT_EQ(w.dlg->Pictures.Count(), 1);
        EXPECT_EQ(SaveFirst(w, "kernel-window"), StoredSize(stored));
        EXPECT_EQ(w.boxes.Count(), 0u);
    }
    const std::vector<char> direct = FirstSnapshotFile(DirectScanner(SimModel::SecondModel));
    ASSERT_FALSE(direct.empty());
    EXPECT_TRUE(stored == direct) << stored.size() << " against " << direct.size() << " bytes";
}

TEST_F(KernelWindow, PulledOutDuringThePreviewAndDuringAStillItSaysSoKeepsThePicturesAndTakesTheScannerBack)
{
    WindowOnKernelCamera k(SimModel::FirstModel);  // raw mode 1: one frame a still
    ASSERT_TRUE(k.Opened());
    ScannerWindow& w = *k.window;
    ASSERT_TRUE(w.WaitForType(kPlugMs));
    ASSERT_EQ(w.InjectStill(64, 48), 0);
    QSignalSpy painted(w.dlg.get(), &CVistrelDlg::LiveFramePainted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted.count() > 0; }, 10000));

    PullOutAndExpectTold(k, 1);
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
    PlugInAndExpectBack(k);

    // Out while the still's format is being set up or its frame is on its way.
    w.dlg->OnSnapshot();
    EXPECT_FALSE(SnapshotEnabled(w));
    QTest::qWait(300);
    PullOutAndExpectTold(k, 1);
    EXPECT_FALSE(w.dlg->StatusBar.GetProgressCtrl()->isVisible());
    PlugInAndExpectBack(k);

    const int before = w.dlg->Pictures.Count();
    ASSERT_FALSE(SnapshotFile(w, kStillMs).empty()) << "no snapshot after the replug";
    EXPECT_EQ(w.dlg->Pictures.Count(), before + 1);
    EXPECT_TRUE(SaveFirst(w, "kernel-window-replug").isValid());
    for (const auto& entry : w.boxes.Entries())
        EXPECT_EQ(entry.Text, CameraDisconnectedMessage) << "only the word that the scanner was disconnected";
}

TEST_F(KernelWindow, WithStillOnlySizesEachRawModeGoesOverUsbAndIsTheDirectPicture)
{
    for (SimModel model : {SimModel::SecondModel, SimModel::FirstModel}) {  // raw mode 0, raw mode 1
        SCOPED_TRACE(static_cast<int>(model));
        const FakeUvcProfile profile = StillOnlyProfileForScanner(ModelOptions(model));
        std::vector<char> stored;
        {
            WindowOnKernelCamera k(model, &profile);
            ASSERT_TRUE(k.Opened());
            ScannerWindow& w = *k.window;
            ASSERT_NE(dynamic_cast<UsbSourceFilter*>(w.dlg->CaptureSource()), nullptr) << "not the USB backend";
            ASSERT_TRUE(w.WaitForType(kPlugMs));
            stored = SnapshotFile(w, kStillMs);
            EXPECT_EQ(SaveFirst(w, "kernel-window-usb"), StoredSize(stored));
            EXPECT_EQ(w.boxes.Count(), 0u);
            k.window.reset();
            EXPECT_TRUE(k.DriverHasIt()) << "uvcvideo did not get the camera back";
        }
        const std::vector<char> direct = FirstSnapshotFile(DirectScanner(model));
        ASSERT_FALSE(direct.empty());
        EXPECT_TRUE(stored == direct) << stored.size() << " against " << direct.size() << " bytes";
    }
}

TEST_F(KernelWindow, PulledOutDuringAStillOverUsbItSaysSoAndUvcvideoGetsTheCameraBack)
{
    const FakeUvcProfile profile = StillOnlyProfileForScanner(ModelOptions(SimModel::SecondModel));
    WindowOnKernelCamera k(SimModel::SecondModel, &profile);
    ASSERT_TRUE(k.Opened());
    ScannerWindow& w = *k.window;
    ASSERT_TRUE(w.WaitForType(kPlugMs));
    ASSERT_EQ(w.InjectStill(64, 48), 0);

    w.dlg->OnSnapshot();
    QTest::qWait(300);
    PullOutAndExpectTold(k, 1);
    PlugInAndExpectBack(k);
    ASSERT_NE(dynamic_cast<UsbSourceFilter*>(w.dlg->CaptureSource()), nullptr);
    const int before = w.dlg->Pictures.Count();
    ASSERT_FALSE(SnapshotFile(w, kStillMs).empty()) << "no snapshot after the replug";
    EXPECT_EQ(w.dlg->Pictures.Count(), before + 1);
    k.window.reset();
    EXPECT_TRUE(k.DriverHasIt()) << "uvcvideo did not get the camera back";
}
