// Which backend drives a scanner, and the scanners the USB-level backend drives, as a device
// provider.
//
// The kernel's video driver (V4L2) is used wherever it can take the scanner's still: still method
// 0 or 1 (a still is a video frame), or method 2 or 3 with every still size also streamed as
// video. A still size that is a still image only (in the still-image frame descriptor and in no
// frame descriptor) is out of the driver's reach; such a scanner is driven over USB by the
// program itself. An option forces either backend. The choice is made from the descriptors alone,
// which every user may read: nothing is opened to make it.
//
// Threads: the user-interface thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UsbIo.h"
#include "UsbSourceFilter.h"
#include "UvcProtocol.h"
#include "platform/DeviceEnumerator.h"

enum class CaptureBackend { V4l2, Usb };
enum class BackendPreference { Automatic, V4l2, Usb };

struct BackendChoice {
    CaptureBackend Backend = CaptureBackend::V4l2;
    std::string Reason;  // one sentence for a user
};

BackendChoice ChooseBackend(const UvcUsbLayout& layout, BackendPreference preference);
// "auto", "v4l2", "usb"; false for anything else.
bool ParseBackendPreference(const std::string& text, BackendPreference* preference);
const char* BackendName(CaptureBackend backend);  // "V4L2", "USB"

// The USB ids (vendor, product) of the scanner models the product file names.
std::vector<std::pair<WORD, WORD>> ScannerUsbIds();

// One scanner the USB-level backend drives.
struct UsbCamera {
    UsbDeviceEntry Device;
    UvcUsbLayout Layout;
    BackendChoice Choice;
    std::string DisplayName;
    std::string FriendlyName;
};

class CUsbDeviceProvider final : public IVideoDeviceProvider {
public:
    CUsbDeviceProvider(IUsbIo& io, BackendPreference preference);
    std::vector<VideoInputDevice> Devices() override;
    // Lists only the scanner at this USB port ("<bus>-<port path>"); empty: every scanner.
    void KeepOnlyPort(std::string port) { onlyPort = std::move(port); }
    // Every scanner on the bus with the backend chosen for it.
    std::vector<UsbCamera> Scanners();
    // Whether the scanner on this USB port is this provider's (its V4L2 node is then left out).
    bool Drives(const std::string& bus, const std::string& devPath);
    // Gives every scanner that no driver and no program holds back to the kernel's driver: what a
    // run that ended without closing its scanner (a crash) left behind. A scanner another running
    // program holds is left alone (its interface cannot be claimed).
    void ReturnOrphanedCameras();

private:
    IUsbIo& io;
    const BackendPreference preference;
    std::string onlyPort;
    // The last reason an open failed for that was told to the user.
    std::shared_ptr<UsbOpenFailure> lastTold = std::make_shared<UsbOpenFailure>(UsbOpenFailure::None);
};
