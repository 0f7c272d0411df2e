#include "sane/ScannerList.h"

#include <algorithm>
#include <memory>

#include "platform/ProductConfig.h"
#include "platform/v4l2/V4l2DeviceProvider.h"

namespace {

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

}  // namespace

std::vector<ScannerEntry> ListScanners(const BackendConfig& config)
{
    std::vector<ScannerEntry> scanners;
    for (const SimulatedSet& set : config.Simulated) {
        for (SimCameraKind kind : set.Devices.Cameras) {
            if (kind != SimCameraKind::Scanner)
                continue;
            ScannerEntry entry;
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
    CV4l2DeviceProvider cameras(SystemIo(), std::make_shared<UdevNodeLister>());
    for (const V4l2Camera& camera : cameras.Cameras()) {
        if (!camera.Info.IsUsb() || !IsScannerId(camera.Info))
            continue;
        ScannerEntry entry;
        entry.Name = camera.Info.BusNumber + "-" + camera.Info.DevPath;
        // One entry per scanner, whatever nodes it has.
        if (std::any_of(scanners.begin(), scanners.end(), [&](const ScannerEntry& e) { return e.Name == entry.Name; }))
            continue;
        entry.Model = "Film and photo scanner";
        entry.DevNode = camera.Node.DevNode;
        scanners.push_back(std::move(entry));
    }
    return scanners;
}

const ScannerEntry* FindScanner(const std::vector<ScannerEntry>& scanners, const std::string& name)
{
    if (name.empty())
        return scanners.empty() ? nullptr : &scanners.front();
    for (const ScannerEntry& entry : scanners)
        if (entry.Name == name)
            return &entry;
    return nullptr;
}
