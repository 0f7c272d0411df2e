// The USB video class descriptors of a camera, as the kernel shows them in sysfs (the device's
// `descriptors` file: the device descriptor, then the configuration with every class-specific
// descriptor). Only what the backend needs is kept: the extension units with their GUIDs and
// unit ids, the still-capture method and the still-image frame sizes.
//
// Pure parsing; any input is safe (a descriptor running past the end ends the walk).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/WinTypes.h"

struct UvcExtensionUnit {
    int InterfaceNumber = -1;   // the VideoControl interface it belongs to
    int UnitId = 0;             // bUnitID: the unit a UVC control query addresses
    GUID Guid{};                // guidExtensionCode, in the Windows byte layout it is sent in
    int NumControls = 0;
    std::vector<BYTE> Controls; // bmControls
};

struct UvcStillSize {
    DWORD FourCC = 0;  // of the format the still frame descriptor follows ('MJPG' for MJPEG)
    int Width = 0;
    int Height = 0;
};

struct UvcDescriptorInfo {
    bool VideoInterface = false;  // a VideoControl interface was seen
    std::vector<UvcExtensionUnit> ExtensionUnits;
    int StillCaptureMethod = 0;   // bStillCaptureMethod of the input header (0: none)
    std::vector<UvcStillSize> StillSizes;
};

UvcDescriptorInfo ParseUvcDescriptors(const BYTE* data, std::size_t size);

// The extension units with this GUID (a well-formed device has at most one).
std::vector<const UvcExtensionUnit*> FindExtensionUnits(const UvcDescriptorInfo& info, const GUID& guid);
