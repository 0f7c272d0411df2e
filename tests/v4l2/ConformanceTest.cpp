// One contract for capture sources, run on the simulated scanner as it is, on the same scanner
// seen through V4L2 (the fake UVC driver), on it seen over USB with still-only still sizes (the
// fake USB bus), and inside the kernel test's VM on the same scanner as a USB camera of the
// kernel's own uvcvideo (real system calls and udev; skipped elsewhere): discovery, the format
// lists and choices, register access on both routes, stills in every mode, brightness.
#include <linux/usb/video.h>

#include "KernelCamera.h"
#include "V4l2TestSupport.h"
#include "../usb/UsbTestSupport.h"
#include "capture/DeviceDiscovery.h"
#include "capture/FormatSelection.h"
#include "device/ReadWriteASIC.h"
#include "platform/ProductConfig.h"
#include "platform/sim/SimDeviceProvider.h"

using namespace v4l2_test;

namespace {

// The enumerators' values index the table in Name, so a new backend needs its name there at the
// same position as well as an entry in the Values list that instantiates the suite.
enum class Backend { Simulated, V4l2, Usb, Kernel };

// A scanner behind one backend. Both are the same device model, so their answers must agree;
// the simulated one has no vendor sets, as on a system with the class driver.
class Camera {
public:
    // Builds one backend's provider, makes it the registered one and borrows the simulated scanner
    // behind it. The registry is shared by the whole process, so two of these objects must not be
    // alive at once: the second would push out the first one's provider.
    Camera(Backend backend, SimOptions options) : backend(backend)
    {
        // The options came by value, so this changes this object's copy alone. A test that builds
        // a reference scanner from its own options has to switch the vendor sets off there again.
        options.VendorSets = false;
        if (backend == Backend::Simulated) {
            auto provider = std::make_shared<CSimDeviceProvider>(SimDeviceSet{options, {SimCameraKind::Scanner}, {}, 0, 0});
            simProvider = provider;
            scanner = provider->Scanner(0);
            registered = provider;
        } else if (backend == Backend::V4l2) {
            rig = std::make_unique<FakeRig>(options, 2ms);
            scanner = rig->system.Scanner(rig->camera);
            registered = rig->provider;
        } else if (backend == Backend::Usb) {
            usb = std::make_unique<usb_test::UsbRig>(options, 2ms);
            scanner = usb->system.Scanner(usb->camera);
            registered = usb->provider;
        } else {
            // The constructor waits for the capture node, so Plugged() already has its final
            // answer on the next line. The scanner pointer stays null on this branch.
            kernel = std::make_unique<KernelCamera>(options);
            EXPECT_TRUE(kernel->Plugged()) << "the kernel's camera did not appear";
            registered = kernel->provider;
        }
        // Clearing first makes this backend's camera the one at index 0, which Filter and the
        // discovery test ask for.
        ClearVideoDeviceProviders();
        RegisterVideoDeviceProvider(registered);
    }
    ~Camera()
    {
        // The filter goes first, while the provider and the rig it was bound from still exist; the
        // members are destroyed after this body has run.
        SafeRelease(filter);
        ClearVideoDeviceProviders();
    }

    // Binds the first listed device on the first call and hands out the same pointer afterwards.
    // The reference stays with this object, so callers must not release it. When no device is
    // found or binding gives nothing, the result is null and the next call tries again.
    IBaseFilter* Filter()
    {
        if (filter == nullptr) {
            IMoniker* moniker = nullptr;
            if (GetVideoInputDevice(0, &moniker)) {
                moniker->BindToObject(&filter);
                moniker->Release();
            }
        }
        return filter;
    }
    // The scanner itself; null when it runs in a process of its own (the kernel's camera).
    SimScanner* Scanner() { return scanner; }
    // The kernel's camera has no fault switch within this process, so a test must ask here before
    // calling StallExtensionUnit.
    bool CanStallExtensionUnit() const { return backend != Backend::Kernel; }
    // Turns the fault on or off in whichever device model is in use. It must not be called for the
    // kernel's camera: the last branch takes for granted that the USB rig exists.
    void StallExtensionUnit(bool on)
    {
        // The simulated source has separate switches for setting and getting; both must fail to
        // match the other two backends, where one switch covers the unit.
        if (backend == Backend::Simulated) {
            scanner->Faults().XuSetFails = on;
            scanner->Faults().XuGetFails = on;
        } else if (rig) {
            // EPIPE is the error Linux reports for a stalled control transfer; 0 lets requests
            // through again.
            rig->system.Faults(rig->camera).XuErrno = on ? EPIPE : 0;
        } else {
            usb->system.Faults(usb->camera).XuStall = on;
        }
    }
    // Null for every backend but the V4L2 one, so checks of the request log run on that backend
    // alone.
    FakeUvcSystem* Fake() { return rig ? &rig->system : nullptr; }

private:
    Backend backend;
    std::shared_ptr<CSimDeviceProvider> simProvider;
    std::unique_ptr<FakeRig> rig;
    std::unique_ptr<usb_test::UsbRig> usb;
    std::unique_ptr<KernelCamera> kernel;
    // Borrowed from the backend that was built, which must outlive each use of it.
    SimScanner* scanner = nullptr;
    std::shared_ptr<IVideoDeviceProvider> registered;
    // Owned: taken by Filter and released in the destructor.
    IBaseFilter* filter = nullptr;
};

// Supplies the suffix of each test's name, so a failure shows its backend: Backend::Usb has the
// value 2 and gives "Usb". GoogleTest needs these names to be unique.
std::string Name(const testing::TestParamInfo<Backend>& info)
{
    static const char* const names[] = {"Simulated", "V4l2", "Usb", "Kernel"};
    return names[static_cast<int>(info.param)];
}

class CaptureSourceContract : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no child process is started where
        // the kernel's camera cannot be had.
        if (GetParam() == Backend::Kernel)
            if (const std::string why = KernelCamera::Unavailable(); !why.empty())
                GTEST_SKIP() << why;
    }
};

// Casts each wide character to a char, which is enough for the plain ASCII texts compared here,
// such as "1280 x 1024".
std::vector<std::string> Narrow(const StringList& list)
{
    std::vector<std::string> out;
    for (const std::wstring& s : list)
        out.emplace_back(s.begin(), s.end());
    return out;
}

// Returns the width and height of the pin's current media type and hands the subtype out through
// the pointer.
std::pair<int, int> FormatOf(IPin* pin, GUID* subtype)
{
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(pin->ConnectionMediaType(&mt), S_OK);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    const std::pair<int, int> size{vih->bmiHeader.biWidth, vih->bmiHeader.biHeight};
    *subtype = mt.subtype;
    // The header pointer leads into the block freed here, so the size had to be copied out before.
    FreeMediaType(mt);
    return size;
}

}  // namespace

TEST_P(CaptureSourceContract, DiscoveryFindsTheScannerByItsIds)
{
    // Constructing the camera is what registers the device; the lookups below go through the
    // registry and not through this object.
    Camera camera(GetParam(), SimOptions{});
    IMoniker* moniker = nullptr;
    ASSERT_TRUE(GetVideoInputDevice(0, &moniker));
    std::string vid, pid;
    ASSERT_TRUE(ParseVidPid(GetDeviceDisplayName(moniker), &vid, &pid));
    EXPECT_TRUE(MatchDevice(moniker, ScannerVendorIdText, SecondModelProductIdText));
    moniker->Release();
    // One scanner is plugged in, so the second index must be refused. The moniker from index 0 was
    // released first because the same variable is passed again.
    EXPECT_FALSE(GetVideoInputDevice(1, &moniker));
    EXPECT_NE(camera.Filter(), nullptr);
}

TEST_P(CaptureSourceContract, FormatListsAndChoicesPerMode)
{
    // The full still size expected for each mode; the smaller 640 x 480 is common to all three and
    // is added where the list is compared.
    struct Case {
        int mode;
        std::pair<int, int> still;
    } cases[] = {{0, {1600, 1056}}, {1, {1184, 1576}}, {2, {1600, 1200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SimOptions options;
        options.Model = c.mode == 0 ? SimModel::SecondModel : SimModel::FirstModel;  // a model with that mode
        options.Mode = c.mode;
        // The mode is fixed when the scanner is made, so each turn builds a camera of its own, and
        // the previous one has left the registry by then.
        Camera camera(GetParam(), options);
        IBaseFilter* source = camera.Filter();
        ASSERT_NE(source, nullptr);

        StringList subtypes, sizes;
        ASSERT_TRUE(ListSubtypes(PIN_CATEGORY_CAPTURE, source, subtypes));
        ASSERT_FALSE(subtypes.empty());
        EXPECT_EQ(Narrow(subtypes)[0], "MJPG");
        ASSERT_TRUE(ListFrameSizes(PIN_CATEGORY_CAPTURE, source, L"MJPG", sizes));
        const std::vector<std::string> expected = {"1280 x 1024", "640 x 480", "320 x 240"};
        // Through V4L2 the still sizes are video sizes too, so they may follow.
        const std::vector<std::string> got = Narrow(sizes);
        // The next line reads three entries from the start, so a shorter list has to end the test
        // here.
        ASSERT_GE(got.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3), expected);

        // Both choices are made before any size is read back. The capture choice is expected to be
        // 640 x 480 although 1280 x 1024 heads the list, while the still choice is expected to be
        // the mode's full size.
        ASSERT_TRUE(SelectCaptureFormat(source));
        ASSERT_TRUE(SelectStillFormat(source));
        IPin* capture = PinOf(source, PIN_CATEGORY_CAPTURE);
        IPin* still = PinOf(source, PIN_CATEGORY_STILL);
        ASSERT_NE(still, nullptr);
        GUID subtype{};
        EXPECT_EQ(FormatOf(capture, &subtype), std::make_pair(640, 480));
        EXPECT_EQ(subtype, MEDIASUBTYPE_MJPG);
        EXPECT_EQ(FormatOf(still, &subtype), c.still);
        EXPECT_EQ(subtype, MEDIASUBTYPE_YUY2);
        StringList stillSizes;
        ASSERT_TRUE(ListFrameSizes(PIN_CATEGORY_STILL, source, L"YUY2", stillSizes));
        // The still list must match in full, unlike the capture list: for mode 1 it is "640 x 480"
        // followed by "1184 x 1576".
        EXPECT_EQ(Narrow(stillSizes), (std::vector<std::string>{"640 x 480", std::to_string(c.still.first) + " x " +
                                                                                 std::to_string(c.still.second)}));
        capture->Release();
        still->Release();
    }
}

TEST_P(CaptureSourceContract, RegisterAccessOverTheExtensionUnit)
{
    Camera camera(GetParam(), SimOptions{});
    IBaseFilter* source = camera.Filter();
    ASSERT_NE(source, nullptr);
    // The callee takes the address of a filter pointer. It gets that of the local copy, so the
    // pointer the camera owns is out of its reach.
    ASSERT_TRUE(WriteToASIC(0x1234, 0x5A, &source));
    if (SimScanner* scanner = camera.Scanner()) {
        // Looking into the scanner's registers avoids the read route, so a write and a read that
        // were wrong in the same way could not hide each other.
        EXPECT_EQ(scanner->Registers().Read(0x1234), 0x5A);
    } else {
        BYTE written = 0;  // the scanner is out of reach: read it back
        ASSERT_TRUE(ReadFromASIC(&source, 0x1234, &written));
        EXPECT_EQ(written, 0x5A);
    }
    // Seeded with a value other than the expected 0, so a read that reports success without
    // storing anything is caught.
    BYTE mode = 0xEE;
    ASSERT_TRUE(ReadFromASIC(&source, 0x09C5, &mode));
    EXPECT_EQ(mode, 0);  // the second model's raw mode 0
    // The holder poll's routine: no vendor sets, so the extension unit answers.
    DWORD holder = 0xFFFFFF00u;
    // The seed has its upper 24 bits set and the checks below mask them off, so only the low byte
    // is judged.
    EXPECT_TRUE(ReadAsicByte(HolderStatusRegister, &holder, source));
    if (SimScanner* scanner = camera.Scanner()) {
        EXPECT_EQ(holder & 0xFF, scanner->Registers().Read(HolderStatusRegister));
    } else {
        EXPECT_EQ(holder & 1, 0u);  // the holder is in
    }

    if (FakeUvcSystem* fake = camera.Fake()) {
        // The bytes on the wire: the write, then the read's set step and get step.
        const auto log = fake->XuLog();
        // The holder read above may add entries of its own, hence at least three. The first three
        // belong to the write and the first read, in the order the test made them.
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[0].first, UVC_SET_CUR);
        // The address goes low byte first, so 0x1234 becomes 34 12, then comes the data byte 5A,
        // and the last byte is 00 for a write.
        EXPECT_EQ(log[0].second, (std::vector<BYTE>{0x34, 0x12, 0x5A, 0x00}));
        EXPECT_EQ(log[1].first, UVC_SET_CUR);
        // A read first sends its address, 0x09C5 as C5 09, with FF as the last byte; the value is
        // then fetched by the GET_CUR that follows.
        EXPECT_EQ(log[1].second, (std::vector<BYTE>{0xC5, 0x09, 0x00, 0xFF}));
        EXPECT_EQ(log[2].first, UVC_GET_CUR);
    }
}

TEST_P(CaptureSourceContract, AStalledExtensionUnitFallsBackToTheAbsentVendorSets)
{
    Camera camera(GetParam(), SimOptions{});
    if (!camera.CanStallExtensionUnit())
        GTEST_SKIP() << "the kernel's camera has no switchable faults";
    IBaseFilter* source = camera.Filter();
    ASSERT_NE(source, nullptr);
    // The fault is set after the filter was bound, so what fails below is register access and not
    // discovery.
    camera.StallExtensionUnit(true);
    BYTE value = 0x77;
    EXPECT_FALSE(ReadFromASIC(&source, 0x09C5, &value));
    EXPECT_EQ(value, 0x77);
    EXPECT_FALSE(WriteToASIC(0x1234, 1, &source));
    // Vendor latch fails (no sets), both extension-unit nodes fail: nothing read, value untouched.
    DWORD holder = 0xABCDEF01u;
    EXPECT_FALSE(ReadAsicByte(HolderStatusRegister, &holder, source));
    EXPECT_EQ(holder, 0xABCDEF01u);
    camera.StallExtensionUnit(false);
    // The same filter is used again, which shows that a failed access does not put the route out
    // of use for good.
    EXPECT_TRUE(ReadFromASIC(&source, 0x09C5, &value));
}

TEST_P(CaptureSourceContract, StillFramesOfEveryMode)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        SimOptions options;
        options.Model = mode == 0 ? SimModel::SecondModel : SimModel::FirstModel;  // a model with that mode
        options.Mode = mode;
        Camera camera(GetParam(), options);
        IBaseFilter* source = camera.Filter();
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(SelectStillFormat(source));
        // Mode 0 makes two frames for one picture, the other modes one. The count is used both for
        // the setting and for the wait.
        const size_t frames = mode == 0 ? 2 : 1;
        // The interface is optional: a source that does not offer it skips this step.
        if (auto* settings = QueryInterfaceAs<IStillCaptureSettings>(source, IID_IStillCaptureSettings)) {
            EXPECT_EQ(settings->SetStillFrames(static_cast<LONG>(frames), 0), S_OK);
            settings->Release();
        }
        IPin* still = PinOf(source, PIN_CATEGORY_STILL);
        GUID subtype{};
        const auto [w, h] = FormatOf(still, &subtype);
        Collector collector;
        // The callback has to be in place before the trigger, or the first frame could arrive with
        // nobody to take it.
        ASSERT_EQ(still->Run(collector.Callback()), S_OK);
        auto* control = QueryInterfaceAs<IAMVideoControl>(source, IID_IAMVideoControl);
        ASSERT_EQ(control->SetMode(still, VideoControlFlag_Trigger), S_OK);
        ASSERT_TRUE(collector.WaitFor(frames));
        still->Stop();

        // The frames are exactly those the scanner makes for one picture, in order.
        SimOptions reference = options;
        // The camera switched the vendor sets off in its own copy of the options, so the reference
        // scanner needs the same change to be the same device.
        reference.VendorSets = false;
        SimScanner* expected = SimScanner::Create(reference);
        const auto want = expected->StillFrames(subtype, w, h);
        expected->Release();
        const auto got = collector.Frames();
        // Equal counts also rule out a surplus frame, which the wait above would let pass, and
        // keep the indexing below within both lists.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(got[i] == want[i]) << "frame " << i;
        // YUY2 takes two bytes per pixel, so a 1600 x 1056 frame has 3,379,200 bytes.
        EXPECT_EQ(got[0].size(), static_cast<size_t>(w) * h * 2);
        control->Release();
        still->Release();
    }
}

TEST_P(CaptureSourceContract, PreviewDeliversFramesAndStops)
{
    Camera camera(GetParam(), SimOptions{});
    IBaseFilter* source = camera.Filter();
    ASSERT_TRUE(SelectCaptureFormat(source));
    IPin* capture = PinOf(source, PIN_CATEGORY_CAPTURE);
    Collector collector;
    ASSERT_EQ(capture->Run(collector.Callback()), S_OK);
    // A second Run on a running pin must be refused and must leave the first one delivering, as
    // the wait below relies on.
    EXPECT_EQ(capture->Run(collector.Callback()), VFW_E_WRONG_STATE);
    ASSERT_TRUE(collector.WaitFor(2));
    EXPECT_EQ(capture->Stop(), S_OK);
    // Counted once Stop has returned. The comparison at the end fails if a callback still arrives
    // while the frame is being examined.
    const size_t stopped = collector.Count();
    const auto frame = collector.Frames().front();
    EXPECT_EQ(frame[0], 0xFF);  // a JPEG
    EXPECT_EQ(frame[1], 0xD8);
    EXPECT_EQ(collector.Count(), stopped);
    capture->Release();
}

TEST_P(CaptureSourceContract, BrightnessIsManualAndKeepsItsValue)
{
    Camera camera(GetParam(), SimOptions{});
    auto* amp = QueryInterfaceAs<IAMVideoProcAmp>(camera.Filter(), IID_IAMVideoProcAmp);
    ASSERT_NE(amp, nullptr);
    LONG min, max, step, def, caps;
    ASSERT_EQ(amp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), S_OK);
    EXPECT_EQ(min, -64);
    EXPECT_EQ(max, 64);
    // The capabilities are a set of bits, so manual control is tested as one of them; the flags
    // read back later must equal it exactly.
    EXPECT_TRUE(caps & VideoProcAmp_Flags_Manual);
    ASSERT_EQ(amp->Set(VideoProcAmp_Brightness, 20, VideoProcAmp_Flags_Manual), S_OK);
    LONG value = 0, flags = 0;
    ASSERT_EQ(amp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
    // 65 is one above the maximum. It must be refused rather than cut to 64, and the value set
    // before must survive, as the second Get shows.
    EXPECT_TRUE(FAILED(amp->Set(VideoProcAmp_Brightness, 65, VideoProcAmp_Flags_Manual)));
    EXPECT_EQ(amp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 20);
    amp->Release();
}

// Each test of the suite runs once per listed backend, with Name supplying the last part of its
// name.
INSTANTIATE_TEST_SUITE_P(Backends, CaptureSourceContract,
                         testing::Values(Backend::Simulated, Backend::V4l2, Backend::Usb, Backend::Kernel), Name);
