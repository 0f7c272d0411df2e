/*
 * Runs the simulated scanner in a child process that plugs it into the kernel, and follows it
 * through the provider's camera list. The constructor starts the child and waits for a camera;
 * unplugging and replugging are signals to the child, followed by the same wait unless the caller
 * declines it. The destructor ends the child, reaps it and waits for the list to empty. All of
 * this hangs on the child's pid: at 0 or below there is no child, and no signal is sent.
 */
#include "KernelCamera.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace v4l2_test {

namespace {

// The tool is looked for beside the running test program, so the current directory does not
// matter.
std::string CameraTool()
{
    std::error_code ec;
    return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "vistrel-usbip-camera").string();
}

// Gives the tool's option text, for example "model=second,mode=0"; a negative mode is left out.
std::string SimText(const SimOptions& o)
{
    const char* model = o.Model == SimModel::FirstModel    ? "first"
                        : o.Model == SimModel::SecondModel ? "second"
                        : o.Model == SimModel::ThirdModel  ? "third"
                                                           : "other";
    std::string text = std::string("model=") + model;
    if (o.Mode >= 0)
        text += ",mode=" + std::to_string(o.Mode);
    return text;
}

}  // namespace

std::string KernelCamera::Unavailable()
{
    const char* rig = std::getenv("VISTREL_KERNEL_RIG");
    if (rig == nullptr || std::string(rig) != "1")
        return "runs inside the kernel test's VM only (VISTREL_KERNEL_RIG=1)";
    if (access("/sys/devices/platform/vhci_hcd.0/attach", W_OK) != 0)
        return "vhci-hcd is not loaded, or we may not attach to it";
    if (access(CameraTool().c_str(), X_OK) != 0)
        return "no " + CameraTool();
    return {};
}

KernelCamera::KernelCamera(const SimOptions& options, const FakeUvcProfile* profile)
{
    provider = std::make_shared<CV4l2DeviceProvider>(SystemIo(), std::make_shared<UdevNodeLister>());
    std::vector<std::string> args = {CameraTool(), "--simulate", SimText(options)};
    if (profile != nullptr) {
        char name[] = "/tmp/kernel-camera-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            close(fd);
            profileFile = name;
            std::ofstream(profileFile) << WriteProfile(*profile);
            args.insert(args.end(), {"--profile", profileFile});
        }
    }
    if (const char* log = std::getenv("VISTREL_KERNEL_CAMERA_LOG"))
        args.insert(args.end(), {"--log", log, "-v"});
    // These pointers lead into the strings of `args`, which must not change from here until execv.
    // The list has to end with a null.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves without running the exit handlers and stream
        // flushes copied from the test process.
        _exit(127);
    }
    plugged = child > 0 && WaitForCameras(true);
}

KernelCamera::~KernelCamera()
{
    if (child > 0) {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        // Waiting for the node to go keeps the next test from finding this camera.
        WaitForCameras(false);
    }
    if (!profileFile.empty())
        std::remove(profileFile.c_str());
}

bool KernelCamera::Unplug(bool wait)
{
    return child > 0 && kill(child, SIGUSR1) == 0 && (!wait || WaitForCameras(false));
}

bool KernelCamera::Replug(bool wait)
{
    return child > 0 && kill(child, SIGUSR2) == 0 && (!wait || WaitForCameras(true));
}

bool KernelCamera::WaitForCameras(bool present)
{
    // The driver binds within a second or two of the attach under emulation; a camera that
    // does not appear in 30 s will not.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        // True once the list is as wanted: with `present` set, a list that is not empty gives
        // false != true.
        if (provider->Cameras().empty() != present)
            return true;
        int status = 0;
        // A child that has ended will never bring a camera, so the wait stops early. It has been
        // reaped by this call, and -1 keeps the destructor from signalling a pid that may since
        // belong to another process.
        if (present && waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace v4l2_test
