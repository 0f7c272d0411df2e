// The capture graph on simulated and fake cameras: its branches and registration, the devices
// that lack a branch, live frames, stills, and shutdown while frames are in flight.
#include <gtest/gtest.h>

#include <regex>

#include "CaptureFixture.h"
#include "capture/DXCapture.h"
#include "capture/RunningGraphs.h"
#include "processing/ImageCodecs.h"
#include "processing/RawUtil.h"

using namespace capture_test;

namespace {

class Capture : public CaptureFixture {
protected:
    // One device at index 0; takes over one reference of `filter`.
    void OnlyDevice(IBaseFilter* filter, const std::string& name = "usb#vid_3a7c&pid_0b21&mi_00")
    {
        auto provider = std::make_shared<ListProvider>();
        provider->Add(name, filter);
        RegisterVideoDeviceProvider(provider);
    }
    BOOL Open()
    {
        capture.DeviceIndex = 0;
        capture.PreviewEnabled = 1;
        capture.StillEnabled = 1;
        return capture.Open();
    }

    CDXCapture capture;
};

// A 24-bit picture with a pattern that survives JPEG well enough to tell rows apart.
DecodedPicture Pattern(int width, int height)
{
    DecodedPicture p;
    p.Width = width;
    p.Height = height;
    p.Pixels.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* px = &p.Pixels[(static_cast<size_t>(y) * width + x) * 3];
            px[0] = static_cast<BYTE>(x * 255 / width);
            px[1] = static_cast<BYTE>(y * 255 / height);
            px[2] = static_cast<BYTE>((x / 16 + y / 16) % 2 ? 220 : 30);
        }
    return p;
}

std::vector<BYTE> Jpeg(const DecodedPicture& picture)
{
    std::vector<BYTE> out;
    EXPECT_TRUE(FindEncoderByMimeType("image/jpeg")->Encode(PictureView::Of(picture), EncoderParameters{}, out));
    return out;
}

// YUY2 frames of the format's size, mid grey.
std::vector<std::vector<BYTE>> GreyYuy2(const FakeFormat& f)
{
    std::vector<BYTE> frame(static_cast<size_t>(f.Width) * f.Height * 2);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (i % 2) ? 128 : 100;
    return {frame};
}

TEST_F(Capture, OpenBuildsBothBranchesAndRegistersTheGraph)
{
    CSimDeviceProvider& cameras = Simulate("model=second");
    ASSERT_TRUE(Open());
    const std::string source = cameras.Scanner(0)->DisplayName();
    EXPECT_EQ(capture.Graph->FilterNames(), (std::vector<std::string>{source, "VideoSampleGrabber", "VideoNullRenderer",
                                                                      "StillSampleGrabber", "StillNullRenderer"}));
    EXPECT_EQ(capture.Source, static_cast<IBaseFilter*>(cameras.Scanner(0)));
    ASSERT_TRUE(capture.PreviewGrabber && capture.StillGrabber);
    EXPECT_FALSE(capture.PreviewGrabber->OneShot());
    EXPECT_FALSE(capture.PreviewGrabber->BufferSamples());
    EXPECT_TRUE(capture.StillGrabber->BufferSamples());
    EXPECT_EQ(capture.LiveCallback.MediaTypeHeld, 1u);
    EXPECT_EQ(capture.LiveCallback.MediaType.subtype, MEDIASUBTYPE_MJPG);
    EXPECT_EQ(capture.StillCallback.MediaTypeHeld, 1u);
    EXPECT_EQ(capture.StillCallback.MediaType.subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(capture.StillCallback.SourceFilter, capture.Source);

    // The item name: eight lower-case hexadecimal digits for the graph and for the process.
    ASSERT_NE(capture.RotCookie, 0u);
    const std::string name = GraphItemName(capture.Graph.get(), GetCurrentProcessId());
    EXPECT_TRUE(std::regex_match(name, std::regex("FilterGraph [0-9a-f]{8} pid [0-9a-f]{8}"))) << name;
    const auto names = RunningGraphNames();
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());

    capture.Close();
    EXPECT_EQ(capture.Graph->FilterNames(), std::vector<std::string>{source});
    EXPECT_EQ(capture.RotCookie, 0u);
    const auto after = RunningGraphNames();
    EXPECT_EQ(std::find(after.begin(), after.end(), name), after.end());
    EXPECT_EQ(capture.PreviewEnabled, 0u);
    EXPECT_EQ(capture.StillEnabled, 0u);
    EXPECT_FALSE(capture.PreviewGrabber || capture.StillGrabber);
}

TEST(GraphItemName, FormatsLowThirtyTwoBitsInLowerCase)
{
    EXPECT_EQ(GraphItemName(reinterpret_cast<void*>(0xABCDEF01), 0x2A), "FilterGraph abcdef01 pid 0000002a");
    EXPECT_EQ(GraphItemName(reinterpret_cast<void*>(0x10), 0), "FilterGraph 00000010 pid 00000000");
}

TEST_F(Capture, ADeviceWithoutAStillPinOpensWithThePreviewAlone)
{
    SimDeviceSet set;
    CSimDeviceProvider cameras(set);
    OnlyDevice(new PinHidingFilter(cameras.Scanner(0), {PIN_CATEGORY_CAPTURE}));
    ASSERT_TRUE(Open());
    const auto names = capture.Graph->FilterNames();
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
              (std::vector<std::string>{"VideoSampleGrabber", "VideoNullRenderer"}));
    EXPECT_FALSE(capture.StillGrabber);
    EXPECT_FALSE(capture.TriggerStill());
    // Live frames still come.
    EXPECT_TRUE(PumpUntil([&] { return liveFrames >= 2; }));
    capture.Close();
}

TEST_F(Capture, APreviewThatCannotBeRenderedFailsTheOpen)
{
    // No capture or preview pin at all.
    SimDeviceSet set;
    CSimDeviceProvider cameras(set);
    OnlyDevice(new PinHidingFilter(cameras.Scanner(0), {PIN_CATEGORY_STILL}));
    EXPECT_FALSE(Open());
    EXPECT_EQ(capture.RotCookie, 0u);

    // A capture pin that refuses the connection.
    ClearVideoDeviceProviders();
    auto* camera = new FakeCamera;
    FakePin* pin = camera->AddPin(PIN_CATEGORY_CAPTURE, {{MEDIASUBTYPE_MJPG, 640, 480}}, GreyYuy2);
    pin->RefuseConnection = true;
    OnlyDevice(camera);
    EXPECT_FALSE(Open());
    EXPECT_FALSE(capture.TriggerStill());
}

TEST_F(Capture, NoDeviceAtTheIndexFailsTheOpen)
{
    EXPECT_FALSE(Open());
    Simulate("cameras=scanner");
    capture.DeviceIndex = 1;
    capture.PreviewEnabled = capture.StillEnabled = 1;
    EXPECT_FALSE(capture.Open());
}

TEST_F(Capture, LiveFramesAreDecodedIntoTheHeaderAndUnpaddedRows)
{
    // 318 pixels: 954 bytes a row, which a BMP pads to 956.
    const DecodedPicture picture = Pattern(318, 240);
    const std::vector<BYTE> jpeg = Jpeg(picture);
    DecodedPicture expected;
    ASSERT_EQ(DecodePicture(jpeg.data(), jpeg.size(), expected), DecodeStatus::Ok);

    auto* camera = new FakeCamera;
    camera->AddPin(PIN_CATEGORY_CAPTURE, {{MEDIASUBTYPE_MJPG, 318, 240}},
                   [jpeg](const FakeFormat&) { return std::vector<std::vector<BYTE>>{jpeg}; });
    OnlyDevice(camera);

    bool checked = false;
    OnLiveFrame = [&] {
        if (checked)
            return;
        checked = true;
        EXPECT_EQ(LiveFrameHeader.biSize, 40u);
        EXPECT_EQ(LiveFrameHeader.biWidth, 318);
        EXPECT_EQ(LiveFrameHeader.biHeight, 240);
        EXPECT_EQ(LiveFrameHeader.biBitCount, 24);
        EXPECT_EQ(LiveFrameHeader.biCompression, BI_RGB);
        ASSERT_NE(LiveFramePixels, nullptr);
        EXPECT_EQ(std::memcmp(LiveFramePixels, expected.Pixels.data(), expected.Pixels.size()), 0);
    };
    ASSERT_TRUE(Open());
    EXPECT_TRUE(PumpUntil([&] { return liveFrames >= 3; }));
    capture.Close();
    EXPECT_TRUE(checked);
}

TEST_F(Capture, AYuy2PreviewGivesNoLiveFramesWhileStillsWork)
{
    auto* camera = new FakeCamera;
    FakePin* preview = camera->AddPin(PIN_CATEGORY_CAPTURE, {{MEDIASUBTYPE_YUY2, 640, 480}}, GreyYuy2);
    camera->AddPin(PIN_CATEGORY_STILL, {{MEDIASUBTYPE_YUY2, 320, 240}}, GreyYuy2);
    OnlyDevice(camera);
    DeviceMode = 3;

    ASSERT_TRUE(Open());
    EXPECT_EQ(capture.LiveCallback.MediaType.subtype, MEDIASUBTYPE_YUY2);
    // Wait for a good number of preview samples to have passed the live callback.
    EXPECT_TRUE(PumpUntil([&] { return preview->Delivered() >= 20; }));
    ASSERT_TRUE(capture.TriggerStill());
    EXPECT_TRUE(PumpUntil([&] { return stills >= 1; }));
    capture.Close();
    service.DispatchMessages();
    EXPECT_EQ(liveFrames, 0);
    EXPECT_EQ(stillPictures, 1);
    EXPECT_EQ(StillFrameHeader.biWidth, 320);
    EXPECT_EQ(StillFrameHeader.biHeight, 240);
    EXPECT_EQ(LiveFramePixels, nullptr);
}

// One still picture per trigger in every still mode of the simulated scanner, while live frames
// keep coming.
TEST_F(Capture, SimulatedScannerDeliversOneStillPerModeAndLiveFrames)
{
    const struct {
        const char* Items;
        int Mode;
    } cases[] = {{"model=second,mode=0", 0}, {"model=first,mode=1", 1}, {"model=first,mode=2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Items);
        ClearVideoDeviceProviders();
        Simulate(c.Items);
        GlobalRawUtil.ApplyDefaultSettings(c.Mode);
        DeviceMode = c.Mode;
        stills = stillPictures = liveFrames = 0;
        LONG liveWidth = 0;
        OnLiveFrame = [&] { liveWidth = LiveFrameHeader.biWidth; };  // read inside the handler only
        ASSERT_TRUE(Open());
        EXPECT_TRUE(PumpUntil([&] { return liveFrames >= 2; }));
        EXPECT_EQ(liveWidth, 640);
        ASSERT_TRUE(capture.TriggerStill());
        EXPECT_TRUE(PumpUntil([&] { return stills >= 1; }));
        EXPECT_EQ(stillPictures, 1);
        EXPECT_GT(StillFrameHeader.biWidth, 0);
        capture.Close();
        service.DispatchMessages();
        EXPECT_EQ(stills, 1);
        OnLiveFrame = nullptr;
        ResetStillFrame();
    }
}

// Open and close three times on a fast preview, each time with a live frame and a still waiting
// in the hand-over to a window that does not answer: every close returns, nothing leaks.
TEST_F(Capture, StartStopCyclesWithFramesInFlight)
{
    CSimDeviceProvider& cameras = Simulate("model=first,mode=2,fps=60");
    DeviceMode = 2;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        const int before = liveFrames;
        ASSERT_TRUE(Open());
        EXPECT_TRUE(PumpUntil([&] { return liveFrames >= before + 2; }));
        ASSERT_TRUE(capture.TriggerStill());
        // The window stops answering: a streaming thread ends up blocked in its hand-over.
        EXPECT_TRUE(WaitForBlockedSender());
        capture.Close();
        EXPECT_EQ(service.WaitingSenders(), 0);
        EXPECT_EQ(capture.Graph->FilterNames(), std::vector<std::string>{cameras.Scanner(0)->DisplayName()});
    }
    ResetLiveFrame();
}

// The window closing lets a blocked streaming thread go before the graph stops; the stop that
// follows returns at once.
TEST_F(Capture, ReleasingTheWindowFreesABlockedStream)
{
    Simulate("model=second,fps=60");
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitForBlockedSender());
    service.ReleaseSenders(window);
    EXPECT_EQ(service.WaitingSenders(), 0);
    capture.Close();
}

TEST_F(Capture, AVanishingDeviceEndsItsStreams)
{
    CSimDeviceProvider& cameras = Simulate("model=second,fps=60");
    ASSERT_TRUE(Open());
    EXPECT_TRUE(PumpUntil([&] { return liveFrames >= 1; }));
    cameras.Scanner(0)->Vanish();
    EXPECT_FALSE(capture.TriggerStill());
    capture.Close();
    EXPECT_EQ(capture.RotCookie, 0u);
}

}  // namespace
