// The V4L2 source filter on the fake UVC driver: the still's exact ioctl sequence, the extension
// unit's checks, refused opens, interrupted and broken calls, and a still that never gets a frame.
#include <linux/videodev2.h>

#include <algorithm>

#include "V4l2TestSupport.h"
#include "capture/FormatSelection.h"
#include "device/ReadWriteASIC.h"
#include "platform/ProductConfig.h"

using namespace v4l2_test;

namespace {

// Runs the V4L2 source filter against a fake driver and checks it from both ends: the HRESULTs and
// samples a caller gets, and the log of calls the driver saw. A test sets up a rig, opens a filter
// through Opened, runs pins with Collector callbacks and changes the rig's faults while streams
// are running. Opened is declared after its rig, so the filter is released before the rig is
// destroyed. Pins from PinOf are released by the tests themselves. An empty sample in a Collector
// marks a still or preview that ended without a frame.
struct Opened {
    explicit Opened(FakeRig& rig) : filter(rig.Open(&hr)) {}
    ~Opened()
    {
        // A refused open leaves the pointer null, which the tests of failed opens rely on.
        if (filter != nullptr)
            filter->Release();
    }
    // Must stay declared before filter. Members are initialised in declaration order, and filter's
    // initialiser has Open write to hr; were hr initialised afterwards, E_FAIL would overwrite the
    // result.
    HRESULT hr = E_FAIL;
    V4l2SourceFilter* filter;
};

// Goes through the register helper, which makes two unit requests for one read and reports just
// success or failure. Use RawXu where the exact HRESULT matters.
HRESULT XuRead(IBaseFilter* filter, WORD address, BYTE* value)
{
    IBaseFilter* source = filter;
    return ReadFromASIC(&source, address, value) ? S_OK : E_FAIL;
}

// Sends a single property request to node 1, bypassing the register helper, so a test sees the
// filter's own HRESULT. The flags choose get or set, and id replaces the one MakeAsicNodeRequest
// filled in.
HRESULT RawXu(IKsControl* control, ULONG flags, ULONG id, BYTE* data, ULONG length)
{
    KSP_NODE node = MakeAsicNodeRequest(flags, 1);
    node.Property.Id = id;
    ULONG returned = 0;
    return control->KsProperty(&node.Property, sizeof(node), data, length, &returned);
}

// A still is delivered before the pin has gone back to the preview; until then a trigger is
// refused as one at a time. Retries for up to a second.
HRESULT TriggerWhenReady(V4l2SourceFilter* filter, IPin* still)
{
    HRESULT hr = filter->SetMode(still, VideoControlFlag_Trigger);
    // Only VFW_E_WRONG_STATE is worth another try; any other result, good or bad, is returned at
    // once.
    for (int i = 0; i < 100 && hr == VFW_E_WRONG_STATE; ++i) {
        std::this_thread::sleep_for(10ms);
        hr = filter->SetMode(still, VideoControlFlag_Trigger);
    }
    return hr;
}

}  // namespace

TEST(V4l2Still, SwitchesToTheStillFormatAndBackInThisExactSequence)
{
    FakeRig rig;
    Opened o(rig);
    ASSERT_NE(o.filter, nullptr);
    ASSERT_TRUE(SelectCaptureFormat(o.filter));
    ASSERT_TRUE(SelectStillFormat(o.filter));
    // Two frames for one trigger. This is why the log below shows three still buffers and two
    // DQBUF/QBUF pairs.
    ASSERT_EQ(o.filter->SetStillFrames(2, 0), S_OK);
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    IPin* still = PinOf(o.filter, PIN_CATEGORY_STILL);
    Collector preview, stills;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    ASSERT_EQ(still->Run(stills.Callback()), S_OK);
    // The preview has to be streaming before the log is cleared. Otherwise its own start-up calls
    // would land in the log and be taken for part of the switch.
    ASSERT_TRUE(preview.WaitFor(1));
    rig.system.ClearCallLog();
    ASSERT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), S_OK);
    EXPECT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), VFW_E_WRONG_STATE);  // one at a time
    ASSERT_TRUE(stills.WaitFor(2));
    // Waiting for one frame more than this count makes sure the preview's restart is fully logged
    // before Stop adds calls of its own.
    const size_t before = preview.Count();
    ASSERT_TRUE(preview.WaitFor(before + 1));  // the preview resumed
    capture->Stop();
    still->Stop();

    // The log up to the preview's first frame after the still, with the preview's own frames
    // before the switch left out.
    std::vector<std::string> log = rig.system.CallLog();
    // The preview was running when the log was cleared, so the first STREAMOFF is the start of the
    // switch. Entries before it are ordinary preview frames, whose number varies.
    auto first = std::find(log.begin(), log.end(), "STREAMOFF");
    ASSERT_NE(first, log.end());
    auto resumed = std::find(first, log.end(), "S_FMT MJPG 640x480");
    ASSERT_NE(resumed, log.end());
    // The search needs an exact match, so DQBUF-EAGAIN does not count. The range ends just before
    // this entry and thus closes with the STREAMON of the restarted preview.
    auto afterResume = std::find(resumed, log.end(), "DQBUF");
    std::vector<std::string> sequence(first, afterResume);
    // How often a dequeue finds nothing ready depends on timing, so those entries would make the
    // comparison fail at random.
    sequence.erase(std::remove(sequence.begin(), sequence.end(), "DQBUF-EAGAIN"), sequence.end());
    // Order matters as much as content: V4L2 refuses a new format while buffers are allocated, so
    // streaming stops, the mappings go and REQBUFS 0 frees the buffers before each S_FMT. Every
    // buffer then takes one QUERYBUF and one MMAP, and is queued before STREAMON. The interval
    // 333333/10000000 is in seconds, about 30 frames a second.
    const std::vector<std::string> expected = {
        // The preview ends and gives its buffers back.
        "STREAMOFF", "MUNMAP", "MUNMAP", "MUNMAP", "MUNMAP", "REQBUFS 0",
        // The still format with frames + 1 buffers.
        "S_FMT YUYV 1600x1056", "S_PARM 333333/10000000", "REQBUFS 3",
        "QUERYBUF", "MMAP 0", "QUERYBUF", "MMAP 1", "QUERYBUF", "MMAP 2",
        "QBUF", "QBUF", "QBUF", "STREAMON",
        // Two frames, each queued again.
        "DQBUF", "QBUF", "DQBUF", "QBUF",
        // Back to the preview.
        "STREAMOFF", "MUNMAP", "MUNMAP", "MUNMAP", "REQBUFS 0",
        "S_FMT MJPG 640x480", "S_PARM 333333/10000000", "REQBUFS 4",
        "QUERYBUF", "MMAP 0", "QUERYBUF", "MMAP 1", "QUERYBUF", "MMAP 2", "QUERYBUF", "MMAP 3",
        "QBUF", "QBUF", "QBUF", "QBUF", "STREAMON"};
    EXPECT_EQ(sequence, expected);
    capture->Release();
    still->Release();
}

TEST(V4l2Still, BrokenFramesAreSkippedAndAStillWithoutFramesFailsInTime)
{
    FakeRig rig;
    Opened o(rig);
    ASSERT_TRUE(SelectStillFormat(o.filter));
    IPin* still = PinOf(o.filter, PIN_CATEGORY_STILL);
    Collector stills;
    ASSERT_EQ(still->Run(stills.Callback()), S_OK);

    // Two broken frames come first. The still must pass over them and deliver the next good one,
    // with both showing up in ErrorFrames.
    rig.system.Faults(rig.camera).ErrorFrames = 2;
    ASSERT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), S_OK);
    ASSERT_TRUE(stills.WaitFor(1));
    EXPECT_EQ(o.filter->ErrorFrames(), 2);

    // A device that sends nothing: the watchdog ends the still, nothing is delivered, and the
    // next trigger is accepted.
    // The watchdog is long beside the pause before the second trigger, so that a loaded
    // machine cannot let it expire first.
    o.filter->SetStillWatchdog(1000ms);
    rig.system.Faults(rig.camera).Stall = true;
    // The first still may have been delivered before the pin was ready again, so a plain trigger
    // could be refused here.
    ASSERT_EQ(TriggerWhenReady(o.filter, still), S_OK);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), VFW_E_WRONG_STATE);
    // The failed still reaches the callback as soon as the watchdog ends it, as an empty sample.
    ASSERT_TRUE(stills.WaitFor(2, 5000ms));
    // Index 0 is the good still from before; index 1 belongs to the one the watchdog ended.
    EXPECT_TRUE(stills.Frames()[1].empty());
    // The device is still stalled, so this still is accepted but stays pending and the count
    // remains 2. Clearing the stall well within the 1000 ms watchdog lets this same still finish
    // as the third sample.
    EXPECT_EQ(TriggerWhenReady(o.filter, still), S_OK);
    EXPECT_EQ(stills.Count(), 2u);
    rig.system.Faults(rig.camera).Stall = false;
    ASSERT_TRUE(stills.WaitFor(3));
    EXPECT_FALSE(stills.Frames()[2].empty());
    still->Stop();
    still->Release();
    EXPECT_EQ(o.filter->SetMode(nullptr, VideoControlFlag_Trigger), E_POINTER);
}

TEST(V4l2Still, ATriggerNeedsARunningStillPin)
{
    FakeRig rig;
    Opened o(rig);
    IPin* still = PinOf(o.filter, PIN_CATEGORY_STILL);
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    // The pin is valid but has not been run. The capture pin is not running either, yet gets
    // E_INVALIDARG: the kind of pin is judged before its state.
    EXPECT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), VFW_E_NOT_RUNNING);
    EXPECT_EQ(o.filter->SetMode(capture, VideoControlFlag_Trigger), E_INVALIDARG);
    LONG caps = 0;
    o.filter->GetCaps(still, &caps);
    EXPECT_EQ(caps, VideoControlFlag_Trigger);
    // Both ends of the range are tried: 0 and 9 frames are refused.
    EXPECT_EQ(o.filter->SetStillFrames(0, 0), E_INVALIDARG);
    EXPECT_EQ(o.filter->SetStillFrames(9, 0), E_INVALIDARG);
    still->Release();
    capture->Release();
}

TEST(V4l2Still, AStillSizeTheDeviceDoesNotStreamIsRefusedNotTakenFromThePreview)
{
    // The driver ignores still-image descriptors: of the two still sizes only 640x480, which is
    // also the preview's size, can be reached, and a frame of it is a preview frame.
    const DWORD yuy2 = MakeFourCC('Y', 'U', 'Y', '2');
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    // Leaves 640x480 as the one streamed size and adds it in YUYV as well below. The still
    // descriptors go on to claim 1600x1056, which no stream format offers.
    profile.Formats.erase(std::remove_if(profile.Formats.begin(), profile.Formats.end(),
                                         [](const V4l2Format& f) { return f.Width != 640 || f.Height != 480; }),
                          profile.Formats.end());
    V4l2Format yuyv;
    yuyv.PixelFormat = V4L2_PIX_FMT_YUYV;
    yuyv.Width = 640;
    yuyv.Height = 480;
    profile.Formats.push_back(yuyv);
    profile.StillSizes = {{yuy2, 1600, 1056}, {yuy2, 640, 480}};
    FakeRig rig(profile, SimOptions{});
    Opened o(rig);
    ASSERT_NE(o.filter, nullptr);
    ASSERT_EQ(o.filter->GetPinCount(), 2);
    ASSERT_TRUE(SelectStillFormat(o.filter));  // the device's own still size, 1600x1056
    IPin* still = PinOf(o.filter, PIN_CATEGORY_STILL);
    Collector stills;
    ASSERT_EQ(still->Run(stills.Callback()), S_OK);
    rig.system.ClearCallLog();
    EXPECT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), E_STILL_SIZE_NOT_STREAMED);
    // Gives a still that was wrongly started time to show up before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stills.Count(), 0u);
    const auto log = rig.system.CallLog();
    // Matches entries that begin with S_FMT. None may appear: the refusal has to come before the
    // driver's format is touched.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("S_FMT", 0) == 0; }), 0);
    still->Stop();
    still->Release();

    // Only still-image sizes: a still pin all the same, whose trigger says why it cannot work.
    profile.StillSizes = {{yuy2, 3200, 2112}};
    // A second rig with the changed profile. The Collector can be used again because it is still
    // empty.
    FakeRig only(profile, SimOptions{});
    Opened o2(only);
    ASSERT_EQ(o2.filter->GetPinCount(), 2);
    IPin* still2 = PinOf(o2.filter, PIN_CATEGORY_STILL);
    ASSERT_EQ(still2->Run(stills.Callback()), S_OK);
    EXPECT_EQ(o2.filter->SetMode(still2, VideoControlFlag_Trigger), E_STILL_SIZE_NOT_STREAMED);
    still2->Stop();
    still2->Release();

    // With still method 1 a still is a frame of the stream, and every video size is a still size.
    profile.StillMethod = 1;
    // The one still size in the descriptors remains 3200x2112, but method 1 does not depend on it,
    // and the still pin is there all the same.
    FakeRig methodOne(profile, SimOptions{});
    Opened one(methodOne);
    EXPECT_EQ(one.filter->GetPinCount(), 2);
}

TEST(V4l2Stream, AFrozenPreviewIsRestartedOnceThenEndsWithAnEmptySample)
{
    FakeRig rig;
    Opened o(rig);
    o.filter->SetPreviewWatchdog(100ms);
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    Collector preview;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    ASSERT_TRUE(preview.WaitFor(1));

    // Frames stop; a restart brings them back.
    rig.system.Faults(rig.camera).Stall = true;
    // Waits up to a second (200 times 5 ms) for a watchdog set to 100 ms.
    for (int i = 0; i < 200 && o.filter->PreviewRestarts() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(o.filter->PreviewRestarts(), 1);
    rig.system.Faults(rig.camera).Stall = false;
    // Counts from here, so that two frames from after the restart are needed and earlier ones
    // cannot satisfy the wait.
    const std::size_t seen = preview.Count();
    ASSERT_TRUE(preview.WaitFor(seen + 2));
    // A restart that works stays invisible to the callback: no empty sample may have been
    // delivered on the way.
    for (const auto& frame : preview.Frames())
        EXPECT_FALSE(frame.empty());

    // Frames stop for good: one restart, then the preview ends and says so.
    rig.system.Faults(rig.camera).Stall = true;
    std::vector<BYTE> last;
    for (int i = 0; i < 400; ++i) {
        // Frames have arrived by now, so back() has an element to look at. The loop allows two
        // seconds for the restart and for the second expiry that ends the preview.
        const auto frames = preview.Frames();
        if (frames.back().empty())
            break;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(preview.Frames().back().empty());
    // The counter adds up over both freezes: one restart from the first and one from this. Frames
    // in between gave the preview a new attempt.
    EXPECT_EQ(o.filter->PreviewRestarts(), 2);
    const std::size_t ended = preview.Count();
    // Three watchdog periods, enough for a further restart or a late sample to show.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(preview.Count(), ended);  // nothing after the end, no more restarts
    EXPECT_EQ(o.filter->PreviewRestarts(), 2);
    // A silent camera is not a missing one. Were it marked as vanished, the Run below would be
    // refused.
    EXPECT_FALSE(o.filter->Vanished());
    capture->Stop();
    // The preview can be started again.
    rig.system.Faults(rig.camera).Stall = false;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    EXPECT_TRUE(preview.WaitFor(ended + 1));
    capture->Stop();
    capture->Release();
}

TEST(V4l2Stream, EinvalFromDqbufWhileStreamingIsTheDeviceGone)
{
    FakeRig rig;
    Opened o(rig);
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    Collector preview;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    ASSERT_TRUE(preview.WaitFor(1));
    rig.system.Faults(rig.camera).DqbufErrno = EINVAL;
    for (int i = 0; i < 500 && !o.filter->Vanished(); ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(o.filter->Vanished());
    // The pin has not been stopped yet; the vanished state alone decides the answer.
    EXPECT_EQ(capture->Run(preview.Callback()), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
    capture->Stop();
    capture->Release();
}

TEST(V4l2Stream, TheFrameIntervalOfTheMediaTypeIsSet)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    // Widens the range of all formats, so that 666666 can be chosen later. In units of 100 ns,
    // 333333 is about 33.3 ms and 666666 about 66.7 ms a frame.
    for (V4l2Format& f : profile.Formats)
        f.MaxFrameInterval = 666666;  // 30 and 15 frames a second
    FakeRig rig(profile, SimOptions{});
    Opened o(rig);
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    Collector preview;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    ASSERT_TRUE(preview.WaitFor(1));
    // With no interval asked for, the shortest one is used.
    EXPECT_EQ(rig.system.FrameInterval(rig.camera), 333333);
    capture->Stop();

    auto* config = QueryInterfaceAs<IAMStreamConfig>(capture, IID_IAMStreamConfig);
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    // Changes just the interval in the caller's own copy of the media type. SetFormat hands it
    // back while the pin is stopped, and the next Run passes it to the driver. The copy then has
    // to be freed with DeleteMediaType.
    reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = 666666;
    ASSERT_EQ(config->SetFormat(mt), S_OK);
    DeleteMediaType(mt);
    config->Release();
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    ASSERT_TRUE(preview.WaitFor(2));
    EXPECT_EQ(rig.system.FrameInterval(rig.camera), 666666);
    const auto log = rig.system.CallLog();
    // The driver takes the interval as a fraction of a second, so the 100 ns count goes over
    // 10000000 unchanged.
    EXPECT_NE(std::find(log.begin(), log.end(), "S_PARM 666666/10000000"), log.end());
    capture->Stop();
    capture->Release();
}

TEST(V4l2Errors, EveryErrnoTheDriverGivesHasItsName)
{
    const std::pair<int, const char*> names[] = {{ENOSPC, "ENOSPC"},   {ETIMEDOUT, "ETIMEDOUT"}, {EPROTO, "EPROTO"},
                                                 {EREMOTE, "EREMOTE"}, {ENODEV, "ENODEV"},       {EPIPE, "EPIPE"},
                                                 {ENOTTY, "ENOTTY"}};
    for (const auto& [error, name] : names)
        EXPECT_STREQ(ErrnoName(error), name);
}

TEST(V4l2ExtensionUnit, ChecksLengthAndSupportOnceAndMapsRefusals)
{
    struct Case {
        const char* name;
        // What the unit reports: the length of its control, its info bits (3 allows get and set, 1
        // get alone) and whether the descriptor declares the control at all.
        int length, info, controls;
        std::vector<std::pair<int, GUID>> units;
        HRESULT set, get;
    } cases[] = {
        {"scanner", 4, 3, 1, {{4, PROPSETID_ASIC_XU}}, S_OK, S_OK},
        {"other length", 2, 3, 1, {{4, PROPSETID_ASIC_XU}}, E_INVALIDARG, E_INVALIDARG},
        {"get only", 4, 1, 1, {{4, PROPSETID_ASIC_XU}}, HRESULT_ERROR_NOT_SUPPORTED, S_OK},
        {"no unit", 4, 3, 1, {}, HRESULT_ERROR_SET_NOT_FOUND, HRESULT_ERROR_SET_NOT_FOUND},
        // The driver made no control: nothing is asked of it.
        {"bmControls clear", 4, 3, 0, {{4, PROPSETID_ASIC_XU}}, HRESULT_ERROR_NOT_FOUND, HRESULT_ERROR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
        profile.XuLength = c.length;
        profile.XuInfo = c.info;
        profile.XuControls = c.controls;
        profile.ExtensionUnits = c.units;
        FakeRig rig(profile, SimOptions{});
        Opened o(rig);
        ASSERT_NE(o.filter, nullptr);
        BYTE data[4] = {0xC5, 0x09, 0x00, 0xFF};
        EXPECT_EQ(RawXu(o.filter, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY, 1, data, 4), c.set);
        EXPECT_EQ(RawXu(o.filter, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 1, data, 4), c.get);
        const auto log = rig.system.CallLog();
        // The set and the get together may ask for the length once at most, so the answer has to
        // be kept between them. With controls at 0 the bound becomes 0 and the unit must not be
        // asked.
        EXPECT_LE(std::count(log.begin(), log.end(), "XU GET_LEN"), c.controls);
    }
    FakeRig rig;
    Opened o(rig);
    BYTE data[4] = {};
    // A known set with an unknown id gives NOT_FOUND, while the unknown set below gives
    // SET_NOT_FOUND. Callers can tell the two apart.
    EXPECT_EQ(RawXu(o.filter, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 2, data, 4), HRESULT_ERROR_NOT_FOUND);
    KSP_NODE node = MakeAsicNodeRequest(KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 1);
    node.Property.Set = PROPSETID_ASIC_REG_1;
    EXPECT_EQ(o.filter->KsProperty(&node.Property, sizeof(node), data, 4, nullptr), HRESULT_ERROR_SET_NOT_FOUND);
    EXPECT_EQ(QueryInterfaceAs<IKsPropertySet>(static_cast<IBaseFilter*>(o.filter), IID_IKsPropertySet), nullptr);
}

TEST(V4l2ExtensionUnit, DoubledUnitUsesTheFirstAndStallsMapToAFailure)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    profile.ExtensionUnits = {{6, PROPSETID_ASIC_XU}, {9, PROPSETID_ASIC_XU}};
    FakeRig rig(profile, SimOptions{});
    Opened o(rig);
    EXPECT_EQ(o.filter->ExtensionUnitId(), 6);
    BYTE value = 0;
    EXPECT_EQ(XuRead(o.filter, 0x09C5, &value), S_OK);
    // Four different driver errors come out as one general failure. None of them means the camera
    // is gone, which the check after the loop confirms.
    for (int e : {EPIPE, EILSEQ, ERANGE, EBUSY}) {
        rig.system.Faults(rig.camera).XuErrno = e;
        BYTE data[4] = {};
        EXPECT_EQ(RawXu(o.filter, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 1, data, 4), HRESULT_ERROR_GEN_FAILURE);
    }
    EXPECT_FALSE(o.filter->Vanished());
}

TEST(V4l2ExtensionUnit, ASlowUnitIsWaitedForWhileThePreviewGoesOnAndATooSlowOneFails)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    profile.XuDelayMs = 150;
    FakeRig rig(profile, SimOptions{}, 5ms);
    // Far above the 150 ms the unit needs, so both requests of the read can finish.
    rig.system.SetControlTimeout(2000ms);
    Opened o(rig);
    ASSERT_TRUE(SelectCaptureFormat(o.filter));
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    Collector preview;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    ASSERT_TRUE(preview.WaitFor(1));
    const std::size_t before = preview.Count();
    BYTE value = 0x77;
    EXPECT_EQ(XuRead(o.filter, 0x09C5, &value), S_OK);  // two requests of 150 ms each
    // The start value 0x77 shows that the read really wrote its result.
    EXPECT_EQ(value, 0);
    // The read blocks its caller for about 300 ms, so frames counted in that time prove the
    // capture side does not wait for it.
    EXPECT_GT(preview.Count(), before) << "the preview stood still while the unit answered";
    // Slower than the driver waits: the read fails, the value stays, the camera is still there.
    rig.system.SetControlTimeout(50ms);
    value = 0x77;
    EXPECT_EQ(XuRead(o.filter, 0x09C5, &value), E_FAIL);
    EXPECT_EQ(value, 0x77);
    EXPECT_FALSE(o.filter->Vanished());
    capture->Stop();
    capture->Release();
}

TEST(V4l2Stream, FramesWithThePayloadErrorBitNeverReachTheCallback)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    profile.ErrorEvery = 2;
    FakeRig rig(profile, SimOptions{}, 2ms);
    Opened o(rig);
    ASSERT_TRUE(SelectCaptureFormat(o.filter));
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    Collector preview;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    // Every second frame is flagged, so six delivered ones mean that several flagged ones were met
    // and passed over.
    ASSERT_TRUE(preview.WaitFor(6));
    capture->Stop();
    // The driver hands flagged frames on (their data spoilt); the filter re-queues them.
    for (const auto& frame : preview.Frames()) {
        // Stops the test on a shorter frame, since the next line reads two bytes. FF D8 is how a
        // JPEG begins.
        ASSERT_GE(frame.size(), 2u);
        EXPECT_TRUE(frame[0] == 0xFF && frame[1] == 0xD8) << "a flagged frame was delivered";
    }
    capture->Release();
}

TEST(V4l2Faults, RefusedOpensSayWhy)
{
    struct Case {
        int error;
        HRESULT expected;
    } cases[] = {{EBUSY, HRESULT_ERROR_BUSY}, {EACCES, E_ACCESSDENIED}, {ENODEV, HRESULT_ERROR_DEVICE_NOT_CONNECTED}};
    for (const Case& c : cases) {
        FakeRig rig;
        // Has to be set before Opened is built, because its constructor does the open.
        rig.system.Faults(rig.camera).OpenErrno = c.error;
        Opened o(rig);
        EXPECT_EQ(o.filter, nullptr);
        EXPECT_EQ(o.hr, c.expected) << c.error;
    }
    // Another program streams the camera: its format cannot be claimed.
    FakeRig rig;
    Opened first(rig);
    ASSERT_NE(first.filter, nullptr);
    // The first filter has merely been opened and runs no pin, so the open itself must claim the
    // camera. The first has to stay in scope for this to be refused.
    Opened second(rig);
    EXPECT_EQ(second.filter, nullptr);
    EXPECT_EQ(second.hr, HRESULT_ERROR_BUSY);
}

TEST(V4l2Faults, InterruptedCallsAreRetried)
{
    FakeRig rig;
    // Armed before the open so that the open's own calls are interrupted. It is armed again for
    // the register read and for the start of the preview, which covers three separate paths.
    rig.system.Faults(rig.camera).Eintr = 3;
    Opened o(rig);
    ASSERT_NE(o.filter, nullptr);
    rig.system.Faults(rig.camera).Eintr = 2;
    BYTE value = 0xEE;
    EXPECT_EQ(XuRead(o.filter, 0x09C5, &value), S_OK);
    EXPECT_EQ(value, 0);
    rig.system.Faults(rig.camera).Eintr = 5;
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    Collector preview;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    EXPECT_TRUE(preview.WaitFor(2));
    capture->Stop();
    capture->Release();
}

TEST(V4l2Faults, APreviewTheDeviceRefusesFailsToRun)
{
    FakeRig rig;
    Opened o(rig);
    rig.system.Faults(rig.camera).SFmtErrno = EBUSY;
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    Collector preview;
    EXPECT_EQ(capture->Run(preview.Callback()), HRESULT_ERROR_BUSY);
    // The same pin is used again without reopening the filter: a failed Run must leave it stopped
    // and ready for another.
    rig.system.Faults(rig.camera).SFmtErrno = 0;
    EXPECT_EQ(capture->Run(preview.Callback()), S_OK);
    EXPECT_TRUE(preview.WaitFor(1));
    capture->Stop();
    capture->Release();
}
