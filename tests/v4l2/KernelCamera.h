// A camera of the real kernel for the tests: vistrel-usbip-camera run as a child process, the
// simulated scanner behind it, handed to the kernel's own uvcvideo over USB/IP, and found as a
// real system finds it (libudev, sysfs, the real system calls). Only inside the kernel test's VM
// (VISTREL_KERNEL_RIG=1, as root, vhci-hcd loaded); elsewhere Available() is false and the tests
// that need it skip.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/v4l2/fake/FakeUvcProfile.h"

namespace v4l2_test {

class KernelCamera {
public:
    // Why the kernel's cameras cannot be had here; empty when they can.
    static std::string Unavailable();

    // Plugs in the scanner with `options`, presenting `profile` (null: the scanner's own), and
    // waits for its capture node.
    explicit KernelCamera(const SimOptions& options, const FakeUvcProfile* profile = nullptr);
    ~KernelCamera();  // unplugs and waits for the node to go
    KernelCamera(const KernelCamera&) = delete;
    KernelCamera& operator=(const KernelCamera&) = delete;

    bool Plugged() const { return plugged; }
    // Pulls the camera out (the USB/IP link closes) and waits for the node to go; plugs it in again
    // and waits for the node. Without `wait` the camera goes (or comes) while the caller carries on.
    bool Unplug(bool wait = true);
    bool Replug(bool wait = true);
    std::vector<V4l2Camera> Cameras() { return provider->Cameras(); }

    std::shared_ptr<CV4l2DeviceProvider> provider;

private:
    bool WaitForCameras(bool present);

    pid_t child = -1;
    bool plugged = false;
    std::string profileFile;
};

}  // namespace v4l2_test
