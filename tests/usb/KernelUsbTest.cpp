// The USB-level backend through the real kernel's usbfs, inside the kernel test's VM: the
// simulated scanner handed to the kernel over USB/IP with its raw still sizes as still images only.
// A still in each device mode equals the scanner's direct still byte for byte; the same camera
// over V4L2 refuses the still; an isochronous camera streams and takes its still as a bulk one
// does; uvcvideo has the camera back after the program lets go of it, and,
// after a program that held it was killed, at the next start. Elsewhere these tests skip.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../v4l2/KernelCamera.h"
#include "../v4l2/V4l2TestSupport.h"
#include "UsbTestSupport.h"
#include "platform/v4l2/V4l2SourceFilter.h"

using namespace std::chrono_literals;
using v4l2_test::Collector;
using v4l2_test::KernelCamera;
using v4l2_test::PinOf;

namespace {

SimOptions ModeOptions(int mode)
{
    SimOptions options;
    options.Model = mode == 0 ? SimModel::SecondModel : SimModel::FirstModel;
    options.Mode = mode;
    options.VendorSets = false;
    return options;
}

// The still pin's largest YUY2 size, chosen; its width and height.
std::pair<int, int> ChooseRawStill(IPin* still)
{
    auto* config = QueryInterfaceAs<IAMStreamConfig>(still, IID_IAMStreamConfig);
    int count = 0, size = 0, best = -1;
    long long area = 0;
    std::pair<int, int> chosen{0, 0};
    config->GetNumberOfCapabilities(&count, &size);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i) {
            AM_MEDIA_TYPE* mt = nullptr;
            BYTE caps[128];
            if (config->GetStreamCaps(i, &mt, caps) != S_OK)
                continue;
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
            const long long a = static_cast<long long>(vih->bmiHeader.biWidth) * vih->bmiHeader.biHeight;
            if (mt->subtype == MEDIASUBTYPE_YUY2 && pass == 0 && a > area) {
                area = a;
                best = i;
            }
            if (pass == 1 && i == best) {
                config->SetFormat(mt);
                chosen = {vih->bmiHeader.biWidth, vih->bmiHeader.biHeight};
            }
            DeleteMediaType(mt);
        }
    config->Release();
    return chosen;
}

// The still frames of the scanner reached directly.
std::vector<std::vector<BYTE>> DirectStill(const SimOptions& options, int w, int h)
{
    SimScanner* direct = SimScanner::Create(options);
    auto frames = direct->StillFrames(MEDIASUBTYPE_YUY2, w, h);
    direct->Release();
    return frames;
}

// The scanner's USB device as the USB backend lists it (one expected).
std::vector<VideoInputDevice> UsbScanners()
{
    CUsbDeviceProvider provider(SystemUsbIo(), BackendPreference::Automatic);
    return provider.Devices();
}

// The scanner (the only one there) opened over USB, its still watchdog long enough for megabytes
// through an emulated bus; null when it does not open.
UsbSourceFilter* OpenScanner()
{
    const auto devices = UsbScanners();
    IBaseFilter* filter = nullptr;
    if (devices.size() != 1 || devices[0].CreateFilter(&filter) != S_OK)
        return nullptr;
    auto* usb = static_cast<UsbSourceFilter*>(filter);
    usb->SetStillWatchdog(60000ms);
    return usb;
}

bool WaitForVideoNode(KernelCamera& camera, bool present, std::chrono::seconds limit = 30s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (camera.Cameras().empty() != present)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

class KernelUsb : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = KernelCamera::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
};

}  // namespace

TEST_F(KernelUsb, AStillInEachModeEqualsTheScannersDirectStillAndTheDriverGetsTheCameraBack)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const SimOptions options = ModeOptions(mode);
        const FakeUvcProfile profile = StillOnlyProfileForScanner(options);
        KernelCamera camera(options, &profile);
        ASSERT_TRUE(camera.Plugged());
        UsbSourceFilter* usb = OpenScanner();
        ASSERT_NE(usb, nullptr);
        IBaseFilter* filter = usb;
        EXPECT_TRUE(WaitForVideoNode(camera, false)) << "uvcvideo still holds the camera";

        IPin* still = PinOf(filter, PIN_CATEGORY_STILL);
        ASSERT_NE(still, nullptr);
        const auto [w, h] = ChooseRawStill(still);
        const std::size_t frames = mode == 0 ? 2 : 1;
        usb->SetStillFrames(static_cast<LONG>(frames), 0);
        Collector stills;
        ASSERT_EQ(still->Run(stills.Callback()), S_OK);
        ASSERT_EQ(usb->SetMode(still, VideoControlFlag_Trigger), S_OK);
        ASSERT_TRUE(stills.WaitFor(frames, 90000ms));
        still->Stop();
        still->Release();

        const auto want = DirectStill(options, w, h);
        const auto got = stills.Frames();
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].size(), static_cast<std::size_t>(w) * h * 2) << "frame " << i;
            EXPECT_TRUE(got[i] == want[i]) << "frame " << i;
        }
        filter->Release();
        EXPECT_TRUE(WaitForVideoNode(camera, true)) << "uvcvideo did not get the camera back";
    }
}

// The isochronous video endpoint through usbfs: the preview on it, and a still equal to the
// scanner's own, its payloads marked among the preview's (method 2) or on the still endpoint
// beside it (method 3); the preview goes on.
TEST_F(KernelUsb, AnIsochronousCameraGivesThePreviewAndTheScannersStill)
{
    const SimOptions options = ModeOptions(1);
    for (int method : {2, 3}) {
        SCOPED_TRACE(method);
        FakeUvcProfile profile = StillOnlyProfileForScanner(options);
        profile.Isochronous = true;
        profile.StillMethod = method;
        KernelCamera camera(options, &profile);
        ASSERT_TRUE(camera.Plugged());
        UsbSourceFilter* usb = OpenScanner();
        ASSERT_NE(usb, nullptr);
        IBaseFilter* filter = usb;
        IPin* capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
        IPin* still = PinOf(filter, PIN_CATEGORY_STILL);
        ASSERT_NE(capture, nullptr);
        ASSERT_NE(still, nullptr);
        const auto [w, h] = ChooseRawStill(still);
        usb->SetStillFrames(1, 0);
        Collector preview, stills;
        ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
        ASSERT_TRUE(preview.WaitFor(2, 30000ms)) << "no preview on the isochronous endpoint";
        EXPECT_EQ(preview.Frames()[1][0], 0xFF);  // MJPG
        ASSERT_EQ(still->Run(stills.Callback()), S_OK);
        ASSERT_EQ(usb->SetMode(still, VideoControlFlag_Trigger), S_OK);
        ASSERT_TRUE(stills.WaitFor(1, 90000ms));
        const auto got = stills.Frames();
        EXPECT_EQ(got[0].size(), static_cast<std::size_t>(w) * h * 2);
        EXPECT_TRUE(got == DirectStill(options, w, h));
        const std::size_t before = preview.Count();
        EXPECT_TRUE(preview.WaitFor(before + 2, 30000ms)) << "the preview goes on after the still";
        EXPECT_EQ(usb->ErrorFrames(), 0);
        still->Stop();
        capture->Stop();
        still->Release();
        capture->Release();
        filter->Release();
    }
}

TEST_F(KernelUsb, TheSameCameraOverV4l2RefusesTheStill)
{
    const SimOptions options = ModeOptions(0);
    const FakeUvcProfile profile = StillOnlyProfileForScanner(options);
    KernelCamera camera(options, &profile);
    ASSERT_TRUE(camera.Plugged());
    const auto cameras = camera.Cameras();
    ASSERT_EQ(cameras.size(), 1u);
    V4l2SourceFilter* filter = nullptr;
    ASSERT_EQ(V4l2SourceFilter::Open(SystemIo(), cameras[0].Node.DevNode, cameras[0].Info, &filter), S_OK);
    IPin* still = PinOf(filter, PIN_CATEGORY_STILL);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(ChooseRawStill(still), std::make_pair(1600, 1056));
    Collector stills;
    ASSERT_EQ(still->Run(stills.Callback()), S_OK);
    EXPECT_EQ(filter->SetMode(still, VideoControlFlag_Trigger), E_STILL_SIZE_NOT_STREAMED);
    still->Stop();
    still->Release();
    filter->Release();
}

// Run as a child by the next test: holds the camera over USB until it is killed.
TEST_F(KernelUsb, HoldTheCameraUntilKilled)
{
    if (std::getenv("VISTREL_KERNEL_HOLD") == nullptr)
        GTEST_SKIP() << "the child of KillLeavesTheCameraToTheNextStart";
    const auto devices = UsbScanners();
    ASSERT_EQ(devices.size(), 1u);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(devices[0].CreateFilter(&filter), S_OK);
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

TEST_F(KernelUsb, AKilledProgramsCameraIsGivenBackAtTheNextStart)
{
    const SimOptions options = ModeOptions(0);
    const FakeUvcProfile profile = StillOnlyProfileForScanner(options);
    KernelCamera camera(options, &profile);
    ASSERT_TRUE(camera.Plugged());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        setenv("VISTREL_KERNEL_HOLD", "1", 1);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        execl(self.c_str(), self.c_str(), "--gtest_filter=KernelUsb.HoldTheCameraUntilKilled", nullptr);
        _exit(127);
    }
    close(out[1]);
    ASSERT_GT(child, 0);
    std::string said;
    char c;
    while (said.find("held\n") == std::string::npos && read(out[0], &c, 1) == 1)
        said += c;
    close(out[0]);
    ASSERT_NE(said.find("held"), std::string::npos) << said;
    EXPECT_TRUE(WaitForVideoNode(camera, false));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Nobody gives the camera back when the holder dies...
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(camera.Cameras().empty());
    // ...until the program starts again.
    CUsbDeviceProvider(SystemUsbIo(), BackendPreference::Automatic).ReturnOrphanedCameras();
    EXPECT_TRUE(WaitForVideoNode(camera, true));
}
