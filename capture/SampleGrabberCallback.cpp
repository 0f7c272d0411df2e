/*
 * Turns MJPG preview samples into 24-bit pictures and publishes them through two globals. BufferCB
 * checks the media type, decodes into Spare, exchanges Spare for the published buffer and then
 * sends a message that holds the streaming thread until the main window has answered. That wait is
 * what lets two threads use the globals without a lock.
 */
#include "SampleGrabberCallback.h"

#include <cstring>
#include <new>

#include "platform/MessageService.h"
#include "processing/BmpCodec.h"
#include "processing/JpegCodec.h"
#include "processing/ImageCodecs.h"

BITMAPINFOHEADER LiveFrameHeader = {};
BYTE* LiveFramePixels = nullptr;

void ResetLiveFrame()
{
    delete[] LiveFramePixels;
    LiveFramePixels = nullptr;
    LiveFrameHeader = BITMAPINFOHEADER{};
}

CSampleGrabberCallback::~CSampleGrabberCallback()
{
    // The published frame is not freed here: it belongs to LiveFramePixels and goes with
    // ResetLiveFrame.
    delete[] Spare;
    if (MediaTypeHeld)
        FreeMediaType(MediaType);
}

HRESULT CSampleGrabberCallback::QueryInterface(REFIID riid, void** ppv)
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

HRESULT CSampleGrabberCallback::BufferCB(double /*sampleTime*/, BYTE* buffer, LONG bufferLength)
{
    if (MediaType.majortype != MEDIATYPE_Video || MediaType.formattype != FORMAT_VideoInfo ||
        MediaType.cbFormat < sizeof(VIDEOINFOHEADER) || MediaType.pbFormat == nullptr)
        return VFW_E_INVALIDMEDIATYPE;
    // An empty sample: the device stopped sending frames and the preview has ended.
    if (buffer == nullptr && bufferLength == 0) {
        SendMessage(MainDialogWindow.load(), WM_PREVIEW_ENDED, 0, 0);
        return S_OK;
    }
    // The live view shows frames only when the preview delivers MJPG.
    if (MediaType.subtype != MEDIASUBTYPE_MJPG)
        return S_OK;
    if (buffer == nullptr || bufferLength <= 0)
        return S_OK;
    // A frame must be the size its media type announces: a damaged header claiming a huge
    // picture is refused before any pixel memory is taken for it.
    VIDEOINFOHEADER format;
    std::memcpy(&format, MediaType.pbFormat, sizeof format);
    const long long width = format.bmiHeader.biWidth;
    // Widened before the sign is dropped, as the lowest 32-bit height has no positive counterpart
    // in 32 bits.
    const long long height = format.bmiHeader.biHeight < 0 ? -static_cast<long long>(format.bmiHeader.biHeight)
                                                           : format.bmiHeader.biHeight;
    if (codec_detail::CheckSize(width, height) != DecodeStatus::Ok)
        return S_OK;
    const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // A spare that is large enough is kept: 2764800 bytes from a 1280 x 720 frame also take a 640
    // x 480 one (921600).
    if (SpareCapacity < need) {
        delete[] Spare;
        Spare = new (std::nothrow) BYTE[need];
        SpareCapacity = Spare ? need : 0;
        if (!Spare)
            return S_OK;
    }
    double dpiX = 0, dpiY = 0;
    if (DecodeJpegFrame(buffer, static_cast<std::size_t>(bufferLength), static_cast<int>(width),
                        static_cast<int>(height), Spare, &dpiX, &dpiY) != DecodeStatus::Ok)
        return S_OK;  // nothing decoded: the previous frame stays published

    BYTE* previous = LiveFramePixels;
    LiveFramePixels = Spare;
    LiveFrameHeader = TakenBmpHeader(static_cast<int>(width), static_cast<int>(height), dpiX, dpiY);
    const std::size_t capacity = SpareCapacity;
    // An unchanged pointer means the frame was not replaced, so its buffer and recorded capacity
    // can serve again. Otherwise the capacity is unknown and the buffer is freed; a null left by
    // ResetLiveFrame also goes that way.
    if (previous != nullptr && previous == Published) {
        Spare = previous;
        SpareCapacity = PublishedCapacity;
    } else {
        delete[] previous;
        Spare = nullptr;
        SpareCapacity = 0;
    }
    // Recorded before the message goes out, since its handler may put another buffer into
    // LiveFramePixels.
    Published = LiveFramePixels;
    PublishedCapacity = capacity;
    SendMessage(MainDialogWindow.load(), WM_LIVE_FRAME_READY, 0, 0);
    return S_OK;
}
