/*
 * Asks the driver for its pixel formats, frame sizes and frame intervals, and translates the
 * answers into DirectShow-style media types and capability records. EnumerateFormats runs the
 * nested lists and yields one V4l2Format per format and size, with AddIntervals filling in the
 * interval range. MediaTypeOfFormat and StreamCapsOfFormat work from such an entry alone, without
 * touching the device. The two subtype functions convert codes in opposite directions and must
 * stay each other's inverse.
 */
#include "V4l2Formats.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr DWORD Fourcc(char a, char b, char c, char d) { return MakeFourCC(a, b, c, d); }

// Besides sizing the buffer, 24 marks a compressed format for MediaTypeOfFormat. An uncompressed
// 24-bit format added here would be flagged as having variable sample sizes.
int BitsPerPixel(DWORD pixelFormat)
{
    if (pixelFormat == Fourcc('M', 'J', 'P', 'G') || pixelFormat == Fourcc('J', 'P', 'E', 'G'))
        return 24;
    if (pixelFormat == Fourcc('Y', 'U', '1', '2') || pixelFormat == Fourcc('N', 'V', '1', '2') ||
        pixelFormat == Fourcc('Y', 'V', '1', '2'))
        return 12;
    if (pixelFormat == Fourcc('G', 'R', 'E', 'Y'))
        return 8;
    return 16;
}

// Converts seconds as a fraction to 100 ns units, rounding down: 1/30 gives 333333. The cast comes
// first because a numerator of 1001 times 10000000 no longer fits in 32 bits. A zero denominator
// gives 0.
LONGLONG IntervalOf(const v4l2_fract& f)
{
    if (f.denominator == 0)
        return 0;
    return static_cast<LONGLONG>(f.numerator) * 10000000 / f.denominator;
}

// Reduces all intervals of one size to a shortest and a longest: 1/30 s and 1/5 s give 333333 and
// 2000000.
void AddIntervals(IV4l2Io& io, int fd, V4l2Format& format)
{
    v4l2_frmivalenum iv{};
    iv.pixel_format = format.PixelFormat;
    iv.width = static_cast<__u32>(format.Width);
    iv.height = static_cast<__u32>(format.Height);
    LONGLONG lo = 0, hi = 0;
    // The driver ends the list with an error; the limit of 64 stops the loop if it never does.
    for (iv.index = 0; iv.index < 64 && RetryIoctl(io, fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) >= 0; ++iv.index) {
        LONGLONG a, b;
        if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            a = b = IntervalOf(iv.discrete);
        } else {
            a = IntervalOf(iv.stepwise.min);
            b = IntervalOf(iv.stepwise.max);
        }
        if (lo == 0 || a < lo)
            lo = a;
        if (b > hi)
            hi = b;
        // A stepwise or continuous answer describes the whole range in one entry.
        if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE)
            break;
    }
    // With no usable interval the format keeps its defaults of 333333.
    if (lo > 0) {
        format.MinFrameInterval = lo;
        format.MaxFrameInterval = hi;
    }
}

}  // namespace

GUID SubtypeOfPixelFormat(DWORD pixelFormat)
{
    if (pixelFormat == V4L2_PIX_FMT_YUYV)
        return MEDIASUBTYPE_YUY2;
    if (pixelFormat == V4L2_PIX_FMT_YUV420)
        return MEDIASUBTYPE_I420;
    return FourCCGuid(pixelFormat);
}

DWORD PixelFormatOfSubtype(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_YUY2)
        return V4L2_PIX_FMT_YUYV;
    if (subtype == MEDIASUBTYPE_I420)
        return V4L2_PIX_FMT_YUV420;
    // The other subtypes are built from the FOURCC, which is their first field.
    return subtype.Data1;
}

std::vector<V4l2Format> EnumerateFormats(IV4l2Io& io, int fd, int* error)
{
    std::vector<V4l2Format> formats;
    if (error != nullptr)
        *error = 0;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; desc.index < 64; ++desc.index) {
        const int r = RetryIoctl(io, fd, VIDIOC_ENUM_FMT, &desc);
        if (r < 0) {
            // EINVAL is how the driver says the index is past the end; anything else is a real
            // failure and is handed back still negated.
            if (r != -EINVAL && error != nullptr)
                *error = r;
            break;
        }
        // A FOURCC the device describes twice is listed twice, but the driver answers for it
        // from its first description only: the second would repeat the first one's sizes.
        if ((desc.flags & V4L2_FMT_FLAG_EMULATED) ||
            std::any_of(formats.begin(), formats.end(), [&](const V4l2Format& f) { return f.PixelFormat == desc.pixelformat; }))
            continue;
        // Zeroed for each format, so the size list starts again at index 0.
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; size.index < 256; ++size.index) {
            const int s = RetryIoctl(io, fd, VIDIOC_ENUM_FRAMESIZES, &size);
            if (s < 0) {
                if (s != -EINVAL && error != nullptr)
                    *error = s;
                break;
            }
            auto add = [&](__u32 w, __u32 h) {
                V4l2Format f;
                f.PixelFormat = desc.pixelformat;
                f.Width = static_cast<int>(w);
                f.Height = static_cast<int>(h);
                AddIntervals(io, fd, f);
                formats.push_back(f);
            };
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                add(size.discrete.width, size.discrete.height);
            } else {
                // A range is cut down to its two ends, and its single entry covers everything, so
                // the size loop stops.
                add(size.stepwise.min_width, size.stepwise.min_height);
                add(size.stepwise.max_width, size.stepwise.max_height);
                break;
            }
        }
        // A failure in the inner loop ended only that loop; this ends the outer one. The formats
        // gathered so far are still returned, so the caller must look at *error.
        if (error != nullptr && *error != 0)
            break;
    }
    return formats;
}

AM_MEDIA_TYPE* MediaTypeOfFormat(const V4l2Format& format)
{
    const GUID subtype = SubtypeOfPixelFormat(format.PixelFormat);
    const int bits = BitsPerPixel(format.PixelFormat);
    // Multiplied in 64 bits before dividing: 640x480 at 16 bits gives 614400 bytes, and at 12 bits
    // 460800.
    const DWORD bytes = static_cast<DWORD>(static_cast<LONGLONG>(format.Width) * format.Height * bits / 8);
    AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(subtype, format.Width, format.Height, static_cast<WORD>(bits),
                                                 subtype.Data1, bytes);
    if (mt == nullptr)
        return nullptr;
    if (bits == 24) {  // compressed: the sample size varies
        mt->bFixedSizeSamples = FALSE;
        mt->bTemporalCompression = FALSE;
    }
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    // The shortest interval, that is, the highest frame rate.
    vih->AvgTimePerFrame = format.MinFrameInterval;
    return mt;
}

// Minimum and maximum sizes are equal because each entry stands for exactly one size; only the
// frame interval has a range.
VIDEO_STREAM_CONFIG_CAPS StreamCapsOfFormat(const V4l2Format& format)
{
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = FORMAT_VideoInfo;
    caps.InputSize = {format.Width, format.Height};
    caps.MinCroppingSize = caps.MaxCroppingSize = {format.Width, format.Height};
    caps.MinOutputSize = caps.MaxOutputSize = {format.Width, format.Height};
    caps.MinFrameInterval = format.MinFrameInterval;
    caps.MaxFrameInterval = format.MaxFrameInterval;
    return caps;
}
