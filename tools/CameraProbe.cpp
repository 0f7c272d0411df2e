/*
 * Gathers what sysfs, the USB descriptors and the video driver say about each listed camera, and
 * turns those records into text. ProbeCameras fills the identity and descriptor part of a record
 * first and hands it to ProbeOpen last, which adds what can be learned only through an open node.
 * A node that fails to open keeps its record, with Opened false, so its identity is still
 * reported. ProbeReport and ProductBlock work from finished records and touch no device.
 */
#include "CameraProbe.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <sstream>

#include "platform/ProductConfig.h"
#include "platform/v4l2/V4l2Errors.h"
#include "platform/v4l2/V4l2Formats.h"

namespace {

// Only the constants are lowered here, so the ids in info must already be lower case to match. The
// vendor is tested first, so a product id counts only under the scanner's vendor id.
std::string ModelOf(const UsbSysfsInfo& info)
{
    if (info.VendorId != Lower(ScannerVendorIdText))
        return "another camera (not the scanner)";
    if (info.ProductId == Lower(FirstModelProductIdText))
        return "the scanner, first model";
    if (info.ProductId == Lower(SecondModelProductIdText))
        return "the scanner, second model";
    if (info.ProductId == Lower(ThirdModelProductIdText))
        return "the scanner, third model";
    return "a device of the scanner's maker with an unknown product id";
}

// The interval counts units of 100 ns, so ten million divided by it gives frames per second. The
// precision means three significant digits, not decimals: 333333 prints as 30 and 1333333 as 7.5.
std::string Rate(LONGLONG interval)
{
    // Keeps a zero interval out of the division below.
    if (interval <= 0)
        return "?";
    std::ostringstream out;
    out.precision(3);
    out << 10000000.0 / static_cast<double>(interval);
    return out.str();
}

void ProbeOpen(IV4l2Io& io, ProbedCamera& probed)
{
    FakeUvcProfile& p = probed.Profile;
    const int fd = io.Open(probed.Camera.Node.DevNode, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        // Open reports failure as a negative errno, so the sign is turned before the name is
        // looked up.
        probed.OpenError = ErrnoName(-fd);
        return;
    }
    // Set before the queries, so a camera whose later ioctls fail still counts as opened.
    probed.Opened = true;
    int error = 0;
    p.Formats = EnumerateFormats(io, fd, &error);
    const auto units = FindExtensionUnits(probed.Camera.Info.Descriptors, PROPSETID_ASIC_XU);
    if (!units.empty()) {
        // One query struct serves both requests: unit and selector stay, while request, size and
        // data are replaced. The driver expects exactly two bytes for UVC_GET_LEN and one for
        // UVC_GET_INFO.
        uvc_xu_control_query query{};
        query.unit = static_cast<__u8>(units.front()->UnitId);
        query.selector = 1;
        BYTE len[2] = {};
        query.query = UVC_GET_LEN;
        query.size = 2;
        query.data = len;
        // The length arrives low byte first: bytes 4 and 1 give 4 + 256 = 260. A failed query is
        // stored as 0.
        p.XuLength = RetryIoctl(io, fd, UVCIOC_CTRL_QUERY, &query) < 0 ? 0 : len[0] | (len[1] << 8);
        BYTE info = 0;
        query.query = UVC_GET_INFO;
        query.size = 1;
        query.data = &info;
        p.XuInfo = RetryIoctl(io, fd, UVCIOC_CTRL_QUERY, &query) < 0 ? 0 : info;
    }
    v4l2_queryctrl control{};
    control.id = V4L2_CID_BRIGHTNESS;
    // Without a brightness control the profile keeps the values it started with.
    if (RetryIoctl(io, fd, VIDIOC_QUERYCTRL, &control) >= 0) {
        p.BrightnessMin = control.minimum;
        p.BrightnessMax = control.maximum;
        p.BrightnessStep = control.step;
        p.BrightnessDefault = control.default_value;
    }
    // The one close for the open above; an early return added between them would leak the
    // descriptor.
    io.Close(fd);
}

}  // namespace

std::vector<ProbedCamera> ProbeCameras(IV4l2Io& io, IV4l2NodeLister& lister, BackendPreference preference)
{
    std::vector<ProbedCamera> probed;
    // The deleter does nothing because the caller owns the lister, which must outlive this
    // provider.
    CV4l2DeviceProvider provider(io, std::shared_ptr<IV4l2NodeLister>(&lister, [](IV4l2NodeLister*) {}));
    const std::vector<V4l2Node> nodes = lister.Nodes();
    for (V4l2Camera& camera : provider.Cameras()) {
        ProbedCamera p;
        const UsbSysfsInfo& info = camera.Info;
        p.Profile.Name = info.Name;
        p.Profile.VendorId = info.IsUsb() ? info.VendorId : "0000";
        p.Profile.ProductId = info.IsUsb() ? info.ProductId : "0000";
        p.Profile.Bus = info.BusNumber;
        p.Profile.DevPath = info.DevPath;
        p.Profile.Serial = info.Serial;
        // A negative interface number becomes 0 in the profile, while the report prints the number
        // as found.
        p.Profile.InterfaceNumber = std::max(0, info.InterfaceNumber);
        p.Profile.StillMethod = info.Descriptors.StillCaptureMethod;
        p.Profile.StillSizes = info.Descriptors.StillSizes;
        // Leaves just this camera's own units in the profile, whatever a new profile starts with.
        p.Profile.ExtensionUnits.clear();
        for (const UvcExtensionUnit& unit : info.Descriptors.ExtensionUnits)
            p.Profile.ExtensionUnits.push_back({unit.UnitId, unit.Guid});
        // The driver's metadata node sits on the same interface with a higher index.
        p.Profile.MetadataNode = false;
        // Comparing DevNode keeps the camera from matching itself. Bus, port path and interface
        // must all agree, so the node of a second, identical camera on another port is not
        // counted.
        for (const V4l2Node& node : nodes) {
            UsbSysfsInfo other;
            if (node.DevNode != camera.Node.DevNode && ReadUsbSysfsInfo(node.SysfsDir, &other) && other.IsUsb() &&
                other.BusNumber == info.BusNumber && other.DevPath == info.DevPath &&
                other.InterfaceNumber == info.InterfaceNumber && other.Index > 0)
                p.Profile.MetadataNode = true;
        }
        if (info.IsUsb()) {
            const UvcUsbLayout layout = ParseUvcUsbLayout(info.RawDescriptors.data(), info.RawDescriptors.size());
            p.Backend = ChooseBackend(layout, preference);
        } else {
            // The preference plays no part for a camera that is not on USB.
            p.Backend = {CaptureBackend::V4l2, "not a USB camera: the kernel's video driver (V4L2)"};
        }
        // info refers into camera, so everything that reads it has to come before this move.
        // ProbeOpen takes the node and descriptors from p.Camera and therefore has to come after
        // it.
        p.Camera = std::move(camera);
        ProbeOpen(io, p);
        probed.push_back(std::move(p));
    }
    return probed;
}

std::string ProbeReport(const std::vector<ProbedCamera>& cameras)
{
    std::ostringstream out;
    if (cameras.empty()) {
        out << "No video capture device found.\n"
               "Is the scanner plugged in and switched on? `lsusb` should list it; `dmesg` should show\n"
               "the uvcvideo driver taking it.\n";
        return out.str();
    }
    for (const ProbedCamera& c : cameras) {
        const UsbSysfsInfo& info = c.Camera.Info;
        const FakeUvcProfile& p = c.Profile;
        out << c.Camera.Node.DevNode << "  " << c.Camera.FriendlyName << "\n";
        if (info.IsUsb()) {
            out << "  USB " << info.VendorId << ":" << info.ProductId << "  port " << info.BusNumber << "-"
                << info.DevPath << "  serial " << (info.Serial.empty() ? "(none)" : info.Serial) << "  interface "
                << info.InterfaceNumber << "\n";
            out << "  " << ModelOf(info) << "\n";
        } else {
            out << "  not a USB camera\n";
        }
        out << "  name " << c.Camera.DisplayName << "\n";
        out << "  backend " << BackendName(c.Backend.Backend) << ": " << c.Backend.Reason << "\n";
        if (!c.Opened) {
            out << "  cannot be opened: " << c.OpenError;
            if (c.OpenError == "EACCES" || c.OpenError == "EPERM")
                out << " (no permission: join the video group, or log in on the local seat)";
            else if (c.OpenError == "EBUSY")
                out << " (another program uses it)";
            out << "\n";
        } else {
            out << "  formats:\n";
            for (const V4l2Format& f : p.Formats)
                out << "    " << FourccText(f.PixelFormat) << " " << f.Width << "x" << f.Height << "  "
                    << Rate(f.MinFrameInterval) << " fps\n";
        }
        out << "  still method " << p.StillMethod;
        if (p.StillSizes.empty())
            out << ", no still frame sizes";
        for (std::size_t i = 0; i < p.StillSizes.size(); ++i) {
            const UvcStillSize& s = p.StillSizes[i];
            // Both sides are turned into subtype GUIDs, since a pixel format and a still FourCC
            // are not compared directly. The size must match too: a 1600x1200 still is not
            // streamable when the formats offer only 640x480.
            const bool streamable = std::any_of(p.Formats.begin(), p.Formats.end(), [&](const V4l2Format& f) {
                return SubtypeOfPixelFormat(f.PixelFormat) == FourCCGuid(s.FourCC) && f.Width == s.Width &&
                       f.Height == s.Height;
            });
            // The mark is held back for an unopened camera, whose formats were never read, so a
            // missing match proves nothing.
            out << (i == 0 ? ": " : ", ") << FourccText(s.FourCC) << " " << s.Width << "x" << s.Height
                << (streamable || !c.Opened ? "" : " (not streamable)");
        }
        out << "\n";
        if (p.ExtensionUnits.empty())
            out << "  extension units: none\n";
        for (const auto& [unit, guid] : p.ExtensionUnits) {
            out << "  extension unit " << unit << " " << GuidText(guid);
            // Bit 0 of XuInfo means get and bit 1 set: 3 prints "get+set", 1 prints "get, no set".
            // A failed query left 0, which reads as "no get, no set".
            if (guid == PROPSETID_ASIC_XU)
                out << "  register unit, control 1: length " << p.XuLength << ", "
                    << ((p.XuInfo & 1) ? "get" : "no get") << ((p.XuInfo & 2) ? "+set" : ", no set");
            out << "\n";
        }
        if (c.Opened)
            out << "  brightness " << p.BrightnessMin << ".." << p.BrightnessMax << " step " << p.BrightnessStep
                << " default " << p.BrightnessDefault << "\n";
        out << "\n";
    }
    return out.str();
}

std::string ProductBlock(const ProbedCamera& camera, const ProductValues& current)
{
    const UsbSysfsInfo& info = camera.Camera.Info;
    // This check also guarantees that front() below has a unit to return.
    if (!info.IsUsb() || info.Descriptors.ExtensionUnits.empty())
        return "";
    ProductValues values = current;
    values.VendorId = Lower(info.VendorId);
    // All three ids are lowered so that the comparison with pid ignores case; they are also
    // written out that way.
    values.FirstModelProductId = Lower(values.FirstModelProductId);
    values.SecondModelProductId = Lower(values.SecondModelProductId);
    values.ThirdModelProductId = Lower(values.ThirdModelProductId);
    values.ExtensionUnit = info.Descriptors.ExtensionUnits.front().Guid;
    std::string block = "# " + camera.Camera.Node.DevNode + " " + camera.Camera.FriendlyName + "\n";
    const std::string pid = Lower(info.ProductId);
    // An id already among the three leaves them in place; an unknown one replaces the first
    // model's, and the added lines tell the reader when to move it.
    if (pid != values.FirstModelProductId && pid != values.SecondModelProductId && pid != values.ThirdModelProductId) {
        values.FirstModelProductId = pid;
        block += "# A unit that takes pictures in raw mode 0 is the second model: move its id to second-model\n"
                 "# (third-model for the alternative register map).\n";
    }
    // Starts at 1 because the first unit's GUID is already in values.
    for (std::size_t i = 1; i < info.Descriptors.ExtensionUnits.size(); ++i)
        block += "# another extension unit: xu = " + GuidText(info.Descriptors.ExtensionUnits[i].Guid) + "\n";
    return block + WriteProductFile(values);
}
