// The USB backend over its fake bus: the still's faults, the preview's watchdog, the kernel driver
// released and given back, the reasons an open fails, and the camera going and coming back.
#include <gtest/gtest.h>

#include <future>

#include "../v4l2/V4l2TestSupport.h"
#include "UsbTestSupport.h"
#include "tests/support/Wait.h"
#include "platform/MessageBox.h"
#include "platform/ProductConfig.h"

using namespace usb_test;
using test_wait::WaitUntil;
using v4l2_test::Collector;
using v4l2_test::PinOf;
using namespace std::chrono_literals;

namespace {

SimOptions ModeZero()
{
    SimOptions options;
    options.Model = SimModel::SecondModel;
    options.Mode = 0;
    options.VendorSets = false;
    return options;
}

// The two half frames the scanner makes for one still of the still pin's size.
std::vector<std::vector<BYTE>> DirectStill(const SimOptions& options, int w, int h)
{
    SimScanner* scanner = SimScanner::Create(options);
    auto frames = scanner->StillFrames(MEDIASUBTYPE_YUY2, w, h);
    scanner->Release();
    return frames;
}

// A filter opened on the rig with the largest still size chosen and two frames per still.
struct OpenStill {
    explicit OpenStill(UsbRig& rig)
    {
        filter = rig.Open();
        if (filter == nullptr)
            return;
        still = PinOf(filter, PIN_CATEGORY_STILL);
        capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
        auto* config = QueryInterfaceAs<IAMStreamConfig>(still, IID_IAMStreamConfig);
        AM_MEDIA_TYPE* mt = nullptr;
        BYTE caps[128];
        config->GetStreamCaps(1, &mt, caps);  // 1600 x 1056
        config->SetFormat(mt);
        DeleteMediaType(mt);
        config->Release();
        filter->SetStillFrames(2, 0);
    }
    ~OpenStill()
    {
        if (capture)
            capture->Stop();
        if (still)
            still->Stop();
        SafeRelease(capture);
        SafeRelease(still);
        if (filter)
            filter->Release();
    }
    HRESULT Trigger() { return filter->SetMode(still, VideoControlFlag_Trigger); }

    UsbSourceFilter* filter = nullptr;
    IPin* still = nullptr;
    IPin* capture = nullptr;
};

long CountOf(const std::vector<std::string>& log, const std::string& entry)
{
    return std::count(log.begin(), log.end(), entry);
}

// A preview running on the rig, its watchdog on a clock the test moves on.
struct WatchedPreview {
    explicit WatchedPreview(UsbRig& rig) : open(rig)
    {
        if (open.filter == nullptr)
            return;
        open.filter->SetWatchdogClock(clock.Function());
        running = open.capture->Run(frames.Callback()) == S_OK && frames.WaitFor(1);
    }
    // Moves the clock on by half the watchdog's 5 s at a time until `done`: the watchdog sees a
    // preview without a frame only when none came for two steps.
    template <typename F> testing::AssertionResult AdvanceUntil(F&& done)
    {
        return WaitUntil("the watchdog to act as the clock goes on", [&] {
            if (done())
                return true;
            clock.Advance(2500ms);
            return false;
        });
    }
    bool Ended() { return frames.Frames().back().empty(); }

    ManualClock clock;
    OpenStill open;
    Collector frames;
    bool running = false;
};

}  // namespace

TEST(UsbPreview, AFrozenPreviewIsStartedAgainAndFramesFlow)
{
    struct Case {
        const char* name;
        std::atomic<int> FakeUsbFaults::*fault;
        bool isochronous;
    } cases[] = {
        {"no payloads, bulk", &FakeUsbFaults::Stall, false},
        {"no payloads, isochronous", &FakeUsbFaults::Stall, true},
        {"only error-flagged payloads, bulk", &FakeUsbFaults::BrokenPreview, false},
        {"only error-flagged payloads, isochronous", &FakeUsbFaults::BrokenPreview, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUvcProfile profile = StillOnlyProfileForScanner(ModeZero());
        profile.Isochronous = c.isochronous;
        UsbRig rig(profile, ModeZero(), 5ms);
        WatchedPreview p(rig);
        ASSERT_TRUE(p.running);
        // Frames flow as the clock goes on: no restart. (A step is a quarter of the watchdog's
        // time, so that a frame delivered just after a step cannot look late.)
        for (int i = 0; i < 8; ++i) {
            p.clock.Advance(1250ms);
            const std::size_t seen = p.frames.Count();
            ASSERT_TRUE(p.frames.WaitFor(seen + 1));
        }
        EXPECT_EQ(p.open.filter->PreviewRestarts(), 0);

        (rig.system.Faults(rig.camera).*c.fault) = 1;  // until the stream is committed again
        if (c.fault == &FakeUsbFaults::BrokenPreview) {  // broken frames come, and are no frames
            ASSERT_TRUE(WaitUntil("two broken frames", [&] { return p.open.filter->ErrorFrames() >= 2; }));
        }
        ASSERT_TRUE(p.AdvanceUntil([&] { return p.open.filter->PreviewRestarts() == 1; }));
        const std::size_t seen = p.frames.Count();
        ASSERT_TRUE(p.frames.WaitFor(seen + 3));
        for (const auto& frame : p.frames.Frames())
            EXPECT_FALSE(frame.empty());
        EXPECT_EQ(p.open.filter->PreviewRestarts(), 1);
        EXPECT_EQ(CountOf(rig.system.CallLog(), "SET_CUR 1 2 COMMIT"), 2);  // the start and the restart
        EXPECT_FALSE(p.open.filter->Vanished());
    }
}

TEST(UsbPreview, APreviewThatCannotBeStartedAgainEndsWithAnEmptySample)
{
    struct Case {
        const char* name;
        int stall;
        bool commitStalls;
    } cases[] = {{"the restarted stream stays silent", 2, false}, {"the restart's commit stalls", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbRig rig(ModeZero());
        WatchedPreview p(rig);
        ASSERT_TRUE(p.running);
        FakeUsbFaults& faults = rig.system.Faults(rig.camera);
        faults.CommitStall = c.commitStalls;
        faults.Stall = c.stall;
        ASSERT_TRUE(p.AdvanceUntil([&] { return p.Ended(); }));
        EXPECT_EQ(p.open.filter->PreviewRestarts(), 1);
        const std::size_t ended = p.frames.Count();
        for (int i = 0; i < 10; ++i) {
            p.clock.Advance(2500ms);
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(p.frames.Count(), ended);  // nothing after the end, and no more restarts
        EXPECT_EQ(p.open.filter->PreviewRestarts(), 1);
        EXPECT_FALSE(p.open.filter->Vanished());
        // Once the device answers again the preview can be started again.
        p.open.capture->Stop();
        faults.CommitStall = false;
        faults.Stall = 0;
        ASSERT_EQ(p.open.capture->Run(p.frames.Callback()), S_OK);
        EXPECT_TRUE(p.frames.WaitFor(ended + 2));
    }
}

TEST(UsbPreview, AStillThatTakesLongerThanTheWatchdogIsNoFrozenPreview)
{
    UsbRig rig(ModeZero());
    WatchedPreview p(rig);
    ASSERT_TRUE(p.running);
    // The still's frames come twice the watchdog's time after the last preview frame.
    ManualClock clock = p.clock;
    rig.system.SetCallHook([clock](const std::string& entry) mutable {
        if (entry == "STILL")
            clock.Advance(10s);
    });
    Collector stills;
    ASSERT_EQ(p.open.still->Run(stills.Callback()), S_OK);
    ASSERT_EQ(p.open.Trigger(), S_OK);
    ASSERT_TRUE(stills.WaitFor(2));
    EXPECT_EQ(stills.Frames(), DirectStill(ModeZero(), 1600, 1056));
    const std::size_t seen = p.frames.Count();
    ASSERT_TRUE(p.frames.WaitFor(seen + 3));
    EXPECT_EQ(p.open.filter->PreviewRestarts(), 0);
    rig.system.SetCallHook({});
}

TEST(UsbStill, ThePictureIsTheStillsOwnFramesWhateverComesBetween)
{
    for (const bool withPreview : {false, true}) {
        SCOPED_TRACE(withPreview);
        UsbRig rig(ModeZero());
        rig.system.Faults(rig.camera).InterleavePreview = true;
        OpenStill open(rig);
        ASSERT_NE(open.filter, nullptr);
        Collector preview, stills;
        if (withPreview) {
            ASSERT_EQ(open.capture->Run(preview.Callback()), S_OK);
        }
        ASSERT_EQ(open.still->Run(stills.Callback()), S_OK);
        ASSERT_EQ(open.Trigger(), S_OK);
        EXPECT_EQ(open.Trigger(), VFW_E_WRONG_STATE);
        ASSERT_TRUE(stills.WaitFor(2));
        EXPECT_EQ(stills.Frames(), DirectStill(ModeZero(), 1600, 1056));
        if (withPreview) {
            const std::size_t before = preview.Count();
            EXPECT_TRUE(preview.WaitFor(before + 2));  // the preview goes on after the still
        }
    }
}

// Over a slow link (1 MB/s: the still's two frames take over six seconds) the still's watchdog
// runs from its last data: a still that keeps coming is whole, one that stops ends five seconds
// after its last payload. The link's time passes on the watchdog's clock, not in real time.
TEST(UsbStill, OverASlowLinkTheWatchdogRunsFromTheStillsLastData)
{
    struct Case {
        const char* name;
        bool isochronous;
        int method;
    } cases[] = {{"bulk, method 2", false, 2}, {"isochronous, method 3", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUvcProfile profile = StillOnlyProfileForScanner(ModeZero());
        profile.Isochronous = c.isochronous;
        profile.StillMethod = c.method;
        UsbRig rig(profile, ModeZero(), 5ms);
        ManualClock clock;
        rig.system.SetSlowLink(1 << 20, [clock](std::chrono::microseconds took) mutable {
            clock.Advance(std::chrono::duration_cast<std::chrono::milliseconds>(took));
        });
        OpenStill open(rig);
        ASSERT_NE(open.filter, nullptr);
        open.filter->SetStillWatchdog(5000ms);
        open.filter->SetWatchdogClock(clock.Function());
        Collector stills;
        ASSERT_EQ(open.still->Run(stills.Callback()), S_OK);
        const auto start = clock.Elapsed();
        ASSERT_EQ(open.Trigger(), S_OK);
        ASSERT_TRUE(stills.WaitFor(2));
        EXPECT_GT(clock.Elapsed() - start, 6000ms) << "the link was not slower than the watchdog";
        EXPECT_EQ(stills.Frames(), DirectStill(ModeZero(), 1600, 1056));

        // The next still stops a hundred payloads in.
        rig.system.Faults(rig.camera).StillStopsAfter = 100;
        const std::size_t before = stills.Count();
        ASSERT_EQ(open.Trigger(), S_OK);
        ASSERT_TRUE(WaitUntil("the still to stop", [&] { return CountOf(rig.system.CallLog(), "STILL STOPPED") > 0; }));
        if (c.method == 3) {  // the still endpoint alone is read: nothing moves the clock but the test
            const long reads = rig.system.Reads();
            clock.Advance(4900ms);
            ASSERT_TRUE(WaitUntil("two more reads", [&] { return rig.system.Reads() >= reads + 2; }));
            EXPECT_EQ(stills.Count(), before) << "ended before five seconds without data";
            clock.Advance(200ms);
        }  // with method 2 the preview's payloads go on, move the clock and must not keep the still alive
        ASSERT_TRUE(stills.WaitFor(before + 1));
        EXPECT_TRUE(stills.Frames().back().empty());
    }
}

TEST(UsbStill, EveryTransportAndStillMethodGivesTheSameStill)
{
    struct Case {
        const char* name;
        bool isochronous;
        int method;
    } cases[] = {{"bulk, method 2", false, 2}, {"isochronous, method 2", true, 2}, {"isochronous, method 3", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUvcProfile profile = StillOnlyProfileForScanner(ModeZero());
        profile.Isochronous = c.isochronous;
        profile.StillMethod = c.method;
        UsbRig rig(profile, ModeZero(), 5ms);
        OpenStill open(rig);
        ASSERT_NE(open.filter, nullptr);
        Collector preview, stills;
        ASSERT_EQ(open.capture->Run(preview.Callback()), S_OK);
        ASSERT_TRUE(preview.WaitFor(2));
        EXPECT_EQ(preview.Frames()[1][0], 0xFF);  // MJPG
        ASSERT_EQ(open.still->Run(stills.Callback()), S_OK);
        ASSERT_EQ(open.Trigger(), S_OK);
        ASSERT_TRUE(stills.WaitFor(2));
        EXPECT_EQ(stills.Frames(), DirectStill(ModeZero(), 1600, 1056));
        const std::size_t before = preview.Count();
        EXPECT_TRUE(preview.WaitFor(before + 2));
        EXPECT_EQ(open.filter->ErrorFrames(), 0);
        const auto log = rig.system.CallLog();
        const std::string trigger = "SET_CUR 1 5 TRIGGER " + std::to_string(c.method == 3 ? 2 : 1);
        EXPECT_NE(std::find(log.begin(), log.end(), trigger), log.end()) << trigger;
    }
}

TEST(UsbStill, AFailedStillEndsAtOnceWithAnEmptySample)
{
    struct Case {
        const char* name;
        std::atomic<bool> FakeUsbFaults::*fault;
    } cases[] = {
        {"the trigger stalls", &FakeUsbFaults::TriggerStall},
        {"a short still", &FakeUsbFaults::ShortStill},
        {"an error-flagged payload", &FakeUsbFaults::ErrorPayload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbRig rig(ModeZero());
        OpenStill open(rig);
        ASSERT_NE(open.filter, nullptr);
        ManualClock clock;  // stands still: the watchdog never ends these stills
        open.filter->SetWatchdogClock(clock.Function());
        (rig.system.Faults(rig.camera).*c.fault) = true;
        Collector stills;
        ASSERT_EQ(open.still->Run(stills.Callback()), S_OK);
        ASSERT_EQ(open.Trigger(), S_OK);
        ASSERT_TRUE(stills.WaitFor(1));
        const auto frames = stills.Frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(frames.back().empty());
        EXPECT_LE(frames.size(), 2u);
        // Without the fault the next still is whole.
        (rig.system.Faults(rig.camera).*c.fault) = false;
        std::this_thread::sleep_for(50ms);  // the rest of a broken still is still on its way
        const std::size_t before = stills.Count();
        ASSERT_EQ(open.Trigger(), S_OK);
        ASSERT_TRUE(stills.WaitFor(before + 2));
        const auto again = stills.Frames();
        EXPECT_EQ(std::vector<std::vector<BYTE>>(again.end() - 2, again.end()), DirectStill(ModeZero(), 1600, 1056));
    }
}

TEST(UsbStill, UnplugDuringTheStillEndsItAndTheDeviceAnswersGone)
{
    UsbRig rig(ModeZero());
    OpenStill open(rig);
    ASSERT_NE(open.filter, nullptr);
    Collector preview, stills;
    ASSERT_EQ(open.capture->Run(preview.Callback()), S_OK);
    ASSERT_EQ(open.still->Run(stills.Callback()), S_OK);
    rig.system.Faults(rig.camera).UnplugDuringStill = true;
    ASSERT_EQ(open.Trigger(), S_OK);
    ASSERT_TRUE(stills.WaitFor(1));
    EXPECT_TRUE(stills.Frames().back().empty());
    EXPECT_TRUE(WaitUntil("the filter to see the device gone", [&] { return open.filter->Vanished(); }));
    EXPECT_EQ(open.Trigger(), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    BYTE data[4] = {};
    KSP_NODE node{};
    node.Property.Set = PROPSETID_ASIC_XU;
    node.Property.Id = 1;
    node.Property.Flags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
    EXPECT_EQ(open.filter->KsProperty(&node.Property, sizeof(node), data, 4, nullptr),
              HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(v4l2_test::FinishesWithin(2000ms, [&] {
        open.capture->Stop();
        open.still->Stop();
    }));

    // Plugged in again, it is listed and opens as before.
    rig.system.Replug(rig.camera);
    OpenStill reopened(rig);
    ASSERT_NE(reopened.filter, nullptr);
    Collector more;
    ASSERT_EQ(reopened.still->Run(more.Callback()), S_OK);
    ASSERT_EQ(reopened.Trigger(), S_OK);
    ASSERT_TRUE(more.WaitFor(2));
}

TEST(UsbKernelDriver, ReleasedWhileHeldAndGivenBack)
{
    UsbRig rig;
    EXPECT_TRUE(rig.system.KernelDriverBound(rig.camera));
    UsbSourceFilter* filter = rig.Open();
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(rig.system.KernelDriverBound(rig.camera));
    filter->Release();
    EXPECT_TRUE(rig.system.KernelDriverBound(rig.camera));
    EXPECT_EQ(rig.system.OpenHandles(), 0);
}

TEST(UsbKernelDriver, ACameraARunLeftWithoutDriverIsGivenBackAtTheNextStart)
{
    UsbRig rig;
    const UsbDeviceEntry device = rig.system.Devices().front();
    // A run that ended without closing: the driver released, the handle gone with the process.
    int h = rig.system.Open(device);
    rig.system.DetachKernelDriver(h, 0);
    rig.system.Close(h);
    // Another running program holds a second camera: it is left alone.
    const int other = rig.system.Plug(StillOnlyProfileForScanner({}), SimOptions{});
    UsbDeviceEntry held;
    for (const UsbDeviceEntry& d : rig.system.Devices())
        if (d.Address != device.Address)
            held = d;
    const int holder = rig.system.Open(held);
    rig.system.DetachKernelDriver(holder, 0);
    ASSERT_EQ(rig.system.ClaimInterface(holder, 0), 0);

    rig.provider->ReturnOrphanedCameras();
    EXPECT_TRUE(rig.system.KernelDriverBound(rig.camera));
    EXPECT_FALSE(rig.system.KernelDriverBound(other));
    rig.system.Close(holder);
}

TEST(UsbOpen, AFailedOpenSaysWhyAndLeavesTheDriverInPlace)
{
    struct Case {
        const char* name;
        std::atomic<int> FakeUsbFaults::*fault;
        int error;
        UsbOpenFailure why;
    } cases[] = {
        {"no permission", &FakeUsbFaults::OpenErrno, EACCES, UsbOpenFailure::Access},
        {"held by another program", &FakeUsbFaults::ClaimErrno, EBUSY, UsbOpenFailure::Busy},
        {"the driver does not let go", &FakeUsbFaults::DetachErrno, EBUSY, UsbOpenFailure::KernelDriver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbRig rig;
        (rig.system.Faults(rig.camera).*c.fault) = c.error;
        UsbSourceFilter* filter = nullptr;
        UsbOpenFailure why = UsbOpenFailure::None;
        EXPECT_TRUE(FAILED(UsbSourceFilter::Open(rig.system, rig.system.Devices().front(), &filter, &why)));
        EXPECT_EQ(filter, nullptr);
        EXPECT_EQ(why, c.why);
        EXPECT_STRNE(UsbOpenFailureText(why), "");
        EXPECT_TRUE(rig.system.KernelDriverBound(rig.camera));
        EXPECT_EQ(rig.system.OpenHandles(), 0);
    }
}

TEST(UsbOpen, TheUserIsToldOnceWhyTheScannerCannotBeOpened)
{
    CMessageBoxRecorder recorder;
    UsbRig rig;
    rig.system.Faults(rig.camera).OpenErrno = EACCES;
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(rig.Open(), nullptr);
    const auto told = recorder.Entries();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].Text.find("no permission to use the scanner's USB device (install the program's udev rule"),
              std::string::npos)
        << told[0].Text;
    rig.system.Faults(rig.camera).OpenErrno = 0;
    UsbSourceFilter* filter = rig.Open();
    ASSERT_NE(filter, nullptr);
    filter->Release();
}
