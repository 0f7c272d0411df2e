// What a fake UVC camera shows: its USB identity, descriptors, formats, extension unit and
// brightness control. Made from a simulated scanner's options, or read from a profile file that
// vistrel-probe writes from a real camera, so a user's device can be replayed without it.
//
// Profile file: one `key = value` per line, `#` starts a comment.
//   name = USB Camera            vendor = 3a7c    product = 0b21
//   function = Video Function    (the interface association's string; the driver adds it to the card name)
//   bus = 1   devpath = 2   serial = SN0001   interface = 0
//   still-method = 2
//   format = MJPG 1280x1024 333333 333333     (FOURCC, size, min and max frame interval, in order)
//   still = YUY2 1600x1056                    (a still-image frame size of the descriptors)
//   xu = 4 {7c3a0b20-5e1d-4f6a-9c21-3b58d47011a1}   (unit id and GUID; repeatable)
//   xu-length = 4   xu-info = 3
//   xu-controls = 1                           (the units' bmControls: bit 0 is control 1)
//   brightness = -64 64 1 0                   (minimum, maximum, step, default)
//   metadata = yes                            (the driver's metadata node beside the capture node)
//   endpoint = bulk                           (the video endpoint: bulk or isochronous)
//   xu-delay = 1500                           (milliseconds the unit takes to answer GET_CUR/SET_CUR)
//   error-frames = 3                          (every third frame has the payload header's error bit)
//
// A still size that no format line lists is a still-only size: the still-image frame descriptor
// has it, no frame descriptor does. Format lines of one FOURCC in a row make one format
// descriptor; the same FOURCC again after another one makes a second descriptor of it.
//
// A profile comes from outside (a bug report), so every field is checked as it is read: the bus
// number and device path become folder names of the fake sysfs tree and hold only what the kernel
// writes there (a number; numbers joined by dots), texts are single lines of bounded length, and
// numbers stay within what the descriptors can carry.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/GuidText.h"
#include "platform/sim/SimScanner.h"
#include "UvcDescriptorBuilder.h"
#include "platform/v4l2/UvcDescriptors.h"
#include "platform/v4l2/V4l2Formats.h"

struct FakeUvcProfile {
    std::string Name = "USB Camera";  // the USB product string
    std::string FunctionName;         // empty: the device names no function
    std::string VendorId = "5e7d";
    std::string ProductId = "0a01";
    std::string Bus = "1";
    std::string DevPath = "2";
    std::string Serial;
    int InterfaceNumber = 0;
    int StillMethod = 2;
    std::vector<V4l2Format> Formats;      // the video formats, in the device's order
    std::vector<UvcStillSize> StillSizes; // FOURCC as in the descriptors (YUY2, MJPG)
    std::vector<std::pair<int, GUID>> ExtensionUnits;
    int XuLength = 4;
    int XuInfo = 3;  // GET | SET
    int XuControls = 1;  // bmControls of every unit: selector n is bit n - 1
    LONG BrightnessMin = -64, BrightnessMax = 64, BrightnessStep = 1, BrightnessDefault = 0;
    bool MetadataNode = true;
    bool Isochronous = false;  // the video endpoint; bulk otherwise
    int XuDelayMs = 0;         // how long the extension unit takes to answer a value request
    int ErrorEvery = 0;        // every Nth frame has the error bit; 0: none
};

// The fake camera that stands for a simulated scanner with these options: the scanner's ids,
// its capture formats followed by its still sizes as video formats, still method 2 with the
// still sizes, the extension unit with the register GUID as unit 4.
FakeUvcProfile FakeProfileForScanner(const SimOptions& options);

// The simulated model that stands behind a profile's camera: the scanner model with its vendor
// and product id, or a plain camera.
SimModel SimModelOfProfile(const FakeUvcProfile& profile);

// The descriptors a profile's camera carries, and the layout they are built from.
UvcDeviceLayout ProfileLayout(const FakeUvcProfile& profile);
std::vector<BYTE> ProfileDescriptors(const FakeUvcProfile& profile);

std::string WriteProfile(const FakeUvcProfile& profile);
// False with a message for a malformed line; `profile` is then unchanged.
bool ReadProfile(const std::string& text, FakeUvcProfile* profile, std::string* error);
// The largest profile file read (bytes); a profile is a few hundred.
constexpr std::size_t MaxProfileBytes = 1 << 20;

// The USB bus number and device path as the kernel writes them: "1" to "999"; "1" or "1.4.2"
// (at most seven tiers). Only such values, or empty ones (a camera not on USB), ever become part
// of a path.
bool IsUsbBusNumber(const std::string& text);
bool IsUsbDevPath(const std::string& text);
bool HasSafePathParts(const FakeUvcProfile& profile);

// The card name the driver reports (QUERYCAP, the node's sysfs name): the product string, with
// ": <function name>" when the device names one, cut to 31 characters.
std::string CardName(const FakeUvcProfile& profile);

std::string FourccText(DWORD fourcc);
