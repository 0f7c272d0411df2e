// A V4L2 camera's formats as capture capabilities: ENUM_FMT, then ENUM_FRAMESIZES for each
// format, then ENUM_FRAMEINTERVALS for each size, in the order the device lists them.
#pragma once

#include <vector>

#include "V4l2Io.h"
#include "platform/CaptureSource.h"

struct V4l2Format {
    DWORD PixelFormat = 0;  // V4L2 FOURCC
    int Width = 0;
    int Height = 0;
    LONGLONG MinFrameInterval = 333333;  // 100 ns units
    LONGLONG MaxFrameInterval = 333333;
    LONGLONG FrameInterval = 0;  // the one to stream at (S_PARM); 0: the shortest

    bool SameFrame(const V4l2Format& o) const
    {
        return PixelFormat == o.PixelFormat && Width == o.Width && Height == o.Height;
    }
};

// FOURCC <-> media subtype: YUYV is YUY2, YU12 is I420, the rest keep their code.
GUID SubtypeOfPixelFormat(DWORD pixelFormat);
DWORD PixelFormatOfSubtype(const GUID& subtype);

// Every capability, in device order. Stepwise and continuous size ranges give their smallest
// and largest size. Stops at the first failure other than the end of a list (EINVAL); the
// negated errno of such a failure goes to *error (0 otherwise).
std::vector<V4l2Format> EnumerateFormats(IV4l2Io& io, int fd, int* error);

// The media type of a capability (FORMAT_VideoInfo), and its 128-byte capability record.
AM_MEDIA_TYPE* MediaTypeOfFormat(const V4l2Format& format);
VIDEO_STREAM_CONFIG_CAPS StreamCapsOfFormat(const V4l2Format& format);
