// Builds the binary USB descriptors of a UVC 1.1 camera (device, configuration, interface
// association, VideoControl with camera terminal, processing unit, extension units and output
// terminal in one chain, VideoStreaming with formats, frames, still frames and endpoints), as sysfs
// shows them. The fake camera's sysfs and the USB/IP camera that faces the kernel's own driver
// both answer with these bytes, so they are complete enough for uvcvideo to bind to.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/v4l2/UvcDescriptors.h"

// Endpoints and transfer sizes of the built camera.
constexpr BYTE UvcVideoEndpoint = 0x81;      // bulk, or isochronous on alternate setting 1
constexpr BYTE UvcStillEndpoint = 0x82;      // bulk, still method 3 only
constexpr int UvcBulkPacketSize = 512;
constexpr int UvcIsoPacketSize = 3 * 1024;   // high bandwidth: three 1024-byte transactions a microframe
constexpr int UvcCameraTerminalId = 1;

// String indexes of the device descriptor: manufacturer, product, serial number; and the
// function's name (iFunction of the association and iInterface of VideoControl) when it has one.
constexpr BYTE UvcManufacturerString = 1, UvcProductString = 2, UvcSerialString = 3, UvcFunctionString = 4;

struct UvcDeviceLayout {
    WORD VendorId = 0;
    WORD ProductId = 0;
    int InterfaceNumber = 0;  // of the VideoControl interface; streaming follows it
    std::vector<std::pair<int, GUID>> ExtensionUnits;  // unit id, GUID
    BYTE XuControls = 1;  // the first byte of each unit's bmControls
    int StillMethod = 0;
    bool FunctionName = false;  // the function names itself (UvcFunctionString)
    bool Isochronous = false;   // the video endpoint; bulk otherwise
    struct Format {
        DWORD FourCC = 0;  // 'MJPG' gives an MJPEG format, anything else an uncompressed one
        std::vector<std::pair<int, int>> Sizes;
        std::vector<std::pair<int, int>> StillSizes;  // a still-image frame descriptor when not empty
        // Minimum and maximum frame interval of each size (100 ns); 333333 for a size without.
        std::vector<std::pair<DWORD, DWORD>> Intervals;
    };
    std::vector<Format> Formats;
};

std::vector<BYTE> BuildUvcDescriptors(const UvcDeviceLayout& layout);

// Unit ids the builder gives the processing unit (brightness) and the output terminal: the
// lowest ids above the camera terminal that no extension unit uses.
int UvcProcessingUnitId(const UvcDeviceLayout& layout);
int UvcOutputTerminalId(const UvcDeviceLayout& layout);
