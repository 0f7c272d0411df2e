#include "SampleGrabberCallback.h"

#include <cstring>

#include "platform/MemFile.h"
#include "platform/MessageService.h"
#include "processing/BmpCodec.h"
#include "processing/JpegCodec.h"
#include "processing/PicConver.h"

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
    // The live view shows frames only when the preview delivers MJPG.
    if (MediaType.subtype != MEDIASUBTYPE_MJPG)
        return S_OK;
    if (buffer == nullptr || bufferLength <= 0)
        return S_OK;
    // A frame must be the size its media type announces: a damaged header claiming a huge
    // picture is refused before any pixel memory is taken for it.
    VIDEOINFOHEADER format;
    std::memcpy(&format, MediaType.pbFormat, sizeof format);
    if (!JpegFrameHasSize(buffer, static_cast<std::size_t>(bufferLength), format.bmiHeader.biWidth,
                          format.bmiHeader.biHeight))
        return S_OK;

    CMemFile jpeg(buffer, static_cast<std::size_t>(bufferLength));
    CMemFile bmp(1024);
    CPicConver converter;
    converter.Convert(&jpeg, &bmp, "bmp");
    if (bmp.GetLength() < 54)
        return S_OK;  // nothing decoded: the previous frame stays published

    // The rows are taken without their DIB padding, as every reader of the live frame expects
    // 3 x width bytes per row.
    BITMAPINFOHEADER header{};
    BYTE* pixels = nullptr;
    if (!TakeBmpPicture(bmp.Data(), static_cast<std::size_t>(bmp.GetLength()), &header, &pixels))
        return S_OK;

    delete[] LiveFramePixels;
    LiveFramePixels = pixels;
    LiveFrameHeader = header;
    SendMessage(MainDialogWindow.load(), WM_LIVE_FRAME_READY, 0, 0);
    return S_OK;
}
