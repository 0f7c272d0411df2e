// The system's video capture nodes as a device provider, and the hot-plug events that tell when
// they come and go.
//
// Nodes come from a lister (libudev's video4linux subsystem on a real system, a fixture in
// tests), are read through sysfs, and are kept when the node can capture and stream video
// (QUERYCAP's device caps); the UVC driver's metadata nodes are left out. Order: by minor
// number. Display names carry vid_xxxx&pid_xxxx, the interface, the USB port and the serial.
//
// Threads: Devices() and the monitor are used on the user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UsbSysfsInfo.h"
#include "V4l2Io.h"
#include "platform/DeviceEnumerator.h"

struct V4l2Node {
    std::string DevNode;    // /dev/videoN
    std::string SysfsDir;   // .../video4linux/videoN
};

class IV4l2NodeLister {
public:
    virtual ~IV4l2NodeLister() = default;
    virtual std::vector<V4l2Node> Nodes() = 0;
};

// libudev: every node of the video4linux subsystem.
class UdevNodeLister final : public IV4l2NodeLister {
public:
    std::vector<V4l2Node> Nodes() override;
};

// A node the provider keeps, with what sysfs says about it.
struct V4l2Camera {
    V4l2Node Node;
    UsbSysfsInfo Info;
    std::string DisplayName;
    std::string FriendlyName;
};

class CV4l2DeviceProvider final : public IVideoDeviceProvider {
public:
    CV4l2DeviceProvider(IV4l2Io& io, std::shared_ptr<IV4l2NodeLister> lister);
    // Leaves out the nodes of cameras another backend drives.
    void SetLeaveOut(std::function<bool(const UsbSysfsInfo&)> leaveOut) { this->leaveOut = std::move(leaveOut); }
    std::vector<VideoInputDevice> Devices() override;
    // The capture nodes as they are now (what Devices() lists).
    std::vector<V4l2Camera> Cameras();

private:
    IV4l2Io& io;
    std::shared_ptr<IV4l2NodeLister> lister;
    std::function<bool(const UsbSysfsInfo&)> leaveOut;
};

// Whether a node captures video: QUERYCAP's device caps, or, when the node cannot be opened
// (no permission, busy), the node's index (0 is the capture node of a UVC interface).
bool IsCaptureNode(IV4l2Io& io, const V4l2Node& node, const UsbSysfsInfo& info);

// Hot-plug events of video nodes.
struct DeviceEvent {
    enum Kind { Added, Removed, Changed } Action;
    std::string DevNode;
};

class IDeviceMonitor {
public:
    virtual ~IDeviceMonitor() = default;
    // Readable when events wait; -1 when the monitor could not be made.
    virtual int Fd() const = 0;
    // The events that wait (none when there are none), without blocking.
    virtual std::vector<DeviceEvent> ReadEvents() = 0;
};

// A udev monitor of the video4linux subsystem.
std::unique_ptr<IDeviceMonitor> MakeUdevMonitor();
