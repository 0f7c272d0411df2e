/*
 * Finds the scanners on the USB bus, decides for each whether the kernel's video driver or the
 * program's own USB driver takes its stills, and offers the second kind as video devices.
 * Scanners() is the common step: it matches the configured ids, parses the descriptors and
 * attaches the choice. Devices(), Drives() and ReturnOrphanedCameras() each run it afresh, so no
 * device list is kept between calls. Devices() itself opens no scanner; that waits until a caller
 * runs the CreateFilter it was handed.
 */
#include "UsbDeviceProvider.h"

#include <algorithm>
#include <cstdio>

#include "UsbSourceFilter.h"
#include "platform/MessageBox.h"
#include "platform/ProductConfig.h"
#include "platform/Trace.h"
#include "platform/v4l2/UsbSysfsInfo.h"
#include "platform/v4l2/V4l2Errors.h"

namespace {

std::string Hex4(WORD v)
{
    // Four digits and the terminator are the most a WORD needs; shorter values are padded, so
    // 0x5a3 gives "05a3".
    char text[8];
    std::snprintf(text, sizeof(text), "%04x", v);
    return text;
}

std::string SizeText(DWORD fourcc, int w, int h)
{
    std::string name;
    // The first character of a FourCC sits in its lowest byte, so shifts of 0, 8, 16 and 24 read
    // the name in order. A byte outside printable ASCII becomes '?'.
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return std::to_string(w) + "x" + std::to_string(h) + " " + name;
}

}  // namespace

BackendChoice ChooseBackend(const UvcUsbLayout& layout, BackendPreference preference)
{
    if (preference == BackendPreference::V4l2)
        return {CaptureBackend::V4l2, "the kernel's video driver (V4L2), as the backend option asks"};
    if (preference == BackendPreference::Usb)
        return {CaptureBackend::Usb, "the program's own USB driver, as the backend option asks"};
    // A forced preference has returned by now, so from here on the descriptors alone decide.
    if (layout.StillMethod <= 1)
        return {CaptureBackend::V4l2,
                "still method " + std::to_string(layout.StillMethod) +
                    ": a still is a video frame, which the kernel's video driver (V4L2) takes"};
    // A still size is compared only with the video frames of its own format: 1600x1200 stills in
    // one format count as still-only even if another format streams 1600x1200. The first such size
    // settles the choice and is the one named in the reason. The lambda copies w and h under their
    // own names because C++17 does not let it capture structured bindings directly.
    for (const UvcFormat& format : layout.Formats)
        for (const auto& [w, h] : format.StillSizes)
            if (std::none_of(format.Frames.begin(), format.Frames.end(),
                             [&, w = w, h = h](const UvcFrameSize& f) { return f.Width == w && f.Height == h; }))
                return {CaptureBackend::Usb,
                        "still size " + SizeText(format.FourCC, w, h) +
                            " is a still image only, which the kernel's video driver cannot take: the program "
                            "drives the scanner over USB itself (still method " +
                            std::to_string(layout.StillMethod) + ")"};
    // Also reached when no format lists a still size.
    return {CaptureBackend::V4l2,
            "every still size is also a video size: the kernel's video driver (V4L2) takes "
            "the stills"};
}

// The match is exact and case-sensitive; on false, *preference keeps the value it had.
bool ParseBackendPreference(const std::string& text, BackendPreference* preference)
{
    if (text == "auto")
        *preference = BackendPreference::Automatic;
    else if (text == "v4l2")
        *preference = BackendPreference::V4l2;
    else if (text == "usb")
        *preference = BackendPreference::Usb;
    else
        return false;
    return true;
}

const char* BackendName(CaptureBackend backend)
{
    return backend == CaptureBackend::Usb ? "USB" : "V4L2";
}

std::vector<std::pair<WORD, WORD>> ScannerUsbIds()
{
    const ProductValues values = CurrentProductValues();
    // Base 16 accepts an id with or without a 0x prefix. std::stoul throws on text that does not
    // begin with a hex number, so the product values must hold usable ids before this runs.
    const WORD vendor = static_cast<WORD>(std::stoul(values.VendorId, nullptr, 16));
    std::vector<std::pair<WORD, WORD>> ids;
    for (const std::string& product :
         {values.FirstModelProductId, values.SecondModelProductId, values.ThirdModelProductId})
        ids.emplace_back(vendor, static_cast<WORD>(std::stoul(product, nullptr, 16)));
    return ids;
}

CUsbDeviceProvider::CUsbDeviceProvider(IUsbIo& io, BackendPreference preference) : io(io), preference(preference) { }

std::vector<UsbCamera> CUsbDeviceProvider::Scanners()
{
    const auto ids = ScannerUsbIds();
    std::vector<UsbCamera> out;
    for (const UsbDeviceEntry& device : io.Devices()) {
        if (std::find(ids.begin(), ids.end(), std::make_pair(device.VendorId, device.ProductId)) == ids.end())
            continue;
        std::vector<BYTE> bytes;
        // A device whose descriptors cannot be read, or do not parse to a valid layout, is left
        // out without stopping the search for the others.
        if (io.Descriptors(device, &bytes) < 0)
            continue;
        UsbCamera camera;
        camera.Device = device;
        camera.Layout = ParseUvcUsbLayout(bytes.data(), bytes.size());
        if (!camera.Layout.Valid())
            continue;
        camera.Choice = ChooseBackend(camera.Layout, preference);
        UsbSysfsInfo info;
        info.VendorId = Hex4(device.VendorId);
        info.ProductId = Hex4(device.ProductId);
        info.BusNumber = std::to_string(device.Bus);
        info.DevPath = device.PortPath;
        info.Serial = device.Serial;
        info.InterfaceNumber = camera.Layout.ControlInterface;
        camera.DisplayName = UsbDisplayName(info);
        camera.FriendlyName = device.Product.empty() ? "USB scanner" : device.Product;
        out.push_back(std::move(camera));
    }
    return out;
}

bool CUsbDeviceProvider::Drives(const std::string& bus, const std::string& devPath)
{
    // The bus is compared as decimal text. A scanner at this port whose choice is V4L2 gives false
    // too.
    for (const UsbCamera& camera : Scanners())
        if (camera.Choice.Backend == CaptureBackend::Usb && std::to_string(camera.Device.Bus) == bus &&
            camera.Device.PortPath == devPath)
            return true;
    return false;
}

void CUsbDeviceProvider::ReturnOrphanedCameras()
{
    // Scanners of both backends are looked at: one now meant for V4L2 cannot work until the
    // kernel's driver has it again.
    for (const UsbCamera& camera : Scanners()) {
        const int handle = io.Open(camera.Device);
        if (handle < 0)
            continue;
        const int control = camera.Layout.ControlInterface;
        // No driver on the VideoControl interface, and nobody holds it: claim it to be sure.
        if (io.KernelDriverActive(handle, control) == 0 && io.ClaimInterface(handle, control) == 0) {
            // The claim only proved that no other program uses the interface. It has to go before
            // the attach, since a driver cannot bind to an interface that is still claimed.
            io.ReleaseInterface(handle, control);
            const int r = io.AttachKernelDriver(handle, control);
            Trace("USB: %d-%s had no driver; given back to the kernel: %s\n", camera.Device.Bus,
                  camera.Device.PortPath.c_str(), r < 0 ? ErrnoName(-r) : "ok");
        }
        io.Close(handle);
    }
}

std::vector<VideoInputDevice> CUsbDeviceProvider::Devices()
{
    std::vector<VideoInputDevice> devices;
    for (UsbCamera& camera : Scanners()) {
        if (camera.Choice.Backend != CaptureBackend::Usb)
            continue;
        // The port key joins bus and port path with a dash: bus 1 and path "1.4" give "1-1.4".
        if (!onlyPort.empty() && std::to_string(camera.Device.Bus) + "-" + camera.Device.PortPath != onlyPort)
            continue;
        Trace("USB: %d-%s: %s\n", camera.Device.Bus, camera.Device.PortPath.c_str(), camera.Choice.Reason.c_str());
        VideoInputDevice device;
        device.DisplayName = camera.DisplayName;
        device.FriendlyName = camera.FriendlyName;
        // The callback can outlive this provider, so it holds copies and a share of the last
        // outcome instead of `this`. The seam is held by plain pointer and must outlive every
        // callback.
        IUsbIo* seam = &io;
        const UsbDeviceEntry entry = camera.Device;
        std::shared_ptr<UsbOpenFailure> told = lastTold;
        device.CreateFilter = [seam, entry, told](IBaseFilter** filter) {
            UsbSourceFilter* source = nullptr;
            UsbOpenFailure why = UsbOpenFailure::None;
            const HRESULT hr = UsbSourceFilter::Open(*seam, entry, &source, &why);
            if (FAILED(hr))
                Trace("USB: the scanner cannot be opened: %s\n", UsbOpenFailureText(why));
            // What the user can act on is said once, not at every attempt to open it again.
            const bool actionable =
                why == UsbOpenFailure::Access || why == UsbOpenFailure::Busy || why == UsbOpenFailure::KernelDriver;
            // The stored value is the outcome of the latest attempt by any device of this
            // provider, success included. Busy twice in a row shows one message; Busy, then a
            // successful open, then Busy shows two.
            if (actionable && *told != why)
                MessageBox(std::string("The scanner cannot be opened: ") + UsbOpenFailureText(why) + ".",
                           MB_OK | MB_ICONINFORMATION);
            *told = why;
            *filter = source;
            return hr;
        };
        devices.push_back(std::move(device));
    }
    return devices;
}
