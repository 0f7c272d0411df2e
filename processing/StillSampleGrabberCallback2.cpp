#include "StillSampleGrabberCallback2.h"

#include <cstring>
#include <new>

#include "BmpCodec.h"
#include "JpegCodec.h"
#include "PicConver.h"
#include "RawUtil.h"
#include "StillFrame.h"
#include "Yuy2Fast.h"
#include "platform/MemFile.h"
#include "platform/MessageBox.h"
#include "platform/MessageService.h"

const char* const DriverMessage = "Error, please switch video device driver to \"Microsoft Default Driver\".";

namespace {

void PublishHeader(LONG width, LONG height, WORD bitCount)
{
    StillFrameHeader = BITMAPINFOHEADER{};
    StillFrameHeader.biSize = sizeof(BITMAPINFOHEADER);
    StillFrameHeader.biWidth = width;
    StillFrameHeader.biHeight = height;
    StillFrameHeader.biPlanes = 1;
    StillFrameHeader.biBitCount = bitCount;
    StillFrameHeader.biCompression = BI_RGB;
}

BYTE ToByte(double v)
{
    if (v > 255)
        return 255;
    if (v < 0)
        return 0;
    return static_cast<BYTE>(v);  // truncation toward zero
}

}  // namespace

void FlipRowsVertically(std::size_t rows, BYTE* buffer, std::size_t rowBytes)
{
    if (buffer == nullptr || rows < 2 || rowBytes == 0)
        return;
    BYTE* temp = new (std::nothrow) BYTE[rowBytes];
    if (temp == nullptr)
        return;
    for (std::size_t k = 0; k < rows / 2; ++k) {
        BYTE* a = buffer + k * rowBytes;
        BYTE* b = buffer + (rows - 1 - k) * rowBytes;
        std::memcpy(temp, a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, temp, rowBytes);
    }
    delete[] temp;
}

std::size_t I420FrameBytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    // The last chroma sample read is that of the bottom-right pixel in the V plane.
    const std::size_t lastChroma = (w / 2) * ((h - 1) / 2) + (w - 1) / 2;
    const std::size_t vEnd = (w * h * 5) / 4 + lastChroma + 1;
    return vEnd > w * h ? vEnd : w * h;
}

void I420ToRgb24(const BYTE* source, BYTE* destination, int width, int height)
{
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0)
        return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t planeSize = w * static_cast<std::size_t>(height);
    const BYTE* uPlane = source + planeSize;
    const BYTE* vPlane = source + (planeSize * 5) / 4;
    for (int row = 0; row < height; ++row) {
        const BYTE* y = source + static_cast<std::size_t>(row) * w;
        const std::size_t chromaRow = (w / 2) * static_cast<std::size_t>(row / 2);
        BYTE* out = destination + static_cast<std::size_t>(height - 1 - row) * w * 3;
        for (std::size_t column = 0; column < w; ++column) {
            const double Y = y[column];
            const int d = uPlane[chromaRow + column / 2] - 128;
            const int e = vPlane[chromaRow + column / 2] - 128;
            out[3 * column] = ToByte(Y + 1.772 * d);
            out[3 * column + 1] = ToByte(Y - 0.34414 * d - 0.71414 * e);
            out[3 * column + 2] = ToByte(Y + 1.402 * e);
        }
    }
}

CStillSampleGrabberCallback2::~CStillSampleGrabberCallback2()
{
    if (MediaTypeHeld)
        FreeMediaType(MediaType);
    ReleaseFrames();
}

HRESULT CStillSampleGrabberCallback2::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

void CStillSampleGrabberCallback2::ReleaseFrames()
{
    delete[] FirstFrame;
    delete[] SecondFrame;
    FirstFrame = SecondFrame = nullptr;
    FirstWidth = FirstHeight = SecondWidth = SecondHeight = 0;
    FirstLength = SecondLength = 0;
    Spare = 0;
}

HRESULT CStillSampleGrabberCallback2::BufferCB(double, BYTE* buffer, LONG bufferLength)
{
    if (MediaType.majortype != MEDIATYPE_Video || MediaType.formattype != FORMAT_VideoInfo ||
        MediaType.cbFormat < sizeof(VIDEOINFOHEADER) || MediaType.pbFormat == nullptr)
        return VFW_E_INVALIDMEDIATYPE;

    delete[] StillFramePixels;
    StillFramePixels = nullptr;

    VIDEOINFOHEADER vih;
    std::memcpy(&vih, MediaType.pbFormat, sizeof vih);
    const LONG w = vih.bmiHeader.biWidth;
    const LONG h = vih.bmiHeader.biHeight;
    const int mode = DeviceMode.load();

    // An empty sample: the device could not take the still. The dialog is told at once (with no
    // picture), so the pending snapshot ends now rather than at its time limit.
    if (buffer == nullptr && bufferLength == 0) {
        if (mode == 0)
            ReleaseFrames();  // a half of a pair would be paired with the next picture's
        SendMessage(MainDialogWindow.load(), WM_STILL_IMAGE_READY, 0, 0);
        return S_OK;
    }
    // The raw modes and the decoded still mode deliver exactly two bytes per pixel. A size that
    // is not positive cannot be such a frame even when the product happens to match.
    if (mode >= 0 && mode <= 2 &&
        (w <= 0 || h <= 0 || static_cast<long long>(bufferLength) != static_cast<long long>(w) * h * 2)) {
        MessageBox(DriverMessage, MB_ICONERROR);
        return S_OK;
    }
    if (buffer == nullptr || bufferLength < 0)
        return S_OK;

    BYTE* copy = new (std::nothrow) BYTE[bufferLength > 0 ? bufferLength : 1];
    if (copy == nullptr) {
        // A pair that lost one half is dropped as a whole: holding on to the first half would
        // pair it with the first half of the next picture.
        if (mode == 0)
            ReleaseFrames();
        return S_OK;
    }
    if (bufferLength > 0)
        std::memcpy(copy, buffer, static_cast<std::size_t>(bufferLength));

    if (mode != 0) {
        // Frames are held between calls only in mode 0; a half pair left from there is stale.
        if (FirstFrame != nullptr || SecondFrame != nullptr)
            ReleaseFrames();
        FirstFrame = copy;
        FirstWidth = w;
        FirstHeight = h;
        FirstLength = bufferLength;
        BOOL ready = mode == 1 ? ProcessSingleRawFrame() : ProcessConvertedFrame();
        if (ready)
            SendMessage(MainDialogWindow.load(), WM_STILL_IMAGE_READY, 0, 0);
        ReleaseFrames();
        return S_OK;
    }

    if (FirstFrame == nullptr) {
        FirstFrame = copy;
        FirstWidth = w;
        FirstHeight = h;
        FirstLength = bufferLength;
    } else {
        delete[] SecondFrame;  // never set here; kept safe should that change
        SecondFrame = copy;
        SecondWidth = w;
        SecondHeight = h;
        SecondLength = bufferLength;
    }
    if (FirstFrame != nullptr && SecondFrame != nullptr) {
        if (ProcessRawFramePair())
            SendMessage(MainDialogWindow.load(), WM_STILL_IMAGE_READY, 0, 0);
        ReleaseFrames();
    }
    return S_OK;
}

BOOL CStillSampleGrabberCallback2::DevelopMosaic(BYTE* mosaic, DWORD width, DWORD height)
{
    // The chain works on whole 2 x 2 cells; an odd size would leave the output unwritten.
    if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0) {
        delete[] mosaic;
        return FALSE;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    BYTE* output = new (std::nothrow) BYTE[pixels * 3];
    if (output == nullptr) {
        delete[] mosaic;
        return FALSE;
    }
    RawUtil& context = GlobalRawUtil;
    context.FreeBuffers();
    context.Width = width;
    context.Height = height;
    context.RawData = mosaic;
    context.RgbData = output;
    context.YPlane = new (std::nothrow) BYTE[pixels];
    context.UPlane = new (std::nothrow) BYTE[pixels / 2];
    context.VPlane = new (std::nothrow) BYTE[pixels / 2];
    context.Yuy2Data = new (std::nothrow) BYTE[2 * pixels];
    if (context.YPlane == nullptr || context.UPlane == nullptr || context.VPlane == nullptr ||
        context.Yuy2Data == nullptr) {
        context.FreeBuffers();
        return FALSE;
    }

    context.Process();

    for (BYTE** buffer : {&context.RawData, &context.YPlane, &context.UPlane, &context.VPlane, &context.Yuy2Data}) {
        delete[] *buffer;
        *buffer = nullptr;
    }
    StillFramePixels = context.RgbData;
    context.RgbData = nullptr;
    PublishHeader(static_cast<LONG>(width), static_cast<LONG>(height), 24);
    return TRUE;
}

BOOL CStillSampleGrabberCallback2::ProcessSingleRawFrame()
{
    BYTE* frame = FirstFrame;
    FirstFrame = nullptr;
    if (frame == nullptr)
        return FALSE;
    // W x H = 2 x width x height, the frame's own length, checked by BufferCB.
    if (FirstWidth <= 0 || FirstHeight <= 0 ||
        static_cast<long long>(FirstLength) != 2LL * FirstWidth * FirstHeight) {
        delete[] frame;
        return FALSE;
    }
    return DevelopMosaic(frame, 2 * static_cast<DWORD>(FirstWidth), static_cast<DWORD>(FirstHeight));
}

BOOL CStillSampleGrabberCallback2::ProcessRawFramePair()
{
    if (FirstFrame == nullptr || SecondFrame == nullptr) {
        ReleaseFrames();
        return FALSE;
    }
    // Both halves must be the frame size the mosaic is laid out for.
    const long long half = 2LL * FirstWidth * FirstHeight;
    if (FirstWidth <= 0 || FirstHeight <= 0 || SecondWidth != FirstWidth || SecondHeight != FirstHeight ||
        FirstLength != half || SecondLength != half) {
        ReleaseFrames();
        return FALSE;
    }
    const DWORD width = 2 * static_cast<DWORD>(FirstWidth);
    const DWORD height = 2 * static_cast<DWORD>(FirstHeight);
    BYTE* combined = new (std::nothrow) BYTE[static_cast<std::size_t>(width) * height];
    if (combined == nullptr) {
        ReleaseFrames();
        return FALSE;
    }
    // The second half arrives with its rows in reverse order.
    FlipRowsVertically(height / 2, SecondFrame, width);
    std::memcpy(combined, FirstFrame, static_cast<std::size_t>(FirstLength));
    std::memcpy(combined + FirstLength, SecondFrame, static_cast<std::size_t>(SecondLength));
    ReleaseFrames();
    return DevelopMosaic(combined, width, height);
}

BOOL CStillSampleGrabberCallback2::ProcessConvertedFrame()
{
    BYTE* frame = FirstFrame;
    FirstFrame = nullptr;
    if (frame == nullptr)
        return FALSE;
    const LONG w = FirstWidth;
    const LONG h = FirstHeight;
    const LONG length = FirstLength;
    const GUID& subtype = MediaType.subtype;

    if (subtype == MEDIASUBTYPE_MJPG) {
        // A damaged header could claim any size; only the negotiated one is decoded.
        const BOOL ready = JpegFrameHasSize(frame, static_cast<std::size_t>(length), w, h) &&
                           ConvertJpegFrame(frame, length);
        delete[] frame;
        return ready;
    }
    const bool yuy2 = subtype == MEDIASUBTYPE_YUY2, i420 = subtype == MEDIASUBTYPE_I420;
    const bool rgb24 = subtype == MEDIASUBTYPE_RGB24, rgb32 = subtype == MEDIASUBTYPE_RGB32;
    if (!yuy2 && !i420 && !rgb24 && !rgb32) {
        delete[] frame;
        return TRUE;  // notified without a picture: the dialog refuses it
    }

    // Only RGB frames have a row order to honour: a negative height means top-down rows.
    const bool topDown = (rgb24 || rgb32) && h < 0;
    const long long rows = h < 0 ? -static_cast<long long>(h) : h;
    std::size_t needed = 0;
    std::size_t stride = 0;
    if (w > 0 && rows > 0 && static_cast<long long>(w) * rows <= static_cast<long long>(length)) {
        const std::size_t pw = static_cast<std::size_t>(w), ph = static_cast<std::size_t>(rows);
        if (yuy2)
            needed = pw * ph * 2;
        else if (i420)
            needed = I420FrameBytes(static_cast<int>(w), static_cast<int>(rows));
        else {
            stride = rgb24 ? (pw * 3 + 3) & ~std::size_t{3} : pw * 4;  // DIB rows
            needed = stride * (ph - 1) + pw * (rgb24 ? 3 : 4);
            // Some cameras send RGB24 rows of exactly 3 x width bytes: a frame too short for
            // padded rows but holding every tight one is taken that way.
            if (rgb24 && needed > static_cast<std::size_t>(length) && pw * 3 * ph <= static_cast<std::size_t>(length)) {
                stride = pw * 3;
                needed = stride * ph;
            }
        }
    }
    // A frame shorter than its size (possible only in mode 3) cannot give a whole picture; it
    // publishes nothing rather than reading past its end or showing a partial picture.
    if (needed == 0 || needed > static_cast<std::size_t>(length)) {
        delete[] frame;
        return TRUE;
    }

    const std::size_t width = static_cast<std::size_t>(w), height = static_cast<std::size_t>(rows);
    const std::size_t rowBytes = width * 3;
    BYTE* out = new (std::nothrow) BYTE[rowBytes * height];
    if (out == nullptr) {
        delete[] frame;
        return FALSE;
    }
    if (yuy2) {
        Yuy2ToRgb24Fast(out, static_cast<int>(w), frame, static_cast<int>(rows));
    } else if (i420) {
        I420ToRgb24(frame, out, static_cast<int>(w), static_cast<int>(rows));
    } else {
        const std::size_t pixelBytes = rgb24 ? 3 : 4;
        for (std::size_t r = 0; r < height; ++r) {
            const BYTE* src = frame + r * stride;
            BYTE* dst = out + (topDown ? height - 1 - r : r) * rowBytes;
            if (rgb24) {
                std::memcpy(dst, src, rowBytes);
            } else {
                for (std::size_t x = 0; x < width; ++x)  // B, G, R of B, G, R, X
                    std::memcpy(dst + 3 * x, src + pixelBytes * x, 3);
            }
        }
    }
    StillFramePixels = out;
    PublishHeader(w, static_cast<LONG>(rows), 24);
    delete[] frame;
    return TRUE;
}

BOOL CStillSampleGrabberCallback2::ConvertJpegFrame(BYTE* frame, LONG length)
{
    CMemFile input(1024);
    CMemFile output(1024);
    input.Attach(frame, static_cast<std::size_t>(length));
    CPicConver converter;
    converter.Convert(&input, &output, "bmp");  // its result is judged by the output's length
    input.Detach();  // the frame stays with the caller
    const std::size_t n = output.GetLength();
    if (n < 54)
        return FALSE;
    BITMAPINFOHEADER header;
    BYTE* pixels = nullptr;
    if (!TakeBmpPicture(output.Data(), n, &header, &pixels))
        return FALSE;
    StillFrameHeader = header;
    StillFramePixels = pixels;
    return TRUE;
}
