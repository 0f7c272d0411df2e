/*
 * Opens a V4L2 node as a source filter and gives it a capture pin, usually a still pin, extension
 * unit access and a brightness control. Open() does all the checks and the setup in order, and
 * hands out the filter only when every step has succeeded. From construction on the filter owns
 * the descriptor, which its engine, the unit queries and the brightness calls share. The list of
 * streamed formats kept at opening later decides which still sizes can be taken. The brightness
 * methods ask the driver afresh each time and cache nothing.
 */
#include "V4l2SourceFilter.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ProductConfig.h"
#include "platform/Trace.h"

namespace {

// The still pin's list: with still method 0 or 1 a still is a frame of the video stream; with
// methods 2 and 3 the device describes its own still sizes. The driver reaches only those it can
// also stream, but every one is listed: the size a still is chosen by stays the device's own,
// and a trigger refuses one the driver cannot reach (taking a frame of another size, such as the
// preview's, for the still would hand the wrong picture on).
std::vector<V4l2Format> StillFormats(const std::vector<V4l2Format>& video, const UvcDescriptorInfo& descriptors)
{
    if (descriptors.StillCaptureMethod <= 1)
        return video;
    std::vector<V4l2Format> still;
    for (const UvcStillSize& size : descriptors.StillSizes) {
        V4l2Format f;
        // Descriptors call this format YUY2 and V4L2 calls it YUYV. Without the translation,
        // SameFrame would never match such a still size to a streamed one.
        f.PixelFormat = size.FourCC == MakeFourCC('Y', 'U', 'Y', '2') ? MakeFourCC('Y', 'U', 'Y', 'V') : size.FourCC;
        f.Width = size.Width;
        f.Height = size.Height;
        const auto streamed = std::find_if(video.begin(), video.end(), [&](const V4l2Format& v) { return v.SameFrame(f); });
        // The streamed entry carries the frame intervals the driver reported; a size that is not
        // streamed keeps the default ones.
        if (streamed != video.end())
            f = *streamed;
        // The same size can appear in more than one descriptor; it is listed once, at its first
        // place.
        if (std::none_of(still.begin(), still.end(), [&](const V4l2Format& s) { return s.SameFrame(f); }))
            still.push_back(f);
    }
    return still;
}

}  // namespace

// ---- Opening ----

HRESULT V4l2SourceFilter::Open(IV4l2Io& io, const std::string& path, const UsbSysfsInfo& info,
                               V4l2SourceFilter** filter)
{
    if (filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    int fd;
    // RetryIoctl covers ioctls only, so an interrupted open is repeated here. O_NONBLOCK makes
    // later buffer calls return EAGAIN instead of waiting.
    do
        fd = io.Open(path, O_RDWR | O_NONBLOCK);
    while (fd == -EINTR);
    if (fd < 0) {
        Trace("V4L2: open %s: %s\n", path.c_str(), ErrnoName(-fd));
        return HresultFromErrno(-fd);
    }
    auto* f = new V4l2SourceFilter(io, fd, path, info);  // closes fd when released
    // Every failure from here on must go through this: releasing the filter also closes fd, so a
    // separate Close would close it twice. An error of 0 means no system call failed, and the
    // trace then shows just "errno".
    auto fail = [&](HRESULT hr, const char* step, int error) {
        Trace("V4L2: %s %s: %s\n", step, path.c_str(), ErrnoName(error));
        f->Release();
        return hr;
    };

    v4l2_capability cap{};
    if (const int r = RetryIoctl(io, fd, VIDIOC_QUERYCAP, &cap); r < 0)
        return fail(HresultFromErrno(-r), "QUERYCAP", -r);
    // Prefers the capabilities of this node over those of the whole device, as IsCaptureNode does.
    const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return fail(VFW_E_NOT_FOUND, "no video capture with streaming on", 0);

    int error = 0;
    const std::vector<V4l2Format> video = EnumerateFormats(io, fd, &error);
    // Any failure other than the end of a list refuses the device, even if some formats were
    // already found.
    if (error < 0)
        return fail(HresultFromErrno(-error), "ENUM_FMT", -error);
    if (video.empty())
        return fail(VFW_E_NOT_FOUND, "no formats on", 0);

    // The format the device is in now is the capture pin's first format; claiming it refuses a
    // device that another program streams.
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Stays 0, the first listed format, if the driver gives no current format or one that is not
    // in the list.
    std::size_t currentIndex = 0;
    if (RetryIoctl(io, fd, VIDIOC_G_FMT, &current) >= 0) {
        for (std::size_t i = 0; i < video.size(); ++i) {
            if (video[i].PixelFormat == current.fmt.pix.pixelformat &&
                video[i].Width == static_cast<int>(current.fmt.pix.width) &&
                video[i].Height == static_cast<int>(current.fmt.pix.height)) {
                currentIndex = i;
                break;
            }
        }
    }
    // Cleared so that no line or image size from G_FMT is carried into S_FMT; the driver works
    // those out itself.
    current = {};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    current.fmt.pix.width = static_cast<__u32>(video[currentIndex].Width);
    current.fmt.pix.height = static_cast<__u32>(video[currentIndex].Height);
    current.fmt.pix.pixelformat = video[currentIndex].PixelFormat;
    current.fmt.pix.field = V4L2_FIELD_ANY;
    // A device in use elsewhere typically answers EBUSY, which reaches the caller as
    // HRESULT_ERROR_BUSY.
    if (const int r = RetryIoctl(io, fd, VIDIOC_S_FMT, &current); r < 0)
        return fail(HresultFromErrno(-r), "S_FMT", -r);

    f->capturePin = std::make_unique<FormatPin>(static_cast<IBaseFilter&>(*f), static_cast<IPinStreams&>(*f),
                                                PIN_CATEGORY_CAPTURE, video, currentIndex);
    // Must be set before the loop below, because Streamable() searches this list.
    f->video = video;
    std::vector<V4l2Format> still = StillFormats(video, info.Descriptors);
    for (const V4l2Format& s : still)
        if (!f->Streamable(s))
            Trace("V4L2: %s: still size %dx%d is a still image only; the driver cannot take it\n", path.c_str(),
                  s.Width, s.Height);
    if (still.empty())
        Trace("V4L2: %s: still method %d without still sizes: no still pin\n", path.c_str(),
              info.Descriptors.StillCaptureMethod);
    else
        f->stillPin = std::make_unique<FormatPin>(static_cast<IBaseFilter&>(*f), static_cast<IPinStreams&>(*f),
                                                  PIN_CATEGORY_STILL, std::move(still), 0);

    // These pointers refer into the caller's info and are used only within this call. If several
    // units match, the first in descriptor order is taken.
    const auto units = FindExtensionUnits(info.Descriptors, PROPSETID_ASIC_XU);
    if (!units.empty())
        f->xu.SetUnit(units.front()->UnitId, units.front()->Controls);
    if (units.size() > 1)
        Trace("V4L2: %s: %zu extension units with the register GUID, unit %d is used\n", path.c_str(), units.size(),
              f->xu.Unit());

    // Comes last, when the pins and the unit are in place. A failure in an earlier step therefore
    // destroys a filter whose engine was never started, and Shutdown() has to cope with that.
    if (!f->Engine().Start())
        return fail(E_OUTOFMEMORY, "no wake-up event for", 0);
    *filter = f;
    return S_OK;
}

// The base class is built before the members io and fd are set, and UnitQuery reads both. The
// callback must therefore not be called until construction is over. The engine gets the
// constructor's own parameters, which are valid already.
V4l2SourceFilter::V4l2SourceFilter(IV4l2Io& io, int fd, std::string path, UsbSysfsInfo info)
    : StreamSourceFilter("V4L2", std::make_unique<StreamEngine>(io, fd),
                         [this](BYTE request, int selector, BYTE* data, WORD length) {
                             return UnitQuery(request, selector, data, length);
                         }),
      io(io), fd(fd), path(std::move(path)), info(std::move(info))
{
}

// The order matters: the engine uses fd, so it is shut down and destroyed before the descriptor is
// closed. Closing first could let its threads act on a number the system has already given to
// another file.
V4l2SourceFilter::~V4l2SourceFilter()
{
    Engine().Shutdown();  // joins every thread and unmaps every buffer
    engine.reset();
    io.Close(fd);
}

// ---- Extension unit, still sizes ----

bool V4l2SourceFilter::Streamable(const V4l2Format& format) const
{
    // Compares pixel format, width and height only; frame intervals play no part.
    return std::any_of(video.begin(), video.end(), [&](const V4l2Format& v) { return v.SameFrame(format); });
}

// Sends one request to the extension unit chosen in Open(). The driver reads or writes length
// bytes at data, depending on the request, so the buffer must be at least that long. The result is
// the raw one: negative values are negated errnos.
int V4l2SourceFilter::UnitQuery(BYTE request, int selector, BYTE* data, WORD length)
{
    uvc_xu_control_query query{};
    query.unit = static_cast<__u8>(xu.Unit());
    query.selector = static_cast<__u8>(selector);
    query.query = request;
    query.size = length;
    query.data = data;
    return RetryIoctl(io, fd, UVCIOC_CTRL_QUERY, &query);
}

// S_OK means the still may be taken; sizes that exist only in the still descriptors are refused
// here.
HRESULT V4l2SourceFilter::StillRefusal(const V4l2Format& format)
{
    if (Streamable(format))
        return S_OK;
    Trace("V4L2: %s: a still of %dx%d cannot be taken: the device streams no such size\n", path.c_str(), format.Width,
          format.Height);
    return E_STILL_SIZE_NOT_STREAMED;
}

// ---- Brightness ----

HRESULT V4l2SourceFilter::QueryBrightness(v4l2_queryctrl* control)
{
    *control = {};
    control->id = V4L2_CID_BRIGHTNESS;
    // EINVAL is the driver's answer for a control it does not have, so it becomes "not found" and
    // is kept apart from real failures.
    if (const int r = RetryIoctl(io, fd, VIDIOC_QUERYCTRL, control); r < 0)
        return r == -EINVAL ? HRESULT_ERROR_NOT_FOUND : Failed(r);
    // A disabled control is treated as if it did not exist.
    if (control->flags & V4L2_CTRL_FLAG_DISABLED)
        return HRESULT_ERROR_NOT_FOUND;
    return S_OK;
}

HRESULT V4l2SourceFilter::GetRange(LONG property, LONG* min, LONG* max, LONG* steppingDelta, LONG* defaultValue,
                                   LONG* capsFlags)
{
    if (!min || !max || !steppingDelta || !defaultValue || !capsFlags)
        return E_POINTER;
    if (Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (property != VideoProcAmp_Brightness)
        return HRESULT_ERROR_NOT_FOUND;
    v4l2_queryctrl control;
    // The outputs are written only after the query succeeds, so a failed call leaves the caller's
    // values alone.
    if (const HRESULT hr = QueryBrightness(&control); FAILED(hr))
        return hr;
    *min = control.minimum;
    *max = control.maximum;
    *steppingDelta = control.step;
    *defaultValue = control.default_value;
    *capsFlags = VideoProcAmp_Flags_Manual;  // UVC brightness has no automatic mode
    return S_OK;
}

HRESULT V4l2SourceFilter::Set(LONG property, LONG value, LONG flags)
{
    if (Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (property != VideoProcAmp_Brightness)
        return HRESULT_ERROR_NOT_FOUND;
    // Only manual mode is accepted, matching the flags that GetRange reports.
    if (flags != VideoProcAmp_Flags_Manual)
        return E_INVALIDARG;
    // The driver clamps a value outside the range instead of refusing it; the range is checked
    // here so that such a value is refused and the device keeps the one it has.
    v4l2_queryctrl range;
    if (const HRESULT hr = QueryBrightness(&range); FAILED(hr))
        return hr;
    // Both ends are allowed: with a range of 0 to 255, 255 is set and 256 gives E_INVALIDARG.
    if (value < range.minimum || value > range.maximum)
        return E_INVALIDARG;
    v4l2_control control{};
    control.id = V4L2_CID_BRIGHTNESS;
    control.value = value;
    // ERANGE from the driver gets the same code as the check above, so callers see one answer for
    // a bad value.
    if (const int r = RetryIoctl(io, fd, VIDIOC_S_CTRL, &control); r < 0)
        return r == -ERANGE ? E_INVALIDARG : Failed(r);
    return S_OK;
}

HRESULT V4l2SourceFilter::Get(LONG property, LONG* value, LONG* flags)
{
    if (value == nullptr || flags == nullptr)
        return E_POINTER;
    if (Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (property != VideoProcAmp_Brightness)
        return HRESULT_ERROR_NOT_FOUND;
    v4l2_control control{};
    control.id = V4L2_CID_BRIGHTNESS;
    // No QueryBrightness here: G_CTRL itself answers EINVAL when the control is missing, which
    // becomes the same "not found".
    if (const int r = RetryIoctl(io, fd, VIDIOC_G_CTRL, &control); r < 0)
        return r == -EINVAL ? HRESULT_ERROR_NOT_FOUND : Failed(r);
    *value = control.value;
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
}
