// The live-frame callback on its own: the media-type checks, the subtypes that show nothing,
// frames that do not decode, and the callback's COM face.
#include <gtest/gtest.h>

#include "CaptureFixture.h"
#include "capture/SampleGrabberCallback.h"
#include <cstring>
#include <memory>

#include "platform/MemFile.h"
#include "processing/BmpCodec.h"
#include "processing/ImageCodecs.h"
#include "processing/PicConver.h"

using namespace capture_test;

namespace {

// Feeds frames to a sample-grabber callback and checks, through window counters and the published
// picture, what reaches the window. Store gives the callback a 64 x 48 media type; Deliver then
// runs BufferCB on a second thread while the test thread pumps messages. Store has to come before
// Deliver, because the callback judges a frame by the type it holds. The counters add up within a
// test, so later checks build on earlier frames.
class LiveCallback : public CaptureFixture {
protected:
    // formatBytes changes just the size the type claims, not the block behind it, so a test can
    // step to either side of the limit.
    void Store(const GUID& subtype, ULONG formatBytes, const GUID& major = MEDIATYPE_Video)
    {
        AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(subtype, 64, 48, 24, 0, 64 * 48 * 3);
        if (callback.MediaTypeHeld)
            FreeMediaType(callback.MediaType);  // a type stored before: its format block goes
        // The struct copy takes over the pointer to the format block. That is why mt is later
        // deleted as a bare struct: FreeMediaType on it would release a block still in use.
        callback.MediaType = *mt;
        callback.MediaType.majortype = major;
        callback.MediaType.cbFormat = formatBytes;  // the block itself is 88 bytes
        callback.MediaTypeHeld = 1;
        delete mt;
    }
    // Sends one frame from a streaming thread and lets the window answer.
    HRESULT Deliver(std::vector<BYTE> frame)
    {
        HRESULT hr = S_OK;
        std::atomic<bool> done{false};
        std::thread streaming([&] {
            hr = callback.BufferCB(0.0, frame.data(), static_cast<LONG>(frame.size()));
            done = true;
        });
        // Pumping comes before the join: a callback waiting for the window's answer would
        // otherwise wait on a thread that is itself blocked. hr is read after the join, when its
        // writer has ended.
        PumpUntil([&] { return done.load(); });
        streaming.join();
        return hr;
    }
    std::vector<BYTE> JpegFrame(int width, int height)
    {
        DecodedPicture p;
        p.Width = width;
        p.Height = height;
        p.Pixels.assign(static_cast<size_t>(width) * height * 3, 90);
        std::vector<BYTE> out;
        FindEncoderByMimeType("image/jpeg")->Encode(PictureView::Of(p), EncoderParameters{}, out);
        return out;
    }

    CSampleGrabberCallback callback;
};

TEST_F(LiveCallback, FormatBlockOf88BytesIsTheSmallestAccepted)
{
    Store(MEDIASUBTYPE_MJPG, 87);
    EXPECT_EQ(Deliver(JpegFrame(64, 48)), VFW_E_INVALIDMEDIATYPE);
    callback.MediaType.cbFormat = 88;
    EXPECT_EQ(Deliver(JpegFrame(64, 48)), S_OK);
    EXPECT_EQ(liveFrames, 1);
    // The format size is valid by now, so this refusal comes from the major type alone.
    callback.MediaType.majortype = GUID_NULL;
    EXPECT_EQ(Deliver(JpegFrame(64, 48)), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(liveFrames, 1);
}

TEST_F(LiveCallback, AnEmptySampleTellsTheWindowThePreviewEnded)
{
    for (const GUID& subtype : {MEDIASUBTYPE_MJPG, MEDIASUBTYPE_YUY2}) {
        Store(subtype, 88);
        const int before = previewEnds;
        HRESULT hr = E_FAIL;
        std::atomic<bool> done{false};
        std::thread streaming([&] {
            hr = callback.BufferCB(0.0, nullptr, 0);
            done = true;
        });
        PumpUntil([&] { return done.load(); });
        streaming.join();
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(previewEnds, before + 1);
        EXPECT_EQ(liveFrames, 0);
    }
}

TEST_F(LiveCallback, OtherSubtypesShowNothing)
{
    Store(MEDIASUBTYPE_YUY2, 88);
    // YUY2 takes two bytes a pixel, so this is a full frame of 64 * 48 * 2 = 6144 bytes, accepted
    // with S_OK although nothing is shown.
    EXPECT_EQ(Deliver(std::vector<BYTE>(64 * 48 * 2, 100)), S_OK);
    EXPECT_EQ(liveFrames, 0);
    EXPECT_EQ(LiveFramePixels, nullptr);
}

TEST_F(LiveCallback, AFrameThatDoesNotDecodeKeepsThePreviousOne)
{
    Store(MEDIASUBTYPE_MJPG, 88);
    ASSERT_EQ(Deliver(JpegFrame(64, 48)), S_OK);
    ASSERT_EQ(liveFrames, 1);
    const BYTE* first = LiveFramePixels;
    std::vector<BYTE> broken = JpegFrame(64, 48);
    // The JPEG start marker in bytes 0 and 1 stays, while the 198 bytes after it are zeroed,
    // headers included. The encoded frame must hold at least 200 bytes for the fill to stay in
    // range.
    std::fill(broken.begin() + 2, broken.begin() + 200, 0);
    EXPECT_EQ(Deliver(broken), S_OK);
    EXPECT_EQ(liveFrames, 1);
    EXPECT_EQ(LiveFramePixels, first);
    // A good frame replaces the previous buffer (freed by the callback: ASan would see a leak).
    EXPECT_EQ(Deliver(JpegFrame(64, 48)), S_OK);
    EXPECT_EQ(liveFrames, 2);
    EXPECT_EQ(LiveFrameHeader.biWidth, 64);
}

TEST_F(LiveCallback, FramesArriveAsTheBitmapOfTheDecodedJpegInTwoReusedBuffers)
{
    Store(MEDIASUBTYPE_MJPG, 88);
    DecodedPicture p;
    p.Width = 64;
    p.Height = 48;
    p.DpiX = p.DpiY = 300;
    // 192 is one row of 64 * 3 bytes, so the pattern gains an extra 3 with each row: byte 192 gets
    // 1344 + 3 = 1347, stored as 67.
    for (int i = 0; i < 64 * 48 * 3; ++i)
        p.Pixels.push_back(static_cast<BYTE>(i * 7 + i / 192 * 3));
    std::vector<BYTE> jpeg;
    FindEncoderByMimeType("image/jpeg")->Encode(PictureView::Of(p), EncoderParameters{}, jpeg);

    // What the frame would be through a BMP in memory.
    CMemFile in(jpeg.data(), jpeg.size()), bmp(1024);
    CPicConver().Convert(&in, &bmp, "bmp");
    BITMAPINFOHEADER expectedHeader{};
    BYTE* expectedPixels = nullptr;
    ASSERT_TRUE(TakeBmpPicture(bmp.Data(), static_cast<size_t>(bmp.GetLength()), &expectedHeader, &expectedPixels));
    // The test owns the array it was handed; the smart pointer frees it even when an ASSERT below
    // leaves early.
    std::unique_ptr<BYTE[]> owned(expectedPixels);

    std::vector<const BYTE*> buffers;
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_EQ(Deliver(jpeg), S_OK);
        ASSERT_EQ(liveFrames, frame + 1);
        EXPECT_EQ(std::memcmp(&LiveFrameHeader, &expectedHeader, sizeof expectedHeader), 0);
        // A row of 192 bytes is a multiple of four, so the bitmap needs no row padding and 9216
        // bytes cover the picture.
        EXPECT_EQ(std::memcmp(LiveFramePixels, expectedPixels, 64 * 48 * 3), 0);
        buffers.push_back(LiveFramePixels);
    }
    EXPECT_NE(buffers[0], buffers[1]);
    EXPECT_EQ(buffers[0], buffers[2]) << "the frame before the last is decoded into again";
    EXPECT_EQ(buffers[1], buffers[3]);
}

// A frame must be the size of the negotiated format. A damaged header claiming 8192 x 8192
// (or any other size) is refused before it is decoded; a frame that only lacks its end marker
// is shown.
TEST_F(LiveCallback, OnlyFramesOfTheNegotiatedSizeAreShown)
{
    Store(MEDIASUBTYPE_MJPG, 88);
    std::vector<BYTE> claimsMore = JpegFrame(64, 48);
    // Looks for the baseline frame header, marker FF C0. Two length bytes and a precision byte
    // follow, so the height is at i + 5 and i + 6 and the width at i + 7 and i + 8, high byte
    // first: 0x2000 is 8192. The bound keeps i + 8 inside the frame.
    for (std::size_t i = 0; i + 8 < claimsMore.size(); ++i)
        if (claimsMore[i] == 0xFF && claimsMore[i + 1] == 0xC0) {
            claimsMore[i + 5] = 0x20;  // 8192 rows
            claimsMore[i + 6] = 0x00;
            claimsMore[i + 7] = 0x20;  // 8192 columns
            claimsMore[i + 8] = 0x00;
            break;
        }
    EXPECT_EQ(Deliver(claimsMore), S_OK);
    EXPECT_EQ(Deliver(JpegFrame(32, 16)), S_OK);
    EXPECT_EQ(liveFrames, 0);
    EXPECT_EQ(LiveFramePixels, nullptr);

    std::vector<BYTE> noEndMarker = JpegFrame(64, 48);
    noEndMarker.resize(noEndMarker.size() - 2);
    EXPECT_EQ(Deliver(noEndMarker), S_OK);
    EXPECT_EQ(liveFrames, 1);
    EXPECT_EQ(LiveFrameHeader.biWidth, 64);
    EXPECT_EQ(LiveFrameHeader.biHeight, 48);
}

TEST_F(LiveCallback, ComFace)
{
    void* p = nullptr;
    EXPECT_EQ(callback.QueryInterface(IID_ISampleGrabberCB, &p), S_OK);
    EXPECT_EQ(p, static_cast<ISampleGrabberCB*>(&callback));
    EXPECT_EQ(callback.QueryInterface(IID_IUnknown, &p), S_OK);
    EXPECT_EQ(callback.QueryInterface(IID_IPin, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);  // a caller never sees a stale pointer
    EXPECT_EQ(callback.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // These results do not follow a count: AddRef answers 1 after two successful queries, and
    // Release then answers 2. The object is a fixture member, so its lifetime does not hang on
    // them.
    EXPECT_EQ(callback.AddRef(), 1u);
    EXPECT_EQ(callback.Release(), 2u);
    EXPECT_EQ(callback.SampleCB(0, nullptr), E_NOTIMPL);
}

}  // namespace
