// What sysfs tells about a video4linux node and the USB camera behind it, without opening it.
//
// `<root>/class/video4linux/videoN/device` is the USB interface the node belongs to; its parent
// is the USB device with idVendor, idProduct, busnum, devpath, serial and the binary
// `descriptors` (readable by every user). The sysfs root is a parameter so tests read a fixture.
#pragma once

#include <string>
#include <vector>

#include "UvcDescriptors.h"

struct UsbSysfsInfo {
    std::string NodeName;        // videoN
    std::string Name;            // the node's name attribute: the card name, which is the product
                                 // string, or "<product>: <function>" cut to 31 characters
    std::string Product;         // the USB device's product string; empty when it has none
    int Index = -1;              // the node's index attribute (0: the interface's first node)
    int Minor = -1;              // from the dev attribute "major:minor"
    std::string VendorId;        // four hexadecimal digits, as sysfs writes them (lower case)
    std::string ProductId;
    std::string BusNumber;       // busnum
    std::string DevPath;         // the port path on that bus, e.g. "1.4"
    std::string Serial;          // empty when the device has none
    int InterfaceNumber = -1;    // bInterfaceNumber of the node's interface
    UvcDescriptorInfo Descriptors;
    std::vector<BYTE> RawDescriptors;  // the device's descriptors file as read

    bool IsUsb() const { return !VendorId.empty() && !ProductId.empty(); }
};

// ASCII letters in lower case (USB ids and names compare that way).
std::string Lower(std::string s);

// The directory of node `nodeName` under a sysfs root ("/sys" on a real system).
std::string VideoNodeDirectory(const std::string& sysfsRoot, const std::string& nodeName);

// Reads the node at `nodeDirectory` and its USB device. False when the node itself is missing;
// a node that is not on USB comes back with empty ids.
bool ReadUsbSysfsInfo(const std::string& nodeDirectory, UsbSysfsInfo* info);

// The moniker-style display name a Windows device enumerator would give the camera, lower case:
// @device:pnp:\\?\usb#vid_xxxx&pid_xxxx&mi_NN#<bus>-<devpath>[&<serial>]#{65e8773d-...}\global.
// It names the USB port and the serial, never /dev/videoN, so a camera plugged in again into the
// same port has the same name.
std::string UsbDisplayName(const UsbSysfsInfo& info);
