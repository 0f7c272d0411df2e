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

struct Opened {
    explicit Opened(FakeRig& rig) : filter(rig.Open(&hr)) {}
    ~Opened()
    {
        if (filter != nullptr)
            filter->Release();
    }
    HRESULT hr = E_FAIL;
    V4l2SourceFilter* filter;
};

HRESULT XuRead(IBaseFilter* filter, WORD address, BYTE* value)
{
    IBaseFilter* source = filter;
    return ReadFromASIC(&source, address, value) ? S_OK : E_FAIL;
}

HRESULT RawXu(IKsControl* control, ULONG flags, ULONG id, BYTE* data, ULONG length)
{
    KSP_NODE node = MakeAsicNodeRequest(flags, 1);
    node.Property.Id = id;
    ULONG returned = 0;
    return control->KsProperty(&node.Property, sizeof(node), data, length, &returned);
}

}  // namespace

TEST(V4l2Still, SwitchesToTheStillFormatAndBackInThisExactSequence)
{
    FakeRig rig;
    Opened o(rig);
    ASSERT_NE(o.filter, nullptr);
    ASSERT_TRUE(SelectCaptureFormat(o.filter));
    ASSERT_TRUE(SelectStillFormat(o.filter));
    ASSERT_EQ(o.filter->SetStillFrames(2, 0), S_OK);
    IPin* capture = PinOf(o.filter, PIN_CATEGORY_CAPTURE);
    IPin* still = PinOf(o.filter, PIN_CATEGORY_STILL);
    Collector preview, stills;
    ASSERT_EQ(capture->Run(preview.Callback()), S_OK);
    ASSERT_EQ(still->Run(stills.Callback()), S_OK);
    ASSERT_TRUE(preview.WaitFor(1));
    rig.system.ClearCallLog();
    ASSERT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), S_OK);
    EXPECT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), VFW_E_WRONG_STATE);  // one at a time
    ASSERT_TRUE(stills.WaitFor(2));
    const size_t before = preview.Count();
    ASSERT_TRUE(preview.WaitFor(before + 1));  // the preview resumed
    capture->Stop();
    still->Stop();

    // The log up to the preview's first frame after the still, with the preview's own frames
    // before the switch left out.
    std::vector<std::string> log = rig.system.CallLog();
    auto first = std::find(log.begin(), log.end(), "STREAMOFF");
    ASSERT_NE(first, log.end());
    auto resumed = std::find(first, log.end(), "S_FMT MJPG 640x480");
    ASSERT_NE(resumed, log.end());
    auto afterResume = std::find(resumed, log.end(), "DQBUF");
    std::vector<std::string> sequence(first, afterResume);
    sequence.erase(std::remove(sequence.begin(), sequence.end(), "DQBUF-EAGAIN"), sequence.end());
    const std::vector<std::string> expected = {
        // The preview ends and gives its buffers back.
        "STREAMOFF", "MUNMAP", "MUNMAP", "MUNMAP", "MUNMAP", "REQBUFS 0",
        // The still format with frames + 1 buffers.
        "S_FMT YUYV 1600x1056", "REQBUFS 3",
        "QUERYBUF", "MMAP 0", "QUERYBUF", "MMAP 1", "QUERYBUF", "MMAP 2",
        "QBUF", "QBUF", "QBUF", "STREAMON",
        // Two frames, each queued again.
        "DQBUF", "QBUF", "DQBUF", "QBUF",
        // Back to the preview.
        "STREAMOFF", "MUNMAP", "MUNMAP", "MUNMAP", "REQBUFS 0",
        "S_FMT MJPG 640x480", "REQBUFS 4",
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

    rig.system.Faults(rig.camera).ErrorFrames = 2;
    ASSERT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), S_OK);
    ASSERT_TRUE(stills.WaitFor(1));
    EXPECT_EQ(o.filter->ErrorFrames(), 2);

    // A device that sends nothing: the watchdog ends the still, nothing is delivered, and the
    // next trigger is accepted.
    o.filter->SetStillWatchdog(100ms);
    rig.system.Faults(rig.camera).Stall = true;
    ASSERT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), S_OK);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), VFW_E_WRONG_STATE);
    HRESULT hr = VFW_E_WRONG_STATE;
    for (int i = 0; i < 100 && hr == VFW_E_WRONG_STATE; ++i) {
        std::this_thread::sleep_for(10ms);
        hr = o.filter->SetMode(still, VideoControlFlag_Trigger);
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(stills.Count(), 1u);
    rig.system.Faults(rig.camera).Stall = false;
    EXPECT_TRUE(stills.WaitFor(2));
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
    EXPECT_EQ(o.filter->SetMode(still, VideoControlFlag_Trigger), VFW_E_NOT_RUNNING);
    EXPECT_EQ(o.filter->SetMode(capture, VideoControlFlag_Trigger), E_INVALIDARG);
    LONG caps = 0;
    o.filter->GetCaps(still, &caps);
    EXPECT_EQ(caps, VideoControlFlag_Trigger);
    EXPECT_EQ(o.filter->SetStillFrames(0, 0), E_INVALIDARG);
    EXPECT_EQ(o.filter->SetStillFrames(9, 0), E_INVALIDARG);
    still->Release();
    capture->Release();
}

TEST(V4l2Still, NoStillPinWhenNoStillSizeCanBeStreamed)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    profile.StillSizes = {{MakeFourCC('Y', 'U', 'Y', '2'), 3200, 2112}};
    FakeRig rig(profile, SimOptions{});
    Opened o(rig);
    ASSERT_NE(o.filter, nullptr);
    EXPECT_EQ(o.filter->GetPinCount(), 1);
    IPin* still = nullptr;
    EXPECT_EQ(FindPin(o.filter, PIN_CATEGORY_STILL, 0, &still), VFW_E_NOT_FOUND);

    // With still method 1 every video size is a still size.
    profile.StillMethod = 1;
    FakeRig methodOne(profile, SimOptions{});
    Opened one(methodOne);
    EXPECT_EQ(one.filter->GetPinCount(), 2);
}

TEST(V4l2ExtensionUnit, ChecksLengthAndSupportOnceAndMapsRefusals)
{
    struct Case {
        const char* name;
        int length, info;
        std::vector<std::pair<int, GUID>> units;
        HRESULT set, get;
    } cases[] = {
        {"scanner", 4, 3, {{4, PROPSETID_ASIC_XU}}, S_OK, S_OK},
        {"other length", 2, 3, {{4, PROPSETID_ASIC_XU}}, E_INVALIDARG, E_INVALIDARG},
        {"get only", 4, 1, {{4, PROPSETID_ASIC_XU}}, HRESULT_ERROR_NOT_SUPPORTED, S_OK},
        {"no unit", 4, 3, {}, HRESULT_ERROR_SET_NOT_FOUND, HRESULT_ERROR_SET_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
        profile.XuLength = c.length;
        profile.XuInfo = c.info;
        profile.ExtensionUnits = c.units;
        FakeRig rig(profile, SimOptions{});
        Opened o(rig);
        ASSERT_NE(o.filter, nullptr);
        BYTE data[4] = {0xC5, 0x09, 0x00, 0xFF};
        EXPECT_EQ(RawXu(o.filter, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY, 1, data, 4), c.set);
        EXPECT_EQ(RawXu(o.filter, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 1, data, 4), c.get);
        const auto log = rig.system.CallLog();
        EXPECT_LE(std::count(log.begin(), log.end(), "XU GET_LEN"), 1);
    }
    FakeRig rig;
    Opened o(rig);
    BYTE data[4] = {};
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
    for (int e : {EPIPE, EILSEQ, ERANGE, EBUSY}) {
        rig.system.Faults(rig.camera).XuErrno = e;
        BYTE data[4] = {};
        EXPECT_EQ(RawXu(o.filter, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY, 1, data, 4), HRESULT_ERROR_GEN_FAILURE);
    }
    EXPECT_FALSE(o.filter->Vanished());
}

TEST(V4l2Faults, RefusedOpensSayWhy)
{
    struct Case {
        int error;
        HRESULT expected;
    } cases[] = {{EBUSY, HRESULT_ERROR_BUSY}, {EACCES, E_ACCESSDENIED}, {ENODEV, HRESULT_ERROR_DEVICE_NOT_CONNECTED}};
    for (const Case& c : cases) {
        FakeRig rig;
        rig.system.Faults(rig.camera).OpenErrno = c.error;
        Opened o(rig);
        EXPECT_EQ(o.filter, nullptr);
        EXPECT_EQ(o.hr, c.expected) << c.error;
    }
    // Another program streams the camera: its format cannot be claimed.
    FakeRig rig;
    Opened first(rig);
    ASSERT_NE(first.filter, nullptr);
    Opened second(rig);
    EXPECT_EQ(second.filter, nullptr);
    EXPECT_EQ(second.hr, HRESULT_ERROR_BUSY);
}

TEST(V4l2Faults, InterruptedCallsAreRetried)
{
    FakeRig rig;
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
    rig.system.Faults(rig.camera).SFmtErrno = 0;
    EXPECT_EQ(capture->Run(preview.Callback()), S_OK);
    EXPECT_TRUE(preview.WaitFor(1));
    capture->Stop();
    capture->Release();
}
