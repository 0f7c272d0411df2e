/*
 * Takes a UVC scanner over from the kernel's driver and presents it as a source filter with a
 * capture pin, a still pin, a brightness control and an extension unit. Open() checks the
 * descriptors before it touches the device, then detaches the drivers, claims both interfaces,
 * builds the pins and starts the engine. What it has taken is recorded in `detached` and
 * `claimed`, so that the destructor can undo a half-finished open as well as a complete one.
 * Brightness and extension unit requests both go out through UnitRequest().
 */
#include "UsbSourceFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ProductConfig.h"
#include "platform/Trace.h"
#include "platform/v4l2/V4l2Errors.h"

namespace {

constexpr int kControlTimeoutMs = 2000;

// UVC and V4L2 name the same packed 4:2:2 layout differently, YUY2 and YUYV; any other code passes
// through unchanged.
DWORD PixelFormat(DWORD uvcFourCC)
{
    return uvcFourCC == MakeFourCC('Y', 'U', 'Y', '2') ? MakeFourCC('Y', 'U', 'Y', 'V') : uvcFourCC;
}

// One entry per pair of format and frame size, in descriptor order. A format without frame sizes
// adds nothing, so the list can be empty even when formats exist.
std::vector<V4l2Format> VideoFormats(const UvcUsbLayout& layout)
{
    std::vector<V4l2Format> out;
    for (const UvcFormat& f : layout.Formats)
        for (const UvcFrameSize& s : f.Frames)
            out.push_back({PixelFormat(f.FourCC), s.Width, s.Height, s.MinInterval, s.MaxInterval, 0});
    return out;
}

// With still method 2 or 3 the device's own still sizes, every one of which it can send; with 0
// or 1 a still is a frame of the video stream.
std::vector<V4l2Format> StillFormats(const UvcUsbLayout& layout, const std::vector<V4l2Format>& video)
{
    if (layout.StillMethod <= 1)
        return video;
    std::vector<V4l2Format> out;
    for (const UvcFormat& f : layout.Formats)
        for (const auto& [w, h] : f.StillSizes) {
            // StillSizes holds only width and height, so one fixed interval fills both the minimum
            // and the maximum.
            const V4l2Format s{PixelFormat(f.FourCC), w, h, 333333, 333333, 0};
            if (std::none_of(out.begin(), out.end(), [&](const V4l2Format& o) { return o.SameFrame(s); }))
                out.push_back(s);
        }
    return out;
}

}  // namespace

// The provider puts these texts after "The scanner cannot be opened: " and adds the full stop, so
// they start in lower case and end without one.
const char* UsbOpenFailureText(UsbOpenFailure failure)
{
    switch (failure) {
    case UsbOpenFailure::None: return "";
    case UsbOpenFailure::Access:
        return "no permission to use the scanner's USB device (install the program's udev rule, or see the README)";
    case UsbOpenFailure::Busy: return "the scanner is in use by another program";
    case UsbOpenFailure::KernelDriver: return "the system's video driver did not release the scanner";
    case UsbOpenFailure::Gone: return "the scanner was disconnected";
    case UsbOpenFailure::NotUvc: return "the device is not a USB video camera";
    case UsbOpenFailure::Other: return "the scanner's USB device could not be opened";
    }
    return "";
}

// ---- Opening and closing ----

HRESULT UsbSourceFilter::Open(IUsbIo& io, const UsbDeviceEntry& device, UsbSourceFilter** filter, UsbOpenFailure* why)
{
    // The reason is optional for the caller; without `why` it goes to a local, and the steps below
    // can set it unconditionally.
    UsbOpenFailure ignored;
    UsbOpenFailure& failure = why != nullptr ? *why : ignored;
    failure = UsbOpenFailure::None;
    if (filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    const std::string where = std::to_string(device.Bus) + "-" + device.PortPath;
    std::vector<BYTE> bytes;
    if (const int r = io.Descriptors(device, &bytes); r < 0) {
        Trace("USB: %s: descriptors: %s\n", where.c_str(), ErrnoName(-r));
        failure = r == -ENODEV || r == -ENOENT ? UsbOpenFailure::Gone : UsbOpenFailure::Other;
        return HresultFromErrno(-r);
    }
    UvcUsbLayout layout = ParseUvcUsbLayout(bytes.data(), bytes.size());
    // An alternate setting is required here because the trace near the end reads
    // Alternates.front(), which needs at least one entry.
    if (!layout.Valid() || layout.Alternates.empty()) {
        Trace("USB: %s: no video control and streaming interfaces with formats and an endpoint\n", where.c_str());
        failure = UsbOpenFailure::NotUvc;
        return VFW_E_NOT_FOUND;
    }
    const int handle = io.Open(device);
    if (handle < 0) {
        Trace("USB: open %s: %s\n", where.c_str(), ErrnoName(-handle));
        failure = handle == -EACCES || handle == -EPERM ? UsbOpenFailure::Access
            : handle == -ENODEV                         ? UsbOpenFailure::Gone
            : handle == -EBUSY                          ? UsbOpenFailure::Busy
                                                        : UsbOpenFailure::Other;
        return HresultFromErrno(-handle);
    }
    // From here the filter owns the handle and its destructor closes it, so later failures must go
    // through `fail` and not call io.Close() themselves. The same bytes are parsed a second time
    // into the form FindExtensionUnits() searches.
    auto* f = new UsbSourceFilter(io, handle, layout, ParseUvcDescriptors(bytes.data(), bytes.size()));
    auto fail = [&](UsbOpenFailure kind, const char* step, int error) {
        Trace("USB: %s: %s: %s\n", where.c_str(), step, ErrnoName(-error));
        // A lost device overrides the reason of the step: a scanner unplugged during the claim is
        // reported as Gone, not as Busy or Other.
        failure = error == -ENODEV ? UsbOpenFailure::Gone : kind;
        f->Release();  // gives back what was taken
        return HresultFromErrno(-error);
    };
    // Releasing the VideoControl interface unbinds the kernel's driver from the whole camera.
    for (const int number : {layout.ControlInterface, layout.StreamingInterface}) {
        // ENOENT and EOPNOTSUPP count as no driver to detach; the claim below then shows whether
        // the interface can be had.
        const int active = io.KernelDriverActive(handle, number);
        if (active < 0 && active != -ENOENT && active != -EOPNOTSUPP)
            return fail(UsbOpenFailure::KernelDriver, "kernel driver state", active);
        if (active == 1) {
            const int r = io.DetachKernelDriver(handle, number);
            if (r < 0 && r != -ENOENT)  // ENOENT: the driver let go of it with the other interface
                return fail(r == -EACCES || r == -EPERM ? UsbOpenFailure::Access : UsbOpenFailure::KernelDriver,
                            "releasing the kernel driver", r);
            // Tells GiveBack() that the kernel's driver had the camera. If no driver was active on
            // either interface this stays false, and closing attaches none.
            f->detached = true;
        }
    }
    // A second loop, because both interfaces must be free of their drivers before either is
    // claimed. Each claim is recorded as it succeeds, so if the second fails only the first is
    // released.
    for (const int number : {layout.ControlInterface, layout.StreamingInterface}) {
        const int r = io.ClaimInterface(handle, number);
        if (r < 0)
            return fail(r == -EBUSY ? UsbOpenFailure::Busy : UsbOpenFailure::Other, "claiming the interface", r);
        f->claimed.push_back(number);
    }

    const std::vector<V4l2Format> video = VideoFormats(layout);
    // ENOENT only supplies the returned error code; the reason given to the user is still NotUvc.
    if (video.empty())
        return fail(UsbOpenFailure::NotUvc, "formats", -ENOENT);
    f->capturePin = std::make_unique<FormatPin>(static_cast<IBaseFilter&>(*f), static_cast<IPinStreams&>(*f),
                                                PIN_CATEGORY_CAPTURE, video, 0);
    std::vector<V4l2Format> still = StillFormats(layout, video);
    // With still method 0 or 1 this list is a copy of the video formats and is never empty here.
    // With 2 or 3 it can be, and the filter then gets no still pin.
    if (!still.empty())
        f->stillPin = std::make_unique<FormatPin>(static_cast<IBaseFilter&>(*f), static_cast<IPinStreams&>(*f),
                                                  PIN_CATEGORY_STILL, std::move(still), 0);
    const auto units = FindExtensionUnits(f->descriptors, PROPSETID_ASIC_XU);
    // If several units match, the first one is used.
    if (!units.empty())
        f->xu.SetUnit(units.front()->UnitId, units.front()->Controls);
    Trace("USB: %s: still method %d, %zu formats, extension unit %d, %s endpoint 0x%02x\n", where.c_str(),
          layout.StillMethod, layout.Formats.size(), f->xu.Unit(),
          layout.Alternates.front().Isochronous ? "isochronous" : "bulk", layout.Alternates.front().Endpoint);
    // Started last, when the pins and the unit are in place and no step that could fail remains.
    f->Engine().Start();
    *filter = f;
    return S_OK;
}

// The base is initialised before the members, so the engine copies the layout parameter before
// std::move empties it. For the same reason the base may store the request callback but must not
// call it while constructing: `xu`, `io` and `layout` do not exist yet.
UsbSourceFilter::UsbSourceFilter(IUsbIo& io, int handle, UvcUsbLayout layout, UvcDescriptorInfo descriptors)
    : StreamSourceFilter("USB", std::make_unique<UsbStreamEngine>(io, handle, layout),
                         [this](BYTE request, int selector, BYTE* data, WORD length) {
                             // A short answer is no answer.
                             const int r = UnitRequest(request, xu.Unit(), selector, data, length);
                             // For a length of 4, an answer of 4 bytes becomes 0 and one of 2
                             // bytes becomes -EPROTO; a negative errno passes through.
                             return r < 0 ? r : r == length ? 0 : -EPROTO;
                         }),
      io(io), handle(handle), layout(std::move(layout)), descriptors(std::move(descriptors))
{
}

UsbSourceFilter::~UsbSourceFilter()
{
    // The order matters: the engine stops before its interfaces are released, Vanished() is read
    // while the engine still exists, and the handle is closed last because GiveBack() still uses
    // it.
    Engine().Shutdown();
    const bool gone = engine->Vanished();
    engine.reset();
    GiveBack(gone);
    io.Close(handle);
}

void UsbSourceFilter::GiveBack(bool gone)
{
    // Released in the reverse order of claiming, so the streaming interface goes before the
    // control interface. This has to precede the attach below, which fails on a claimed interface.
    for (auto it = claimed.rbegin(); it != claimed.rend(); ++it)
        io.ReleaseInterface(handle, *it);
    claimed.clear();
    if (!detached || gone)
        return;
    // The driver takes the whole camera back through its VideoControl interface; the streaming
    // interface then answers EBUSY, which is its driver having it already.
    const int r = io.AttachKernelDriver(handle, layout.ControlInterface);
    // ENODEV is not traced: the camera was unplugged in the meantime and there is nothing to give
    // back.
    if (r < 0 && r != -ENODEV)
        Trace("USB: giving the camera back to the kernel driver: %s\n", ErrnoName(-r));
    // Needed only if the attach above left the streaming interface without a driver.
    if (io.KernelDriverActive(handle, layout.StreamingInterface) == 0)
        io.AttachKernelDriver(handle, layout.StreamingInterface);
}

// ---- Extension unit ----

int UsbSourceFilter::UnitRequest(BYTE request, int unit, int selector, BYTE* data, WORD length)
{
    // SET_CUR is the one request used here that sends data to the device; the GET requests read
    // into `data`.
    const BYTE type = request == uvc::SET_CUR ? uvc::RequestOut : uvc::RequestIn;
    // UVC puts the selector in the high byte of wValue, and the unit above the interface number in
    // wIndex: selector 2 gives 0x0200, unit 3 on interface 1 gives 0x0301.
    return io.Control(handle, type, request, static_cast<WORD>(selector << 8),
                      static_cast<WORD>((unit << 8) | layout.ControlInterface), data, length, kControlTimeoutMs);
}

// ---- Brightness ----

HRESULT UsbSourceFilter::BrightnessValue(BYTE request, LONG* value)
{
    BYTE bytes[2] = {};
    const int r = UnitRequest(request, layout.ProcessingUnit, uvc::PU_BRIGHTNESS_CONTROL, bytes, sizeof(bytes));
    if (r < 0)
        return Failed(r);
    // A short answer would leave part of the value at zero, so it is refused and *value stays
    // unwritten.
    if (r != static_cast<int>(sizeof(bytes)))
        return HRESULT_ERROR_GEN_FAILURE;
    // GET_RES is unsigned; the others are the control's signed 16-bit value.
    const int raw = bytes[0] | (bytes[1] << 8);
    *value = request == uvc::GET_RES ? raw : static_cast<int16_t>(raw);
    return S_OK;
}

HRESULT UsbSourceFilter::GetRange(LONG property, LONG* min, LONG* max, LONG* steppingDelta, LONG* defaultValue,
                                  LONG* capsFlags)
{
    if (!min || !max || !steppingDelta || !defaultValue || !capsFlags)
        return E_POINTER;
    if (Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (property != VideoProcAmp_Brightness || !layout.Brightness)
        return HRESULT_ERROR_NOT_FOUND;
    // Four separate requests, stopping at the first failure; outputs already filled keep their
    // values, so a caller may use them only on success.
    for (const auto& [request, out] : {std::pair{uvc::GET_MIN, min}, std::pair{uvc::GET_MAX, max},
                                       std::pair{uvc::GET_RES, steppingDelta}, std::pair{uvc::GET_DEF, defaultValue}})
        if (const HRESULT hr = BrightnessValue(request, out); FAILED(hr))
            return hr;
    *capsFlags = VideoProcAmp_Flags_Manual;  // UVC brightness has no automatic mode
    return S_OK;
}

HRESULT UsbSourceFilter::Set(LONG property, LONG value, LONG flags)
{
    if (Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (property != VideoProcAmp_Brightness || !layout.Brightness)
        return HRESULT_ERROR_NOT_FOUND;
    if (flags != VideoProcAmp_Flags_Manual)
        return E_INVALIDARG;
    // The limits are asked from the device on each call, and a value outside them is refused, not
    // clamped.
    LONG lo = 0, hi = 0;
    if (const HRESULT hr = BrightnessValue(uvc::GET_MIN, &lo); FAILED(hr))
        return hr;
    if (const HRESULT hr = BrightnessValue(uvc::GET_MAX, &hi); FAILED(hr))
        return hr;
    if (value < lo || value > hi)
        return E_INVALIDARG;
    // The reverse of BrightnessValue(): -10 is sent as F6 FF.
    BYTE bytes[2] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>((value >> 8) & 0xFF)};
    const int r = UnitRequest(uvc::SET_CUR, layout.ProcessingUnit, uvc::PU_BRIGHTNESS_CONTROL, bytes, sizeof(bytes));
    return r < 0 ? Failed(r) : S_OK;
}

HRESULT UsbSourceFilter::Get(LONG property, LONG* value, LONG* flags)
{
    if (value == nullptr || flags == nullptr)
        return E_POINTER;
    if (Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (property != VideoProcAmp_Brightness || !layout.Brightness)
        return HRESULT_ERROR_NOT_FOUND;
    // The level is read from the device each time, not remembered from Set(); `flags` is written
    // only once that read has succeeded.
    if (const HRESULT hr = BrightnessValue(uvc::GET_CUR, value); FAILED(hr))
        return hr;
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
}
