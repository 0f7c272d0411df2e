#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "PictureFixture.h"
#include "platform/MessageBox.h"
#include "platform/MessageService.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "processing/StillSampleGrabberCallback2.h"

namespace {

using namespace std::chrono_literals;

std::vector<BYTE> RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<BYTE> v(n);
    for (auto& b : v)
        b = static_cast<BYTE>(rng());
    return v;
}

// The callback with a dialog stand-in on the test thread: the handler runs directly inside
// BufferCB (sender and owner are the same thread) and records what was published.
class StillIntake : public testing::Test {
protected:
    void SetUp() override
    {
        ResetStillFrame();
        GlobalRawUtil.FreeBuffers();
        PreviousService = SetMessageService(&Service);
        Window = Service.RegisterTarget([this](UINT message, WPARAM, LPARAM) -> LRESULT {
            EXPECT_EQ(message, WM_STILL_IMAGE_READY);
            ++Notifications;
            Seen = StillFramePixels != nullptr;
            SeenHeader = StillFrameHeader;
            SeenPixels.clear();
            if (Seen) {
                // Reading every byte lets the sanitizer build check the buffer's size.
                const std::size_t n = std::size_t(StillFrameHeader.biWidth) * StillFrameHeader.biHeight * 3;
                SeenPixels.assign(StillFramePixels, StillFramePixels + n);
            }
            return 0;
        });
        MainDialogWindow = Window;
    }

    void TearDown() override
    {
        MainDialogWindow = nullptr;
        SetMessageService(PreviousService);
        ResetStillFrame();
        DeviceMode = 0;
        GlobalRawUtil.FreeBuffers();
    }

    void SetMediaType(const GUID& subtype, LONG width, LONG height, ULONG formatBytes = sizeof(VIDEOINFOHEADER))
    {
        AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(subtype, width, height, 16, 0, 0);
        ASSERT_NE(mt, nullptr);
        if (Callback.MediaTypeHeld)
            FreeMediaType(Callback.MediaType);
        ASSERT_EQ(CopyMediaType(&Callback.MediaType, mt), S_OK);
        Callback.MediaTypeHeld = 1;
        Callback.MediaType.cbFormat = formatBytes;
        DeleteMediaType(mt);
    }

    // Hands the frame over in a heap block of exactly its length.
    HRESULT Deliver(const std::vector<BYTE>& frame)
    {
        std::unique_ptr<BYTE[]> block(new BYTE[frame.empty() ? 1 : frame.size()]);
        if (!frame.empty())
            std::memcpy(block.get(), frame.data(), frame.size());
        return Callback.BufferCB(0.0, block.get(), static_cast<LONG>(frame.size()));
    }

    // A picture left from an earlier still.
    void PlantPreviousPicture()
    {
        StillFramePixels = new BYTE[12]{};
        StillFrameHeader.biWidth = 2;
        StillFrameHeader.biHeight = 2;
    }

    CThreadMessageService Service;
    IMessageService* PreviousService = nullptr;
    CMessageBoxRecorder Boxes;
    CStillSampleGrabberCallback2 Callback;
    HWND Window = nullptr;
    int Notifications = 0;
    bool Seen = false;
    BITMAPINFOHEADER SeenHeader = {};
    std::vector<BYTE> SeenPixels;
};

TEST_F(StillIntake, MediaTypeChecksRefuseAndKeepThePreviousPicture)
{
    DeviceMode = 3;
    struct Case {
        const char* Name;
        void (*Spoil)(AM_MEDIA_TYPE&);
    };
    const Case cases[] = {
        {"87-byte format block", [](AM_MEDIA_TYPE& mt) { mt.cbFormat = 87; }},
        {"audio major type", [](AM_MEDIA_TYPE& mt) { mt.majortype = GUID_NULL; }},
        {"other format type", [](AM_MEDIA_TYPE& mt) { mt.formattype = GUID_NULL; }},
    };
    for (const Case& c : cases) {
        SetMediaType(MEDIASUBTYPE_RGB24, 4, 2);
        c.Spoil(Callback.MediaType);
        PlantPreviousPicture();
        BYTE* previous = StillFramePixels;
        EXPECT_EQ(Deliver(std::vector<BYTE>(24, 1)), VFW_E_INVALIDMEDIATYPE) << c.Name;
        EXPECT_EQ(StillFramePixels, previous) << c.Name;
        ResetStillFrame();
    }
    // No format block at all.
    SetMediaType(MEDIASUBTYPE_RGB24, 4, 2);
    BYTE* block = Callback.MediaType.pbFormat;
    Callback.MediaType.pbFormat = nullptr;
    EXPECT_EQ(Deliver(std::vector<BYTE>(24, 1)), VFW_E_INVALIDMEDIATYPE);
    Callback.MediaType.pbFormat = block;

    EXPECT_EQ(Notifications, 0);
    EXPECT_EQ(Boxes.Count(), 0u);

    // 88 bytes is enough.
    SetMediaType(MEDIASUBTYPE_RGB24, 4, 2, 88);
    EXPECT_EQ(Deliver(std::vector<BYTE>(24, 1)), S_OK);
    EXPECT_EQ(Notifications, 1);
    EXPECT_TRUE(Seen);
}

TEST_F(StillIntake, QueryInterfaceAndReferenceCountsAreFixed)
{
    void* out = nullptr;
    EXPECT_EQ(Callback.QueryInterface(IID_ISampleGrabberCB, &out), S_OK);
    EXPECT_EQ(out, static_cast<ISampleGrabberCB*>(&Callback));
    EXPECT_EQ(Callback.QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(Callback.QueryInterface(GUID_NULL, &out), E_NOINTERFACE);
    EXPECT_EQ(Callback.QueryInterface(IID_ISampleGrabberCB, nullptr), E_POINTER);
    EXPECT_EQ(Callback.AddRef(), 1u);
    EXPECT_EQ(Callback.Release(), 2u);
    EXPECT_EQ(Callback.SampleCB(0, nullptr), E_NOTIMPL);
}

TEST(FlipRowsVertically, SwapsRowsAroundTheMiddle)
{
    std::vector<BYTE> rows = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    FlipRowsVertically(5, rows.data(), 2);
    EXPECT_EQ(rows, (std::vector<BYTE>{5, 5, 4, 4, 3, 3, 2, 2, 1, 1}));
    FlipRowsVertically(4, rows.data(), 2);
    EXPECT_EQ(rows, (std::vector<BYTE>{2, 2, 3, 3, 4, 4, 5, 5, 1, 1}));  // only the first four rows
    std::vector<BYTE> four = {1, 2, 3, 4};
    FlipRowsVertically(4, four.data(), 1);
    EXPECT_EQ(four, (std::vector<BYTE>{4, 3, 2, 1}));
    FlipRowsVertically(1, four.data(), 4);
    EXPECT_EQ(four, (std::vector<BYTE>{4, 3, 2, 1}));
}

TEST_F(StillIntake, ModeZeroPairsTwoHalvesWithTheSecondReversed)
{
    GlobalRawUtil.ApplyDefaultSettings(0);
    const LONG w = 8, h = 4;  // two 8 x 4 frames make a 16 x 8 mosaic
    const std::vector<BYTE> first = RandomBytes(w * h * 2, 1), second = RandomBytes(w * h * 2, 2);

    DeviceMode = 0;
    SetMediaType(MEDIASUBTYPE_YUY2, w, h);
    EXPECT_EQ(Deliver(first), S_OK);
    EXPECT_EQ(Notifications, 0);  // the first half waits
    EXPECT_NE(Callback.FirstFrame, nullptr);
    EXPECT_EQ(StillFramePixels, nullptr);
    EXPECT_EQ(Deliver(second), S_OK);
    ASSERT_EQ(Notifications, 1);
    ASSERT_TRUE(Seen);
    EXPECT_EQ(SeenHeader.biWidth, 16);
    EXPECT_EQ(SeenHeader.biHeight, 8);
    EXPECT_EQ(SeenHeader.biBitCount, 24);
    EXPECT_EQ(Callback.FirstFrame, nullptr);  // back to empty
    EXPECT_EQ(Callback.SecondFrame, nullptr);
    const std::vector<BYTE> paired = SeenPixels;

    // The same mosaic laid out by hand (first half in order, then the second half's rows last
    // to first) and delivered as one mode 1 frame must give the same picture.
    std::vector<BYTE> mosaic(first);
    for (int r = h - 1; r >= 0; --r)
        mosaic.insert(mosaic.end(), second.begin() + r * 2 * w, second.begin() + (r + 1) * 2 * w);
    DeviceMode = 1;
    SetMediaType(MEDIASUBTYPE_YUY2, w, 2 * h);
    EXPECT_EQ(Deliver(mosaic), S_OK);
    ASSERT_EQ(Notifications, 2);
    EXPECT_EQ(SeenPixels, paired);

    // A third frame starts a new pair.
    DeviceMode = 0;
    SetMediaType(MEDIASUBTYPE_YUY2, w, h);
    EXPECT_EQ(Deliver(first), S_OK);
    EXPECT_EQ(Notifications, 2);
}

TEST_F(StillIntake, ModeOneFrameBecomesADoubleWidthPicture)
{
    GlobalRawUtil.ApplyDefaultSettings(1);
    DeviceMode = 1;
    SetMediaType(MEDIASUBTYPE_YUY2, 1184, 1576);
    EXPECT_EQ(Deliver(RandomBytes(std::size_t(1184) * 1576 * 2, 3)), S_OK);
    ASSERT_EQ(Notifications, 1);
    ASSERT_TRUE(Seen);
    EXPECT_EQ(SeenHeader.biWidth, 2368);
    EXPECT_EQ(SeenHeader.biHeight, 1576);
    EXPECT_EQ(SeenHeader.biBitCount, 24);
    EXPECT_EQ(SeenHeader.biSize, 40u);
    EXPECT_EQ(SeenHeader.biPlanes, 1);
    EXPECT_EQ(SeenPixels.size(), std::size_t(2368) * 1576 * 3);
    // The chain's buffers are gone except the published picture.
    EXPECT_EQ(GlobalRawUtil.RawData, nullptr);
    EXPECT_EQ(GlobalRawUtil.RgbData, nullptr);
    EXPECT_EQ(GlobalRawUtil.Yuy2Data, nullptr);
}

TEST_F(StillIntake, ModeOneWithAnOddRowCountPublishesNothing)
{
    // The chain needs whole 2 x 2 cells; an odd height would leave the picture unwritten.
    DeviceMode = 1;
    SetMediaType(MEDIASUBTYPE_YUY2, 4, 3);
    EXPECT_EQ(Deliver(RandomBytes(4 * 3 * 2, 4)), S_OK);
    EXPECT_EQ(Notifications, 0);
    EXPECT_EQ(StillFramePixels, nullptr);
}

TEST_F(StillIntake, WrongLengthInModesZeroToTwoShowsTheDriverMessage)
{
    for (int mode : {0, 1, 2}) {
        for (std::size_t length : {std::size_t(8 * 4 * 2 + 1), std::size_t(8 * 4 * 2 - 1), std::size_t(0)}) {
            DeviceMode = mode;
            SetMediaType(MEDIASUBTYPE_YUY2, 8, 4);
            PlantPreviousPicture();
            Boxes.Clear();
            EXPECT_EQ(Deliver(std::vector<BYTE>(length, 0x80)), S_OK);
            auto entries = Boxes.Entries();
            ASSERT_EQ(entries.size(), 1u) << "mode " << mode << " length " << length;
            EXPECT_EQ(entries[0].Text, "Error, please switch video device driver to \"Microsoft Default Driver\".");
            EXPECT_EQ(entries[0].Flags & MB_ICONMASK, MB_ICONERROR);
            EXPECT_EQ(StillFramePixels, nullptr);  // the previous picture is gone
        }
    }
    EXPECT_EQ(Notifications, 0);
    EXPECT_EQ(Callback.FirstFrame, nullptr);
}

TEST_F(StillIntake, ModeTwoTakesOnlyFramesOfTwoBytesPerPixel)
{
    DeviceMode = 2;
    const LONG w = 6, h = 4;
    // YUY2 of the right length is converted.
    SetMediaType(MEDIASUBTYPE_YUY2, w, h);
    const std::vector<BYTE> yuy2 = RandomBytes(w * h * 2, 5);
    EXPECT_EQ(Deliver(yuy2), S_OK);
    ASSERT_EQ(Notifications, 1);
    std::vector<BYTE> expected(w * h * 3);
    Yuy2ToRgb24(expected.data(), w, yuy2.data(), h);
    EXPECT_EQ(SeenPixels, expected);
    EXPECT_EQ(Boxes.Count(), 0u);

    // Other formats have other lengths: each is refused with the driver message.
    struct Case {
        GUID Subtype;
        std::vector<BYTE> Frame;
    };
    const Case others[] = {
        {MEDIASUBTYPE_I420, std::vector<BYTE>(w * h * 3 / 2, 128)},
        {MEDIASUBTYPE_RGB24, std::vector<BYTE>(w * h * 3, 1)},
        {MEDIASUBTYPE_RGB32, std::vector<BYTE>(w * h * 4, 1)},
        {MEDIASUBTYPE_MJPG, MakeJpeg(MakePicture(w, h), 80)},
    };
    for (const Case& c : others) {
        SetMediaType(c.Subtype, w, h);
        EXPECT_EQ(Deliver(c.Frame), S_OK);
    }
    EXPECT_EQ(Boxes.Count(), 4u);
    EXPECT_EQ(Notifications, 1);
}

TEST(I420ToRgb24, FlatGreyAndChromaPlacement)
{
    // 4 x 2 of Y = 100, U = V = 128: grey 100.
    std::vector<BYTE> frame(I420FrameBytes(4, 2), 128);
    std::fill(frame.begin(), frame.begin() + 8, 100);
    std::vector<BYTE> out(4 * 2 * 3);
    I420ToRgb24(frame.data(), out.data(), 4, 2);
    EXPECT_EQ(out, std::vector<BYTE>(24, 100));

    // The right-hand 2 x 2 block gets V = 228: R = 100 + 140.2, G = 100 - 71.414, truncated.
    frame[8 + 2 + 1] = 228;  // V plane starts at 10; index (4/2)*(0) + 2/2 = 1
    I420ToRgb24(frame.data(), out.data(), 4, 2);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            const BYTE* px = &out[(row * 4 + col) * 3];
            EXPECT_EQ(px[0], 100);
            EXPECT_EQ(px[2], col < 2 ? 100 : 240) << row << "," << col;
            EXPECT_EQ(px[1], col < 2 ? 100 : 28);  // 100 - 71.414 truncated
        }
    EXPECT_EQ(I420FrameBytes(4, 2), 12u);
    EXPECT_EQ(I420FrameBytes(640, 480), std::size_t(640) * 480 * 3 / 2);
}

TEST_F(StillIntake, ModeThreeConvertsEveryKnownFormatToBottomUp24Bits)
{
    DeviceMode = 3;

    // I420 flat grey.
    SetMediaType(MEDIASUBTYPE_I420, 4, 2);
    std::vector<BYTE> i420(12, 128);
    std::fill(i420.begin(), i420.begin() + 8, 100);
    EXPECT_EQ(Deliver(i420), S_OK);
    ASSERT_EQ(Notifications, 1);
    EXPECT_EQ(SeenPixels, std::vector<BYTE>(24, 100));

    // RGB24 of width 5: rows arrive padded to 16 bytes and are published as 15-byte rows.
    DecodedPicture p = MakePicture(5, 3);
    std::vector<BYTE> padded(16 * 3, 0xEE);
    for (int r = 0; r < 3; ++r)
        std::memcpy(&padded[r * 16], &p.Pixels[r * 15], 15);
    SetMediaType(MEDIASUBTYPE_RGB24, 5, 3);
    EXPECT_EQ(Deliver(padded), S_OK);
    ASSERT_EQ(Notifications, 2);
    EXPECT_EQ(SeenHeader.biBitCount, 24);
    EXPECT_EQ(SeenPixels, p.Pixels);

    // The same rows top-down (negative height): published bottom-up with a positive height.
    std::vector<BYTE> topDown(16 * 3);
    for (int r = 0; r < 3; ++r)
        std::memcpy(&topDown[r * 16], &padded[(2 - r) * 16], 16);
    SetMediaType(MEDIASUBTYPE_RGB24, 5, -3);
    EXPECT_EQ(Deliver(topDown), S_OK);
    EXPECT_EQ(SeenHeader.biHeight, 3);
    EXPECT_EQ(SeenPixels, p.Pixels);

    // Rows of exactly 15 bytes, as some cameras send them, are taken as such.
    std::vector<BYTE> tight = p.Pixels;
    SetMediaType(MEDIASUBTYPE_RGB24, 5, 3);
    EXPECT_EQ(Deliver(tight), S_OK);
    EXPECT_EQ(SeenPixels, p.Pixels);

    // RGB32 becomes 24 bits: the fourth byte of each pixel is dropped.
    SetMediaType(MEDIASUBTYPE_RGB32, 2, 1);
    EXPECT_EQ(Deliver({1, 2, 3, 0xFF, 4, 5, 6, 0xFF}), S_OK);
    EXPECT_EQ(SeenHeader.biBitCount, 24);
    EXPECT_EQ(SeenPixels, (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));

    // YUY2 as the converter of the raw chain does it.
    SetMediaType(MEDIASUBTYPE_YUY2, 4, 2);
    std::vector<BYTE> yuy2 = RandomBytes(16, 6);
    EXPECT_EQ(Deliver(yuy2), S_OK);
    std::vector<BYTE> expected(24);
    Yuy2ToRgb24(expected.data(), 4, yuy2.data(), 2);
    EXPECT_EQ(SeenPixels, expected);
    EXPECT_EQ(Notifications, 6);
}

TEST_F(StillIntake, MjpgStillIsTheDecodedJpeg)
{
    DeviceMode = 3;
    DecodedPicture source = MakePicture(30, 20, 8);  // 90-byte rows: padded in a BMP
    std::vector<BYTE> jpeg = MakeJpeg(source, 90);
    SetMediaType(MEDIASUBTYPE_MJPG, 30, 20);
    EXPECT_EQ(Deliver(jpeg), S_OK);
    ASSERT_EQ(Notifications, 1);
    ASSERT_TRUE(Seen);
    EXPECT_EQ(SeenHeader.biSize, 40u);
    EXPECT_EQ(SeenHeader.biWidth, 30);
    EXPECT_EQ(SeenHeader.biHeight, 20);
    EXPECT_EQ(SeenHeader.biBitCount, 24);
    EXPECT_EQ(SeenHeader.biSizeImage, 30u * 20 * 3);
    EXPECT_EQ(SeenPixels, DecodeOrEmpty(jpeg).Pixels);

    // A frame without its end marker is still the whole picture.
    std::vector<BYTE> noEndMarker(jpeg.begin(), jpeg.end() - 2);
    EXPECT_EQ(Deliver(noEndMarker), S_OK);
    ASSERT_EQ(Notifications, 2);
    EXPECT_EQ(SeenPixels, DecodeOrEmpty(jpeg).Pixels);

    // A frame of another size than its media type, or that does not decode: no picture and
    // no message.
    SetMediaType(MEDIASUBTYPE_MJPG, 30, 21);
    EXPECT_EQ(Deliver(jpeg), S_OK);
    EXPECT_EQ(Notifications, 2);
    EXPECT_EQ(StillFramePixels, nullptr);
    SetMediaType(MEDIASUBTYPE_MJPG, 30, 20);
    std::vector<BYTE> broken(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    EXPECT_EQ(Deliver(broken), S_OK);
    EXPECT_EQ(Notifications, 2);
    EXPECT_EQ(StillFramePixels, nullptr);
    EXPECT_EQ(Deliver(RandomBytes(500, 9)), S_OK);
    EXPECT_EQ(Notifications, 2);
}

TEST_F(StillIntake, ModeThreeUnknownFormatOrShortFrameNotifiesWithoutAPicture)
{
    DeviceMode = 3;
    struct Case {
        const char* Name;
        GUID Subtype;
        LONG Width, Height;
        std::size_t Length;
    };
    const Case cases[] = {
        {"UYVY", MEDIASUBTYPE_UYVY, 4, 2, 16},
        {"short YUY2", MEDIASUBTYPE_YUY2, 4, 2, 15},
        {"short I420", MEDIASUBTYPE_I420, 4, 2, 11},
        {"short RGB24", MEDIASUBTYPE_RGB24, 5, 3, 15 * 3 - 1},
        {"short RGB32", MEDIASUBTYPE_RGB32, 2, 2, 15},
        {"empty YUY2", MEDIASUBTYPE_YUY2, 4, 2, 0},
        {"YUY2 of no width", MEDIASUBTYPE_YUY2, 0, 2, 16},
        {"YUY2 of negative width", MEDIASUBTYPE_YUY2, -4, -2, 16},
    };
    for (const Case& c : cases) {
        SetMediaType(c.Subtype, c.Width, c.Height);
        PlantPreviousPicture();
        const int before = Notifications;
        EXPECT_EQ(Deliver(RandomBytes(c.Length, 10)), S_OK) << c.Name;
        EXPECT_EQ(Notifications, before + 1) << c.Name;
        EXPECT_FALSE(Seen) << c.Name;
        EXPECT_EQ(StillFramePixels, nullptr) << c.Name;
    }
    EXPECT_EQ(Boxes.Count(), 0u);  // mode 3 has no length message
}

TEST_F(StillIntake, TheDialogTakesThePictureOverAndTheNextStillReplacesIt)
{
    DeviceMode = 3;
    // This dialog stand-in takes the buffer over, as the main dialog does.
    BYTE* taken = nullptr;
    HWND owner = Service.RegisterTarget([&](UINT, WPARAM, LPARAM) -> LRESULT {
        taken = StillFramePixels;
        StillFramePixels = nullptr;
        return 0;
    });
    MainDialogWindow = owner;
    SetMediaType(MEDIASUBTYPE_RGB24, 4, 1);
    EXPECT_EQ(Deliver(std::vector<BYTE>(12, 7)), S_OK);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(StillFramePixels, nullptr);
    delete[] taken;
}

TEST_F(StillIntake, AReleasedHandOverNeverHangsTheStreamingThread)
{
    DeviceMode = 3;
    SetMediaType(MEDIASUBTYPE_RGB24, 4, 1);
    // The dialog lives on another thread that is busy closing and never dispatches.
    std::promise<HWND> registered;
    std::promise<void> done;
    std::thread dialog([&] {
        registered.set_value(Service.RegisterTarget([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; }));
        done.get_future().wait();
    });
    MainDialogWindow = registered.get_future().get();
    auto streaming = std::async(std::launch::async, [&] { return Deliver(std::vector<BYTE>(12, 7)); });
    for (int i = 0; i < 2000 && Service.WaitingSenders() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(Service.WaitingSenders(), 1);
    Service.ReleaseSenders(MainDialogWindow.load());
    ASSERT_EQ(streaming.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(streaming.get(), S_OK);
    // And a still arriving afterwards, while the graph is being stopped, does not block either.
    EXPECT_EQ(Deliver(std::vector<BYTE>(12, 7)), S_OK);
    done.set_value();
    dialog.join();
}

// Frames of every length, size and content in every mode: nothing crashes or reads past the
// frame (the sanitizer build checks), and whatever is published is a whole 24-bit picture.
TEST_F(StillIntake, NoFrameOfAnyShapeCrashesOrOverReads)
{
    GlobalRawUtil.ApplyDefaultSettings(0);
    const GUID subtypes[] = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420, MEDIASUBTYPE_RGB24,
                             MEDIASUBTYPE_RGB32, MEDIASUBTYPE_MJPG, MEDIASUBTYPE_UYVY};
    const std::pair<LONG, LONG> sizes[] = {{0, 0}, {1, 1}, {2, -2}, {-4, 2}, {3, 5}, {8, 4},
                                           {7, 3}, {65536, 65536}, {INT_MAX, 2}, {-1, -1}};
    const std::vector<BYTE> jpeg = MakeJpeg(MakePicture(8, 4), 80);
    std::mt19937 rng(77);
    int published = 0;
    for (int mode : {0, 1, 2, 3}) {
        DeviceMode = mode;
        for (const GUID& subtype : subtypes) {
            for (auto [w, h] : sizes) {
                SetMediaType(subtype, w, h);
                const long long pixels = static_cast<long long>(w) * h;
                std::vector<std::size_t> lengths = {0, 1, 2, 3, 17, std::size_t(rng() % 600)};
                if (pixels > 0 && pixels < 100000)
                    for (long long k : {pixels * 3 / 2, pixels * 2, pixels * 3, pixels * 4})
                        for (long long d : {-1LL, 0LL, 1LL})
                            if (k + d >= 0)
                                lengths.push_back(std::size_t(k + d));
                for (std::size_t length : lengths) {
                    std::vector<BYTE> frame = RandomBytes(length, static_cast<unsigned>(rng()));
                    if (subtype == MEDIASUBTYPE_MJPG && length > 40)  // a JPEG cut or padded
                        frame.assign(jpeg.begin(), jpeg.begin() + std::min(length, jpeg.size()));
                    const int before = Notifications;
                    ASSERT_EQ(Deliver(frame), S_OK);
                    if (Notifications != before && Seen) {
                        ++published;
                        EXPECT_EQ(SeenHeader.biBitCount, 24);
                        EXPECT_GT(SeenHeader.biWidth, 0);
                        EXPECT_GT(SeenHeader.biHeight, 0);
                    }
                }
            }
        }
        Callback.ReleaseFrames();  // a half pair must not carry over into the next mode
    }
    EXPECT_GT(published, 20);
}

}  // namespace

TEST_F(StillIntake, AnEmptySampleIsAFailedStillThatEndsTheSnapshotAtOnce)
{
    for (int mode : {0, 1, 2, 3}) {
        DeviceMode = mode;
        SetMediaType(MEDIASUBTYPE_YUY2, 8, 4);
        if (mode == 0)
            ASSERT_EQ(Deliver(std::vector<BYTE>(8 * 4 * 2, 0x80)), S_OK);  // a first half waits
        PlantPreviousPicture();
        Boxes.Clear();
        const int before = Notifications;
        EXPECT_EQ(Callback.BufferCB(0.0, nullptr, 0), S_OK);
        EXPECT_EQ(Notifications, before + 1) << "mode " << mode;
        EXPECT_FALSE(Seen) << "mode " << mode;  // no picture
        EXPECT_TRUE(Boxes.Entries().empty()) << "mode " << mode;
        EXPECT_EQ(Callback.FirstFrame, nullptr) << "mode " << mode;
    }
}
