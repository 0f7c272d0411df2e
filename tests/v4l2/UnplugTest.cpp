// The camera pulled out at open, during the preview, during a still and during a register read,
// a hundred times each under a watchdog: nothing hangs, every call then answers "device not
// connected", stopping and releasing return, and the buffers are unmapped before the descriptor
// is closed. Inside the kernel test's VM the same three cases run on the kernel's own driver, the
// camera pulled out by its process (KernelUnplug; skipped elsewhere), and udev's monitor, which
// the window listens to, hears the camera go and come back.
#include <linux/videodev2.h>
#include <poll.h>

#include "KernelCamera.h"
#include "V4l2TestSupport.h"
#include "capture/FormatSelection.h"
#include "device/ReadWriteASIC.h"

using namespace v4l2_test;

namespace {

constexpr int kCycles = 100;

// A small camera, so that a hundred cycles stay quick.
FakeUvcProfile SmallScanner()
{
    SimOptions options;
    options.Model = SimModel::FirstModel;
    options.Mode = 1;
    FakeUvcProfile profile = FakeProfileForScanner(options);
    V4l2Format preview, still;
    preview.PixelFormat = V4L2_PIX_FMT_MJPEG;
    preview.Width = 160;
    preview.Height = 120;
    still.PixelFormat = V4L2_PIX_FMT_YUYV;
    still.Width = 96;
    still.Height = 64;
    profile.Formats = {preview, still};
    profile.StillSizes = {{MakeFourCC('Y', 'U', 'Y', '2'), 96, 64}};
    return profile;
}

// Every interface of a vanished filter answers "device not connected"; its pins stop.
void ExpectGone(V4l2SourceFilter* filter)
{
    EXPECT_TRUE(filter->Vanished());
    IPin* capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
    IPin* still = PinOf(filter, PIN_CATEGORY_STILL);
    EXPECT_EQ(capture->Stop(), S_OK);
    EXPECT_EQ(capture->Run([](double, BYTE*, LONG) {}), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(filter->SetMode(still, VideoControlFlag_Trigger), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    BYTE data[4] = {};
    KSP_NODE node = MakeAsicNodeRequest(KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 1);
    EXPECT_EQ(filter->KsProperty(&node.Property, sizeof(node), data, 4, nullptr), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    LONG value = 0, flags = 0;
    EXPECT_EQ(filter->Get(VideoProcAmp_Brightness, &value, &flags), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(filter->Set(VideoProcAmp_Brightness, 1, VideoProcAmp_Flags_Manual), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(still->Stop(), S_OK);
    capture->Release();
    still->Release();
}

class Unplug : public testing::Test {
protected:
    Unplug() : rig(SmallScanner(), SimOptions{}, 1ms) {}
    ~Unplug() override { rig.system.SetCallHook(nullptr); }

    // Unplugs the camera the first time `entry` is called (on whatever thread calls it).
    void UnplugAt(const std::string& entry)
    {
        const int camera = rig.system.LatestCamera();
        auto fired = std::make_shared<std::atomic<bool>>(false);
        rig.system.SetCallHook([this, camera, entry, fired](const std::string& call) {
            if (call == entry && !fired->exchange(true))
                rig.system.Unplug(camera);
        });
    }
    void ExpectClean()
    {
        EXPECT_EQ(rig.system.ClosedWhileMapped(), 0);
        EXPECT_EQ(rig.system.OpenDescriptors(), 0);
    }

    FakeRig rig;
};

}  // namespace

TEST_F(Unplug, AtOpen)
{
    ASSERT_TRUE(FinishesWithin(20s, [&] {
        for (int i = 0; i < kCycles; ++i) {
            // Listed, then gone at the open's first call or while it reads the formats.
            const auto devices = rig.provider->Devices();
            ASSERT_EQ(devices.size(), 1u);
            UnplugAt(i % 2 ? "ENUM_FRAMESIZES" : "QUERYCAP");
            IBaseFilter* filter = nullptr;
            const HRESULT hr = devices[0].CreateFilter(&filter);
            EXPECT_EQ(filter, nullptr);
            EXPECT_EQ(hr, HRESULT_ERROR_DEVICE_NOT_CONNECTED) << "cycle " << i;
            rig.system.SetCallHook(nullptr);
            rig.system.Replug(rig.system.LatestCamera());
        }
    }));
    ExpectClean();
}

TEST_F(Unplug, DuringThePreview)
{
    ASSERT_TRUE(FinishesWithin(20s, [&] {
        for (int i = 0; i < kCycles; ++i) {
            V4l2SourceFilter* filter = rig.Open();
            ASSERT_NE(filter, nullptr);
            IPin* capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
            Collector frames;
            ASSERT_EQ(capture->Run(frames.Callback()), S_OK);
            ASSERT_TRUE(frames.WaitFor(1));
            rig.system.Unplug(rig.system.LatestCamera());
            // The capture thread notices by itself: poll reports the device gone.
            for (int wait = 0; wait < 500 && !filter->Vanished(); ++wait)
                std::this_thread::sleep_for(1ms);
            const std::size_t seen = frames.Count();
            ExpectGone(filter);
            EXPECT_EQ(frames.Count(), seen);
            capture->Release();
            filter->Release();
            rig.system.Replug(rig.system.LatestCamera());
        }
    }));
    ExpectClean();
}

TEST_F(Unplug, DuringAStill)
{
    ASSERT_TRUE(FinishesWithin(30s, [&] {
        for (int i = 0; i < kCycles; ++i) {
            V4l2SourceFilter* filter = rig.Open();
            ASSERT_NE(filter, nullptr);
            ASSERT_TRUE(SelectStillFormat(filter));
            IPin* capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
            IPin* still = PinOf(filter, PIN_CATEGORY_STILL);
            Collector preview, stills;
            ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
            ASSERT_EQ(still->Run(stills.Callback()), S_OK);
            // Gone just as the still format starts streaming, or at its first frame.
            UnplugAt(i % 2 ? "STREAMON" : "DQBUF");
            rig.system.ClearCallLog();
            // The preview's own DQBUF may meet the unplug first; then the trigger is refused.
            const HRESULT triggered = filter->SetMode(still, VideoControlFlag_Trigger);
            ASSERT_TRUE(triggered == S_OK || triggered == HRESULT_ERROR_DEVICE_NOT_CONNECTED) << triggered;
            for (int wait = 0; wait < 2000 && !filter->Vanished(); ++wait)
                std::this_thread::sleep_for(1ms);
            // An accepted still's end reaches its callback, so the window need not wait for it.
            if (triggered == S_OK) {
                ASSERT_TRUE(stills.WaitFor(1, 1000ms)) << "cycle " << i;
                EXPECT_TRUE(stills.Frames().back().empty());
            }
            ExpectGone(filter);
            rig.system.SetCallHook(nullptr);
            capture->Release();
            still->Release();
            filter->Release();
            rig.system.Replug(rig.system.LatestCamera());
        }
    }));
    ExpectClean();
}

TEST_F(Unplug, DuringARegisterRead)
{
    ASSERT_TRUE(FinishesWithin(20s, [&] {
        for (int i = 0; i < kCycles; ++i) {
            V4l2SourceFilter* filter = rig.Open();
            ASSERT_NE(filter, nullptr);
            IPin* capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
            Collector preview;
            ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
            UnplugAt(i % 2 ? "XU GET_CUR" : "XU SET_CUR");
            IBaseFilter* source = filter;
            BYTE value = 0x42;
            EXPECT_FALSE(ReadFromASIC(&source, 0x09C5, &value));
            EXPECT_EQ(value, 0x42);
            ExpectGone(filter);
            rig.system.SetCallHook(nullptr);
            capture->Release();
            filter->Release();
            rig.system.Replug(rig.system.LatestCamera());
        }
    }));
    ExpectClean();
}

TEST_F(Unplug, ReplugIsTheSameCameraUnderANewNode)
{
    const std::string before = rig.provider->Cameras().at(0).DisplayName;
    const std::string node = rig.system.DevNode(rig.camera);
    const int again = rig.system.Replug(rig.camera);
    const auto cameras = rig.provider->Cameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].DisplayName, before);
    EXPECT_NE(cameras[0].Node.DevNode, node);
    EXPECT_EQ(rig.system.DevNode(again), cameras[0].Node.DevNode);
    const auto events = rig.system.Monitor().ReadEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].Action, DeviceEvent::Removed);
    EXPECT_EQ(events.back().Action, DeviceEvent::Added);
    EXPECT_TRUE(rig.system.Monitor().ReadEvents().empty());
}

namespace {

// The kernel's camera: a few cycles, as each plug takes a second or two under emulation.
class KernelUnplug : public testing::Test {
protected:
    static constexpr int kKernelCycles = 2;

    void SetUp() override
    {
        if (const std::string why = KernelCamera::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        SimOptions options;
        options.Model = SimModel::FirstModel;
        options.Mode = 1;
        camera = std::make_unique<KernelCamera>(options);
        ASSERT_TRUE(camera->Plugged());
    }
    V4l2SourceFilter* Open()
    {
        const auto devices = camera->provider->Devices();
        IBaseFilter* filter = nullptr;
        if (devices.size() != 1 || devices[0].CreateFilter(&filter) != S_OK)
            return nullptr;
        return static_cast<V4l2SourceFilter*>(filter);
    }
    // The filter notices the unplug by itself (poll reports the device gone).
    static bool WaitVanished(V4l2SourceFilter* filter)
    {
        for (int wait = 0; wait < 1000 && !filter->Vanished(); ++wait)
            std::this_thread::sleep_for(10ms);
        return filter->Vanished();
    }

    std::unique_ptr<KernelCamera> camera;
};

}  // namespace

TEST_F(KernelUnplug, DuringThePreview)
{
    ASSERT_TRUE(FinishesWithin(120s, [&] {
        for (int i = 0; i < kKernelCycles; ++i) {
            V4l2SourceFilter* filter = Open();
            ASSERT_NE(filter, nullptr);
            IPin* capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
            Collector frames;
            ASSERT_EQ(capture->Run(frames.Callback()), S_OK);
            ASSERT_TRUE(frames.WaitFor(1, 10000ms));
            ASSERT_TRUE(camera->Unplug());
            EXPECT_TRUE(WaitVanished(filter)) << "cycle " << i;
            const std::size_t seen = frames.Count();
            ExpectGone(filter);
            EXPECT_EQ(frames.Count(), seen);
            capture->Release();
            filter->Release();
            ASSERT_TRUE(camera->Replug());
        }
    }));
}

TEST_F(KernelUnplug, DuringAStill)
{
    ASSERT_TRUE(FinishesWithin(120s, [&] {
        for (int i = 0; i < kKernelCycles; ++i) {
            V4l2SourceFilter* filter = Open();
            ASSERT_NE(filter, nullptr);
            ASSERT_TRUE(SelectStillFormat(filter));
            IPin* capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
            IPin* still = PinOf(filter, PIN_CATEGORY_STILL);
            Collector preview, stills;
            ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
            ASSERT_EQ(still->Run(stills.Callback()), S_OK);
            ASSERT_TRUE(preview.WaitFor(1, 10000ms));
            ASSERT_EQ(filter->SetMode(still, VideoControlFlag_Trigger), S_OK);
            // Out while the still's format is being set up or its frame is on its way.
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + 200 * i));
            ASSERT_TRUE(camera->Unplug());
            EXPECT_TRUE(WaitVanished(filter)) << "cycle " << i;
            // The still ends either way: its frame, or the empty sample that says it failed.
            EXPECT_TRUE(stills.WaitFor(1, 5000ms)) << "cycle " << i;
            ExpectGone(filter);
            capture->Release();
            still->Release();
            filter->Release();
            ASSERT_TRUE(camera->Replug());
        }
    }));
}

TEST_F(KernelUnplug, DuringRegisterReads)
{
    ASSERT_TRUE(FinishesWithin(120s, [&] {
        for (int i = 0; i < kKernelCycles; ++i) {
            V4l2SourceFilter* filter = Open();
            ASSERT_NE(filter, nullptr);
            IPin* capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
            Collector preview;
            ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
            // Reads go on until one fails; the camera is pulled out meanwhile.
            std::atomic<int> reads{0};
            std::atomic<bool> failed{false};
            BYTE last = 0x42;
            std::thread reader([&] {
                IBaseFilter* source = filter;
                for (;;) {
                    BYTE value = 0x42;
                    if (!ReadFromASIC(&source, 0x09C5, &value)) {
                        last = value;
                        failed = true;
                        return;
                    }
                    ++reads;
                }
            });
            while (reads < 3 && !failed)
                std::this_thread::sleep_for(1ms);
            EXPECT_GE(reads.load(), 3) << "reads failed before the unplug";
            const bool unplugged = camera->Unplug();
            reader.join();
            ASSERT_TRUE(unplugged);
            EXPECT_EQ(last, 0x42) << "a failed read leaves the value alone";
            EXPECT_TRUE(WaitVanished(filter)) << "cycle " << i;
            ExpectGone(filter);
            capture->Release();
            filter->Release();
            ASSERT_TRUE(camera->Replug());
        }
    }));
}

// What the window hears: udev's monitor reports the capture node's removal and its return, as
// udevd passes the kernel's events on.
TEST_F(KernelUnplug, TheUdevMonitorHearsTheNodeGoAndComeBack)
{
    const std::unique_ptr<IDeviceMonitor> monitor = MakeUdevMonitor();
    ASSERT_GE(monitor->Fd(), 0);
    const auto heard = [&](DeviceEvent::Kind kind) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{monitor->Fd(), POLLIN, 0};
            poll(&p, 1, 100);
            for (const DeviceEvent& e : monitor->ReadEvents())
                if (e.Action == kind && e.DevNode.rfind("/dev/video", 0) == 0)
                    return true;
        }
        return false;
    };
    ASSERT_TRUE(camera->Unplug());
    EXPECT_TRUE(heard(DeviceEvent::Removed)) << "no removal heard: is udevd running?";
    ASSERT_TRUE(camera->Replug());
    EXPECT_TRUE(heard(DeviceEvent::Added)) << "no addition heard";
}
