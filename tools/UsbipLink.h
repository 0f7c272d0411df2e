// One USB device handed to this machine's own kernel over USB/IP: a TCP connection to ourselves
// on 127.0.0.1 whose client end goes to vhci-hcd through sysfs ("attach"), and the server end
// answering the kernel's CMD_SUBMIT and CMD_UNLINK (Documentation/usb/usbip_protocol.rst: 48-byte
// big-endian headers; OUT data follows CMD_SUBMIT, IN data follows RET_SUBMIT, isochronous packet
// descriptors follow both). Closing the server end unplugs the device.
//
// Threads: one thread serves a link.
#pragma once

#include <chrono>
#include <string>

#include "UvcCameraModel.h"

// Hands a new link to vhci-hcd port `port` (0..7 high speed). The server end in `fd`; false with
// the reason in `error`.
bool UsbipAttach(int port, int* fd, std::string* error);

enum class UsbipEnd {
    Closed,    // the kernel closed the link (the port was detached)
    Signal,    // `wakeFd` became readable
    Deadline,  // `until` passed
    Error,     // a malformed request or a failed write; `error` says which
};

// Serves the camera on `fd` until the link ends. `wakeFd` (-1: none) ends it when readable.
UsbipEnd UsbipServe(int fd, UvcCameraModel& camera, int wakeFd, UvcCameraModel::Clock::time_point until,
                    std::string* error);
