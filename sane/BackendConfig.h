// The backend's configuration: which scanners it offers besides the ones plugged in, and whether
// it traces.
//
//   vistrel.conf, in SANE's configuration folders:
//     # a comment
//     simulate ITEMS        a set of simulated scanners, ITEMS as the program's --simulate=ITEMS
//                           (via=v4l2 included), plus the test switches below
//   SANE_CONFIG_DIR         the folders searched, colon-separated, instead of SANE's own; a
//                           trailing colon searches SANE's own folder after them
//   SANE_VISTREL_SIMULATE=ITEMS   one simulated set in place of the file and of the scanners
//                           plugged in (tests, and users without a scanner)
//   SANE_DEBUG_VISTREL      any value but 0 sends the trace to standard error
//
// Test switches of a simulated set (never reaching the simulator's own option text):
//   still-delay-ms=N       the scanner takes N ms longer over each still (0..60000)
//   holder-out-after=N     the film holder is taken out after N scans of the open handle
//   unplug-at-still=N      the scanner is pulled out at its N-th still (via=v4l2 only)
//
// Pure parsing plus the lookup in the environment and the file system; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/SimDeviceProvider.h"

// One simulated set as the configuration names it.
struct SimulatedSet {
    std::string Items;    // the text as given
    SimDeviceSet Devices;
    int StillDelayMs = 0;
    int HolderOutAfter = 0;   // 0: never
    int UnplugAtStill = 0;    // 0: never
};

struct BackendConfig {
    std::vector<SimulatedSet> Simulated;
    // The scanners plugged in are looked for as well (false with SANE_VISTREL_SIMULATE).
    bool Discover = true;
};

// Reads one ITEMS text. False with a message naming the offending item; `set` is then unchanged.
bool ParseSimulatedSet(const std::string& items, SimulatedSet* set, std::string* error);

// Reads the text of vistrel.conf over `config`. Lines that cannot be read are passed over with a
// message each in *messages (the rest of the file still counts).
void ReadBackendConfig(const std::string& text, BackendConfig* config, std::string* messages);

// The folders SANE_CONFIG_DIR names (see above); defaultFolder when it is unset or empty.
std::vector<std::string> ConfigFolders(const char* saneConfigDir, const std::string& defaultFolder);

// The whole configuration of this process: the environment, then the first vistrel.conf found.
BackendConfig LoadBackendConfig(std::string* messages);
