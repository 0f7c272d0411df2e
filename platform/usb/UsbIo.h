// The USB calls of the USB-level UVC backend, behind one seam.
//
// The backend speaks UVC to the camera itself (control requests on endpoint 0, payloads of the
// video and still endpoints) for a camera whose still the kernel's driver cannot take. Every call
// goes through an IUsbIo, so a test can put a fake camera behind it. Results follow the kernel's
// convention: a non-negative value on success, a negated errno on failure (ENODEV: the device is
// gone; EPIPE: the device stalled the request; ETIMEDOUT; EACCES; EBUSY).
//
// Threads: one IUsbIo serves every thread at once; a device's control requests may run while
// another thread reads its stream.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

// One USB device as the bus lists it.
struct UsbDeviceEntry {
    int Bus = 0;
    int Address = 0;
    std::string PortPath;  // the port path on that bus, e.g. "1.4", as sysfs writes it (devpath)
    WORD VendorId = 0;
    WORD ProductId = 0;
    std::string Serial;  // empty when the device has none
    std::string Product;  // the product string; empty when it has none
};

class IUsbIo {
public:
    virtual ~IUsbIo() = default;
    virtual std::vector<UsbDeviceEntry> Devices() = 0;
    // A handle (>= 0) or -errno.
    virtual int Open(const UsbDeviceEntry& device) = 0;
    virtual void Close(int handle) = 0;
    // The device descriptor followed by the configuration with every descriptor it holds, as
    // the kernel read them (readable without opening the device); the byte count or -errno.
    virtual int Descriptors(const UsbDeviceEntry& device, std::vector<BYTE>* bytes) = 0;
    // 1 when a kernel driver (not this program) holds the interface, 0 when none does.
    virtual int KernelDriverActive(int handle, int interfaceNumber) = 0;
    virtual int DetachKernelDriver(int handle, int interfaceNumber) = 0;
    virtual int AttachKernelDriver(int handle, int interfaceNumber) = 0;
    virtual int ClaimInterface(int handle, int interfaceNumber) = 0;
    virtual int ReleaseInterface(int handle, int interfaceNumber) = 0;
    virtual int SetAltSetting(int handle, int interfaceNumber, int alternate) = 0;
    // A control transfer; the bytes moved, or -errno (EPIPE for a stall).
    virtual int Control(int handle, BYTE requestType, BYTE request, WORD value, WORD index, BYTE* data, WORD length,
                        int timeoutMs) = 0;
    // One read of an IN endpoint's payloads: on a bulk endpoint one transfer of at most
    // `payloadSize` bytes (one payload); on an isochronous one `packets` packets of at most
    // `payloadSize` bytes each, every packet that arrived whole being one payload (empty
    // packets are left out). The count of payloads, 0 when none came in time, or -errno.
    virtual int ReadPayloads(int handle, BYTE endpoint, bool isochronous, int payloadSize, int packets, int timeoutMs,
                             std::vector<std::vector<BYTE>>* payloads) = 0;
    virtual int ClearHalt(int handle, BYTE endpoint) = 0;
};

// libusb-1.0 over the kernel's usbfs.
IUsbIo& SystemUsbIo();
