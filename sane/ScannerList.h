// The scanners the backend offers: the simulated sets of its configuration, and the scanners
// plugged in (video capture nodes with the product file's USB ids; other cameras are never
// listed). Found through sysfs and the video nodes' capabilities, without streaming.
//
// Names: "sim0", "sim1", ... for simulated scanners in the configuration's order; "<bus>-<port
// path>" for a plugged-in one (for example "1-4.2"), which stays the same when it is plugged into
// the same port again.
#pragma once

#include <string>
#include <vector>

#include "sane/BackendConfig.h"

struct ScannerEntry {
    std::string Name;
    std::string Model;       // what a program shows as the model
    bool Simulated = false;
    SimulatedSet Simulation;  // a simulated scanner: its set, narrowed to this one scanner
    std::string DevNode;      // a plugged-in scanner: its capture node when it was listed
};

std::vector<ScannerEntry> ListScanners(const BackendConfig& config);

// The entry named `name` ("" is the first one); null when there is none of that name.
const ScannerEntry* FindScanner(const std::vector<ScannerEntry>& scanners, const std::string& name);
