// Builds the binary USB descriptors of a UVC camera (device, configuration, VideoControl with its
// units, VideoStreaming with formats, frames and still frames), as sysfs shows them, for the
// fake camera's sysfs and for tests of the parser.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/v4l2/UvcDescriptors.h"

struct UvcDeviceLayout {
    WORD VendorId = 0;
    WORD ProductId = 0;
    int InterfaceNumber = 0;  // of the VideoControl interface; streaming follows it
    std::vector<std::pair<int, GUID>> ExtensionUnits;  // unit id, GUID
    BYTE XuControls = 1;  // the first byte of each unit's bmControls
    int StillMethod = 0;
    struct Format {
        DWORD FourCC = 0;  // 'MJPG' gives an MJPEG format, anything else an uncompressed one
        std::vector<std::pair<int, int>> Sizes;
        std::vector<std::pair<int, int>> StillSizes;  // a still-image frame descriptor when not empty
    };
    std::vector<Format> Formats;
};

std::vector<BYTE> BuildUvcDescriptors(const UvcDeviceLayout& layout);
