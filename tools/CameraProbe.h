// What vistrel-probe finds out about the system's video devices: for each capture node its USB
// identity, the moniker-style name the program matches, its formats in the device's order, the
// still method and still sizes, the extension units and brightness, the backend the program
// drives it with and why, as a report a person reads
// and as a camera profile that the fake UVC driver can replay (`--replay FILE`).
#pragma once

#include <string>
#include <vector>

#include "platform/ProductConfig.h"
#include "platform/usb/UsbDeviceProvider.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/v4l2/fake/FakeUvcProfile.h"

struct ProbedCamera {
    V4l2Camera Camera;
    FakeUvcProfile Profile;
    bool Opened = false;
    std::string OpenError;  // why the node could not be opened ("EACCES"), empty when it could
    BackendChoice Backend;  // which backend the program drives the camera with, and why
};

// Every capture node of the lister, probed through `io`; the backend as the program would choose
// it with `preference`.
std::vector<ProbedCamera> ProbeCameras(IV4l2Io& io, IV4l2NodeLister& lister,
                                       BackendPreference preference = BackendPreference::Automatic);

// The report, one block per camera; a hint for a camera that cannot be opened, and for none.
std::string ProbeReport(const std::vector<ProbedCamera>& cameras);

// The product file that makes the program take this camera for the scanner: its vendor id, its
// product id as the first model's unless it is one of the three already (the others kept from
// `current`), and its extension unit's
// GUID (the first unit's; the others are listed as comments). Empty when the camera is not on
// USB or has no extension unit.
std::string ProductBlock(const ProbedCamera& camera, const ProductValues& current);
