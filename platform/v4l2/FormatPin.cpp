/*
 * Presents a fixed list of formats as media types and keeps the chosen one in `format`. SetFormat
 * changes only that choice, under `lock`; Run passes a copy of it to the preview's stream, so a
 * stream already running keeps its old format. The pin's category decides whether Run and Stop
 * reach the still or the preview side of `streams`.
 */
#include "FormatPin.h"

#include <algorithm>
#include <cstring>

namespace {

// The result points into the media type's own format block and lives no longer than that; null
// when the block is of another type or too short.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE* mt)
{
    if (mt == nullptr || mt->formattype != FORMAT_VideoInfo || mt->pbFormat == nullptr ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
}

}  // namespace

// The argument has been moved from, so the current format is read from the member, which must be
// initialised first. at() throws when `current` is outside the list, as with an empty one.
FormatPin::FormatPin(IUnknown& filter, IPinStreams& streams, const GUID& category, std::vector<V4l2Format> formats,
                     std::size_t current)
    : COutputPin(filter, category), streams(streams), formats(std::move(formats)), format(this->formats.at(current))
{
}

V4l2Format FormatPin::Format()
{
    std::lock_guard<std::mutex> guard(lock);
    return format;
}

HRESULT FormatPin::ConnectionMediaType(AM_MEDIA_TYPE* mediaType)
{
    if (mediaType == nullptr)
        return E_POINTER;
    AM_MEDIA_TYPE* mt = MediaTypeOfFormat(Format());
    if (mt == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = CopyMediaType(mediaType, mt);
    // The temporary is freed whether or not the copy succeeded.
    DeleteMediaType(mt);
    return hr;
}

HRESULT FormatPin::Run(SampleCallback callback)
{
    if (streams.Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (!callback)
        return E_POINTER;
    // No format goes along here: a still's format comes with each trigger.
    if (Category() == PIN_CATEGORY_STILL)
        return streams.RunStill(std::move(callback));
    return streams.RunPreview(Format(), std::move(callback));
}

HRESULT FormatPin::Stop()
{
    return Category() == PIN_CATEGORY_STILL ? streams.StopStill() : streams.StopPreview();
}

HRESULT FormatPin::SetFormat(AM_MEDIA_TYPE* mediaType)
{
    if (streams.Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    const VIDEOINFOHEADER* vih = VideoInfo(mediaType);
    if (vih == nullptr || mediaType->majortype != MEDIATYPE_Video)
        return VFW_E_INVALIDMEDIATYPE;
    const DWORD pixelFormat = PixelFormatOfSubtype(mediaType->subtype);
    for (const V4l2Format& f : formats) {
        if (f.PixelFormat == pixelFormat && f.Width == vih->bmiHeader.biWidth && f.Height == vih->bmiHeader.biHeight) {
            std::lock_guard<std::mutex> guard(lock);
            // Copied whole first, so an AvgTimePerFrame of 0 keeps the listed interval. Otherwise
            // a wish for 200000 in a range of 333333 to 2000000 becomes 333333. The inner max
            // keeps the bounds in order, which std::clamp requires: a maximum of 0 is raised to
            // the minimum.
            format = f;  // takes effect when the stream starts
            // The frame rate the media type asks for, within what the frame offers.
            if (vih->AvgTimePerFrame > 0)
                format.FrameInterval = std::clamp<LONGLONG>(vih->AvgTimePerFrame, f.MinFrameInterval,
                                                            std::max(f.MinFrameInterval, f.MaxFrameInterval));
            return S_OK;
        }
    }
    return VFW_E_INVALIDMEDIATYPE;
}

HRESULT FormatPin::GetFormat(AM_MEDIA_TYPE** mediaType)
{
    if (mediaType == nullptr)
        return E_POINTER;
    *mediaType = MediaTypeOfFormat(Format());
    // The caller owns the media type and frees it.
    return *mediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT FormatPin::GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* streamCaps)
{
    if (mediaType == nullptr || streamCaps == nullptr)
        return E_POINTER;
    *mediaType = nullptr;
    // S_FALSE ends an enumeration by index, with the output pointer already null.
    if (index < 0 || index >= static_cast<int>(formats.size()))
        return S_FALSE;
    const V4l2Format& f = formats[static_cast<std::size_t>(index)];
    *mediaType = MediaTypeOfFormat(f);
    if (*mediaType == nullptr)
        return E_OUTOFMEMORY;
    const VIDEO_STREAM_CONFIG_CAPS caps = StreamCapsOfFormat(f);
    // The caller's buffer must hold a whole VIDEO_STREAM_CONFIG_CAPS; no size is passed to check
    // it by.
    std::memcpy(streamCaps, &caps, sizeof(caps));
    return S_OK;
}
