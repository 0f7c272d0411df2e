// The scanners the backend offers: the simulated sets of its configuration, and the scanners
// plugged in (video capture nodes, and USB devices, with the product file's USB ids; other
// cameras are never listed). Found through sysfs, the video nodes' capabilities and the USB
// descriptors, without streaming. A scanner the USB-level backend drives has no video node
// while it is held (by this or another program), so the bus lists it as well.
//
// Names: "sim0", "sim1", ... for simulated scanners in the configuration's order; "<bus>-<port
// path>" for a plugged-in one (for example "1-4.2"), which stays the same when it is plugged into
// the same port again.
#pragma once

#include <string>
#include <vector>

#include "platform/usb/UsbIo.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "sane/BackendConfig.h"

struct ScannerEntry {
    std::string Name;
    std::string Model;       // what a program shows as the model
    bool Simulated = false;
    SimulatedSet Simulation;  // a simulated scanner: its set, narrowed to this one scanner
    std::string DevNode;  // a plugged-in scanner: its capture node when it was listed (may be empty)
    std::string UsbNode;  // a plugged-in scanner: its USB device node (/dev/bus/usb/BBB/DDD), when known
};

std::vector<ScannerEntry> ListScanners(const BackendConfig& config);
// The same over given seams (tests).
std::vector<ScannerEntry> ListScanners(const BackendConfig& config, IUsbIo& usb, IV4l2Io& v4l2,
                                       std::shared_ptr<IV4l2NodeLister> nodes);

// The entry named `name` ("" is the first one); null when there is none of that name.
const ScannerEntry* FindScanner(const std::vector<ScannerEntry>& scanners, const std::string& name);
