/*
 * Builds the scanner list in three passes that share one vector: simulated scanners from the
 * configuration, then capture nodes, then the USB bus. The plugged-in passes are joined by name,
 * so a scanner seen by both gets one entry that carries its capture node and its USB node. Order
 * matters to callers, since an empty name in the lookup picks the front entry, and a simulated
 * scanner therefore wins over a real one.
 */
#include "sane/ScannerList.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/ProductConfig.h"
#include "platform/usb/UsbDeviceProvider.h"

namespace {

// The vendor must match before the three product ids are tried. Both sides are lowered, so hex
// digits such as "0A" and "0a" count as equal.
bool IsScannerId(const UsbSysfsInfo& info)
{
    const ProductValues ids = CurrentProductValues();
    if (Lower(info.VendorId) != Lower(ids.VendorId))
        return false;
    for (const std::string& product : {ids.FirstModelProductId, ids.SecondModelProductId, ids.ThirdModelProductId})
        if (Lower(info.ProductId) == Lower(product))
            return true;
    return false;
}

// Pads both numbers to three digits, as the kernel names these nodes: bus 1, address 4 gives
// "/dev/bus/usb/001/004".
std::string UsbNodeOf(const UsbDeviceEntry& device)
{
    char node[40];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", device.Bus, device.Address);
    return node;
}

}  // namespace

std::vector<ScannerEntry> ListScanners(const BackendConfig& config)
{
    return ListScanners(config, SystemUsbIo(), SystemIo(), std::make_shared<UdevNodeLister>());
}

std::vector<ScannerEntry> ListScanners(const BackendConfig& config, IUsbIo& usb, IV4l2Io& v4l2,
                                       std::shared_ptr<IV4l2NodeLister> nodes)
{
    std::vector<ScannerEntry> scanners;
    for (const SimulatedSet& set : config.Simulated) {
        for (SimCameraKind kind : set.Devices.Cameras) {
            if (kind != SimCameraKind::Scanner)
                continue;
            ScannerEntry entry;
            // The number counts scanners listed so far, not sets, so one set with two scanners
            // gives sim0 and sim1.
            entry.Name = "sim" + std::to_string(scanners.size());
            entry.Model = "Film and photo scanner (simulated)";
            entry.Simulated = true;
            entry.Simulation = set;
            entry.Simulation.Devices.Cameras = {SimCameraKind::Scanner};
            scanners.push_back(std::move(entry));
        }
    }
    if (!config.Discover)
        return scanners;
    // The lookup below starts after the simulated entries, so a plugged-in scanner can't be merged
    // into one of them.
    const std::size_t simulated = scanners.size();
    auto listed = [&](const std::string& name) {
        return std::find_if(scanners.begin() + static_cast<std::ptrdiff_t>(simulated), scanners.end(),
                            [&](const ScannerEntry& e) { return e.Name == name; });
    };
    CV4l2DeviceProvider cameras(v4l2, std::move(nodes));
    for (const V4l2Camera& camera : cameras.Cameras()) {
        if (!camera.Info.IsUsb() || !IsScannerId(camera.Info))
            continue;
        // Must be spelt exactly as in the bus pass below, or one scanner would be listed twice.
        const std::string name = camera.Info.BusNumber + "-" + camera.Info.DevPath;
        // One entry per scanner, whatever nodes it has.
        if (listed(name) != scanners.end())
            continue;
        ScannerEntry entry;
        entry.Name = name;
        entry.Model = "Film and photo scanner";
        entry.DevNode = camera.Node.DevNode;
        scanners.push_back(std::move(entry));
    }
    // Every scanner on the bus, which is the only place a scanner the USB-level backend holds
    // can be seen; the ones listed through their nodes learn their USB node.
    CUsbDeviceProvider bus(usb, BackendPreference::Automatic);
    for (const UsbCamera& camera : bus.Scanners()) {
        const std::string name = std::to_string(camera.Device.Bus) + "-" + camera.Device.PortPath;
        auto found = listed(name);
        if (found == scanners.end()) {
            ScannerEntry entry;
            entry.Name = name;
            entry.Model = "Film and photo scanner";
            scanners.push_back(std::move(entry));
            // The insertion may have moved the entries, so the iterator is taken afresh before it
            // is used.
            found = scanners.end() - 1;
        }
        found->UsbNode = UsbNodeOf(camera.Device);
    }
    return scanners;
}

// The result points into the caller's vector and is valid only while that vector lives and isn't
// changed.
const ScannerEntry* FindScanner(const std::vector<ScannerEntry>& scanners, const std::string& name)
{
    if (name.empty())
        return scanners.empty() ? nullptr : &scanners.front();
    for (const ScannerEntry& entry : scanners)
        if (entry.Name == name)
            return &entry;
    return nullptr;
}
