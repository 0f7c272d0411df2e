// What the backend makes of cameras that present themselves differently: a table of camera
// profiles, each with the behaviour it must produce. Every case runs on the fake driver, and
// inside the kernel test's VM also on the kernel's own uvcvideo with the same profile (skipped
// elsewhere), so the fake is held to what the kernel does.
#include <linux/videodev2.h>

#include <functional>
#include <sstream>

#include "KernelCamera.h"
#include "V4l2TestSupport.h"
#include "capture/FormatSelection.h"
#include "device/ReadWriteASIC.h"

using namespace v4l2_test;

namespace {

// What the backend shows of a camera, as text that a failure prints readably.
struct View {
    std::string FriendlyName;
    std::vector<std::string> Capture;  // "MJPG 1280x1024", in the pin's order
    std::vector<std::string> Still;    // empty: no still pin
    // Starts as a failure, so a camera that could not be opened never looks like one whose
    // register request succeeded.
    HRESULT Register = E_FAIL;         // a register read over the extension unit
    bool Preview = false;              // the chosen preview format delivers frames
    std::string StillResult;           // "NxM bytes" of a still, or the trigger's refusal
};

// Lets a failed expectation print the whole view through SCOPED_TRACE. The stream is set back to
// decimal after the register, since std::hex would otherwise stay in force for whatever the caller
// prints next.
std::ostream& operator<<(std::ostream& out, const View& v)
{
    auto list = [&](const std::vector<std::string>& l) {
        for (const std::string& s : l)
            out << " [" << s << "]";
    };
    out << "name " << v.FriendlyName << "\n  capture";
    list(v.Capture);
    out << "\n  still";
    list(v.Still);
    out << "\n  register 0x" << std::hex << static_cast<unsigned long>(v.Register) << std::dec << ", preview "
        << v.Preview << ", still " << v.StillResult;
    return out;
}

// Lists the formats in the order the pin gives them and keeps duplicates, so a test can check
// both. The first field of the subtype GUID holds the FOURCC, and the format block is read as a
// VIDEOINFOHEADER.
std::vector<std::string> Caps(IPin* pin)
{
    std::vector<std::string> caps;
    ForEachStreamCap(pin, [&](int, const AM_MEDIA_TYPE& mt) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        caps.push_back(FourccText(mt.subtype.Data1) + " " + std::to_string(vih->bmiHeader.biWidth) + "x" +
                       std::to_string(vih->bmiHeader.biHeight));
    });
    return caps;
}

// Takes the camera through one full use: list both pins, send a register request, run the preview,
// then trigger a still while the preview is on. Failures become values in the View instead of
// assertions, so a case can expect a refusal. The name is the caller's and is only copied.
View Look(IVideoDeviceProvider& provider, const std::string& friendlyName)
{
    View v;
    v.FriendlyName = friendlyName;
    const auto devices = provider.Devices();
    IBaseFilter* filter = nullptr;
    // Exactly one device is accepted. The size is tested first, so an empty list is never indexed.
    if (devices.size() != 1 || devices[0].CreateFilter(&filter) != S_OK) {
        v.StillResult = "no device";
        return v;
    }
    IPin* capture = PinOf(filter, PIN_CATEGORY_CAPTURE);
    IPin* still = PinOf(filter, PIN_CATEGORY_STILL);
    v.Capture = Caps(capture);
    if (still != nullptr)
        v.Still = Caps(still);
    BYTE request[4] = {0xC5, 0x09, 0x00, 0xFF};
    KSP_NODE node = MakeAsicNodeRequest(KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY, 1);
    auto* ks = QueryInterfaceAs<IKsControl>(filter, IID_IKsControl);
    // Only the result code is kept; what the request leaves in the buffer is not looked at.
    v.Register = ks->KsProperty(&node.Property, sizeof node, request, 4, nullptr);
    ks->Release();

    // Both pins are stopped further down, before these collectors go out of scope.
    Collector preview, stills;
    // The format has to be chosen before the pin runs. If either step fails, Preview stays false
    // and the still is tried all the same.
    if (SelectCaptureFormat(filter) && capture->Run(preview.Callback()) == S_OK)
        v.Preview = preview.WaitFor(1, 15000ms);
    if (still == nullptr) {
        v.StillResult = "no still pin";
    } else if (!SelectStillFormat(filter)) {
        v.StillResult = "no still format";
    } else if (still->Run(stills.Callback()) == S_OK) {
        auto* control = QueryInterfaceAs<IAMVideoControl>(filter, IID_IAMVideoControl);
        // The trigger's own result is kept apart from a still that never arrives: a refusal is
        // written as its code, a timeout as "no still". Cases compare this text word for word.
        const HRESULT hr = control->SetMode(still, VideoControlFlag_Trigger);
        control->Release();
        std::ostringstream r;
        if (hr != S_OK)
            r << "refused 0x" << std::hex << static_cast<unsigned long>(hr);
        else if (!stills.WaitFor(1, 20000ms))
            r << "no still";
        else
            r << stills.Frames()[0].size() << " bytes";
        v.StillResult = r.str();
        still->Stop();
    }
    capture->Stop();
    capture->Release();
    if (still != nullptr)
        still->Release();
    filter->Release();
    return v;
}

V4l2Format Fmt(DWORD fourcc, int w, int h)
{
    V4l2Format f;
    f.PixelFormat = fourcc;
    f.Width = w;
    f.Height = h;
    return f;
}

// YUYV and YUY2 are two codes for the same pixel layout. The profile's streamed formats use the
// V4L2 code, while the still sizes and the pins' media types use YUY2, so the expected lists say
// YUY2 throughout.
constexpr DWORD kMjpg = V4L2_PIX_FMT_MJPEG, kYuyv = V4L2_PIX_FMT_YUYV;
const DWORD kYuy2 = MakeFourCC('Y', 'U', 'Y', '2');

// One row of the table: `change` edits the scanner's default profile and `expect` checks the
// resulting View. An ASSERT inside `expect` leaves only that lambda, not the test that called it.
struct Case {
    const char* name;
    std::function<void(FakeUvcProfile&)> change;
    std::function<void(const View&)> expect;
};

const std::vector<std::string> kScannerStills = {"YUY2 640x480", "YUY2 1600x1056"};
// YUY2 takes two bytes a pixel, so this reads "3379200 bytes". It must keep the wording Look()
// uses for a still.
const std::string kBigStill = std::to_string(1600 * 1056 * 2) + " bytes";

std::vector<Case> Cases()
{
    return {
        {"StillSizesStreamed", [](FakeUvcProfile&) {},
         [](const View& v) {
             EXPECT_EQ(v.Still, kScannerStills);
             EXPECT_EQ(v.Register, S_OK);
             EXPECT_TRUE(v.Preview);
             EXPECT_EQ(v.StillResult, kBigStill);
         }},
        {"StillSizesOnlyInTheStillDescriptor",
         [](FakeUvcProfile& p) {
             // Only 640x480 is streamed now, so neither of the still sizes below can be had from
             // the stream.
             p.Formats = {Fmt(kMjpg, 640, 480), Fmt(kYuyv, 640, 480)};
             p.StillSizes = {{kYuy2, 1600, 1056}, {kYuy2, 3200, 2112}};
         },
         [](const View& v) {
             EXPECT_TRUE(v.Preview);
             // Listed, but the driver cannot stream them: the still is refused, never taken
             // from the preview.
             EXPECT_EQ(v.Still, (std::vector<std::string>{"YUY2 1600x1056", "YUY2 3200x2112"}));
             std::ostringstream refused;
             // Formatted with the same cast and base as in Look(), because the two texts are
             // compared as strings.
             refused << "refused 0x" << std::hex << static_cast<unsigned long>(E_STILL_SIZE_NOT_STREAMED);
             EXPECT_EQ(v.StillResult, refused.str());
         }},
        {"StillMethod1", [](FakeUvcProfile& p) { p.StillMethod = 1; },
         [](const View& v) {
             // With method 1 the still pin offers just what the capture pin offers, yet the still
             // chosen must again be the large YUY2 one, as its byte count shows.
             EXPECT_EQ(v.Still, v.Capture);
             EXPECT_EQ(v.StillResult, kBigStill);
         }},
        {"StillMethod3", [](FakeUvcProfile& p) { p.StillMethod = 3; },
         [](const View& v) {
             EXPECT_EQ(v.Still, kScannerStills);
             EXPECT_EQ(v.StillResult, kBigStill);
         }},
        {"ExtensionUnitWithoutControls", [](FakeUvcProfile& p) { p.XuControls = 0; },
         [](const View& v) {
             // The missing controls fail the register request alone; the preview must not depend
             // on them.
             EXPECT_EQ(v.Register, HRESULT_ERROR_NOT_FOUND);
             EXPECT_TRUE(v.Preview);
         }},
        {"FunctionName", [](FakeUvcProfile& p) { p.FunctionName = "Video Function"; },
         [](const View& v) { EXPECT_EQ(v.FriendlyName, "Vistrel Film Scanner"); }},
        {"Yuy2BeforeMjpg",
         [](FakeUvcProfile& p) {
             // A stable partition moves the YUYV formats to the front and keeps the order within
             // each group. A plain partition could put 1600x1056 first and fail the check on the
             // front entry.
             std::stable_partition(p.Formats.begin(), p.Formats.end(),
                                   [](const V4l2Format& f) { return f.PixelFormat == kYuyv; });
         },
         [](const View& v) {
             // Has to be an ASSERT, since front() on an empty list is undefined.
             ASSERT_FALSE(v.Capture.empty());
             EXPECT_EQ(v.Capture.front(), "YUY2 640x480");
             EXPECT_TRUE(v.Preview);
             EXPECT_EQ(v.StillResult, kBigStill);
         }},
        {"DuplicateFourcc",
         [](FakeUvcProfile& p) {
             p.Formats = {Fmt(kMjpg, 1280, 1024), Fmt(kYuyv, 640, 480), Fmt(kYuyv, 1600, 1056), Fmt(kMjpg, 640, 480)};
         },
         [](const View& v) {
             // The driver lists MJPG twice but answers from the first description only: its
             // sizes once, the second description's out of reach.
             EXPECT_EQ(v.Capture, (std::vector<std::string>{"MJPG 1280x1024", "YUY2 640x480", "YUY2 1600x1056"}));
             EXPECT_TRUE(v.Preview);
         }},
        {"SlowExtensionUnit", [](FakeUvcProfile& p) { p.XuDelayMs = 1500; },
         [](const View& v) {
             // 1500 ms is within the driver's 5 s wait; on the fake the same case is 75 ms against
             // 250 ms.
             EXPECT_EQ(v.Register, S_OK);
             EXPECT_TRUE(v.Preview);
         }},
        {"ExtensionUnitSlowerThanTheDriverWaits", [](FakeUvcProfile& p) { p.XuDelayMs = 6000; },
         [](const View& v) {
             EXPECT_EQ(v.Register, HRESULT_ERROR_GEN_FAILURE);  // ETIMEDOUT after the driver's 5 s
             EXPECT_TRUE(v.Preview);
         }},
        {"ErrorPayloads", [](FakeUvcProfile& p) { p.ErrorEvery = 3; },
         [](const View& v) {
             EXPECT_TRUE(v.Preview);
             EXPECT_EQ(v.StillResult, kBigStill);
         }},
        {"Isochronous", [](FakeUvcProfile& p) { p.Isochronous = true; },
         [](const View& v) {
             EXPECT_TRUE(v.Preview);
             EXPECT_EQ(v.StillResult, kBigStill);
         }},
    };
}

class CameraProfiles : public testing::TestWithParam<std::string> {};

// Builds the table anew on each call and returns a copy of the row. The copy's name stays valid
// because it points to a string literal.
Case CaseNamed(const std::string& name)
{
    for (const Case& c : Cases())
        if (name == c.name)
            return c;
    // A name without a row gives a Case with empty functions, and ProfileOf() then throws
    // std::bad_function_call when it calls `change`.
    return {};
}

FakeUvcProfile ProfileOf(const Case& c)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    c.change(profile);
    return profile;
}

// The fake driver on a profile, its control timeout and the unit's delay both a twentieth of
// the real ones, so that a slow unit costs the fast suite little.
struct FakeCamera {
    explicit FakeCamera(FakeUvcProfile profile) : rig(Scaled(profile), SimOptions{}, 2ms)
    {
        rig.system.SetControlTimeout(250ms);
    }
    // The :: is needed because this member hides the free function of the same name. at(0) throws
    // when no camera is listed.
    View Look() { return ::Look(*rig.provider, rig.provider->Cameras().at(0).FriendlyName); }
    static FakeUvcProfile Scaled(FakeUvcProfile p)
    {
        // Must shrink by the same factor as the timeout above, or cases change sides: 6000 ms
        // becomes 300 ms, still over 250 ms, and 1500 ms becomes 75 ms, still under it.
        p.XuDelayMs /= 20;
        return p;
    }
    FakeRig rig;
};

}  // namespace

TEST_P(CameraProfiles, FakeDriver)
{
    const Case c = CaseNamed(GetParam());
    FakeCamera fake(ProfileOf(c));
    ASSERT_EQ(fake.rig.provider->Cameras().size(), 1u);
    const View v = fake.Look();
    // Set before the checks so that each failure in `expect` prints the whole view.
    SCOPED_TRACE(testing::Message() << v);
    c.expect(v);
}

TEST_P(CameraProfiles, KernelDriver)
{
    if (const std::string why = KernelCamera::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const Case c = CaseNamed(GetParam());
    const FakeUvcProfile profile = ProfileOf(c);
    // The camera gets the profile's address, so the profile is declared first and outlives it. Its
    // delay is the full one here, as the kernel's timeout cannot be scaled.
    KernelCamera camera(SimOptions{}, &profile);
    ASSERT_TRUE(camera.Plugged());
    const auto cameras = camera.Cameras();
    ASSERT_EQ(cameras.size(), 1u);
    const View v = Look(*camera.provider, cameras[0].FriendlyName);
    SCOPED_TRACE(testing::Message() << v);
    c.expect(v);
    // The fake shows the same camera the same way.
    const View fake = FakeCamera(profile).Look();
    // Compared directly because `expect` checks only some fields in each case. A failed EXPECT in
    // it does not stop the test, so these still run.
    EXPECT_EQ(fake.Capture, v.Capture) << "fake: " << fake;
    EXPECT_EQ(fake.Still, v.Still) << "fake: " << fake;
    EXPECT_EQ(fake.Register, v.Register);
    EXPECT_EQ(fake.StillResult, v.StillResult);
}

// Each name must match a row of Cases(), and a row whose name is not listed here never runs. The
// names also become the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CameraProfiles,
                         testing::Values("StillSizesStreamed", "StillSizesOnlyInTheStillDescriptor", "StillMethod1",
                                         "StillMethod3", "ExtensionUnitWithoutControls", "FunctionName",
                                         "Yuy2BeforeMjpg", "DuplicateFourcc", "SlowExtensionUnit",
                                         "ExtensionUnitSlowerThanTheDriverWaits", "ErrorPayloads", "Isochronous"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
