/*
 * Turns the video4linux nodes that udev reports into a sorted list of cameras, each with a
 * callback that opens it. Cameras() does the selection: it takes the lister's nodes, reads their
 * sysfs data, drops those left out or unable to capture, and names the rest. Devices() wraps that
 * result for the enumerator and opens no filter until a CreateFilter callback runs. The udev
 * monitor is independent of the provider and only reports that nodes changed; the lists are built
 * afresh on each call.
 */
#include "V4l2DeviceProvider.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/videodev2.h>

#include <algorithm>

#include "V4l2SourceFilter.h"
#include "platform/Trace.h"

namespace {

// One deleter with an overload per libudev type, so UdevPtr drops the right kind of reference for
// each handle.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

class UdevMonitor final : public IDeviceMonitor {
public:
    // A failure at any step leaves monitor null, which the other methods take as "no events": Fd()
    // gives -1 and ReadEvents() an empty list.
    UdevMonitor() : context(udev_new())
    {
        if (!context)
            return;
        // The "udev" source delivers an event after the udev daemon has handled it, so the node
        // and its permissions are already set up; the "kernel" source would come earlier.
        monitor.reset(udev_monitor_new_from_netlink(context.get(), "udev"));
        if (!monitor)
            return;
        // USB devices too: a scanner the program drives over USB has no video node while it is held,
        // so its unplugging shows only there.
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "video4linux", nullptr) < 0 ||
            udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device") < 0 ||
            udev_monitor_enable_receiving(monitor.get()) < 0)
            monitor.reset();
    }
    int Fd() const override { return monitor ? udev_monitor_get_fd(monitor.get()) : -1; }
    std::vector<DeviceEvent> ReadEvents() override
    {
        std::vector<DeviceEvent> events;
        if (!monitor)
            return events;
        // Drains the queue: the loop ends at the first null device, and each device reference is
        // dropped at the end of its pass.
        while (UdevPtr<udev_device> device{udev_monitor_receive_device(monitor.get())}) {
            const char* action = udev_device_get_action(device.get());
            const char* node = udev_device_get_devnode(device.get());
            const std::string a = action != nullptr ? action : "";
            // Any action other than "add" or "remove", including a missing one, counts as Changed.
            // DevNode stays empty for a device without a node.
            DeviceEvent e{a == "add" ? DeviceEvent::Added : a == "remove" ? DeviceEvent::Removed : DeviceEvent::Changed,
                          node != nullptr ? node : ""};
            events.push_back(std::move(e));
        }
        return events;
    }

private:
    // Declared before monitor so that it is destroyed after it.
    UdevPtr<udev> context;
    UdevPtr<udev_monitor> monitor;
};

}  // namespace

std::vector<V4l2Node> UdevNodeLister::Nodes()
{
    std::vector<V4l2Node> nodes;
    UdevPtr<udev> context(udev_new());
    if (!context)
        return nodes;
    UdevPtr<udev_enumerate> e(udev_enumerate_new(context.get()));
    if (!e || udev_enumerate_add_match_subsystem(e.get(), "video4linux") < 0 || udev_enumerate_scan_devices(e.get()) < 0)
        return nodes;
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(e.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        const char* syspath = udev_list_entry_get_name(entry);
        // The device may have gone since the scan; it then gives no node name and is skipped.
        UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), syspath));
        const char* devnode = device ? udev_device_get_devnode(device.get()) : nullptr;
        // The subsystem also holds radio and VBI nodes, such as /dev/radio0, which this name test
        // drops.
        if (devnode != nullptr && std::string(devnode).find("/video") != std::string::npos)
            nodes.push_back({devnode, syspath});
    }
    return nodes;
}

bool IsCaptureNode(IV4l2Io& io, const V4l2Node& node, const UsbSysfsInfo& info)
{
    // The descriptor serves only for the query and is closed before the answer is judged, so no
    // path keeps the node open.
    const int fd = io.Open(node.DevNode, O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return info.Index <= 0;  // a node we may not open: its index still tells a metadata node
    v4l2_capability cap{};
    const int r = RetryIoctl(io, fd, VIDIOC_QUERYCAP, &cap);
    io.Close(fd);
    if (r < 0)
        return false;
    // capabilities describes the whole device and device_caps this one node. A UVC metadata node
    // can show VIDEO_CAPTURE in the first but not in the second, so device_caps is used whenever
    // the driver fills it in.
    const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING) && !(caps & V4L2_CAP_META_CAPTURE);
}

CV4l2DeviceProvider::CV4l2DeviceProvider(IV4l2Io& io, std::shared_ptr<IV4l2NodeLister> lister)
    : io(io), lister(std::move(lister))
{
}

std::vector<V4l2Camera> CV4l2DeviceProvider::Cameras()
{
    std::vector<V4l2Camera> cameras;
    for (const V4l2Node& node : lister->Nodes()) {
        V4l2Camera camera;
        camera.Node = node;
        // The order matters: leaveOut needs the sysfs data, and it is asked before IsCaptureNode
        // so that a node it rejects is not opened here.
        if (!ReadUsbSysfsInfo(node.SysfsDir, &camera.Info) || (leaveOut && leaveOut(camera.Info)) ||
            !IsCaptureNode(io, node, camera.Info))
            continue;
        if (camera.Info.IsUsb()) {
            camera.DisplayName = UsbDisplayName(camera.Info);
        } else {
            camera.DisplayName = "@device:pnp:\\\\?\\v4l2#" + Lower(camera.Info.NodeName) +
                                 "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
        }
        // The product string itself: the node's name has the device's function name added to it
        // and is cut short, so it is the fallback only.
        camera.FriendlyName = !camera.Info.Product.empty() ? camera.Info.Product
                              : !camera.Info.Name.empty()  ? camera.Info.Name
                                                           : node.DevNode;
        cameras.push_back(std::move(camera));
    }
    // Minors compare as numbers, so 2 comes before 10; nodes with equal minors keep the lister's
    // order.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const V4l2Camera& a, const V4l2Camera& b) { return a.Info.Minor < b.Info.Minor; });
    return cameras;
}

std::vector<VideoInputDevice> CV4l2DeviceProvider::Devices()
{
    std::vector<VideoInputDevice> devices;
    for (V4l2Camera& camera : Cameras()) {
        VideoInputDevice device;
        device.DisplayName = camera.DisplayName;
        device.FriendlyName = camera.FriendlyName;
        IV4l2Io* seam = &io;
        // The callback may run long after this call, so it holds its own copy of the camera. The
        // IV4l2Io is held by pointer and must outlive every callback; the provider itself need
        // not. On failure *filter becomes null, because Open clears source first.
        device.CreateFilter = [seam, camera](IBaseFilter** filter) {
            V4l2SourceFilter* source = nullptr;
            const HRESULT hr = V4l2SourceFilter::Open(*seam, camera.Node.DevNode, camera.Info, &source);
            *filter = source;
            return hr;
        };
        devices.push_back(std::move(device));
    }
    return devices;
}

std::unique_ptr<IDeviceMonitor> MakeUdevMonitor() { return std::make_unique<UdevMonitor>(); }
