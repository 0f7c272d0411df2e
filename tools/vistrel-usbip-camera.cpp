// vistrel-usbip-camera: the simulated scanner as a USB camera of this machine's own kernel.
//
//   vistrel-usbip-camera [--profile FILE] [--simulate OPTIONS] [--port N] [--still-only WxH]...
//                        [--still-pattern] [--unplug-after SECONDS] [--log FILE] [-v]
//   vistrel-usbip-camera [--profile FILE] --print-descriptors
//
// Runs as root where vhci-hcd is loaded (the kernel test's VM): it hands a UVC camera to the
// kernel over USB/IP on 127.0.0.1, so the kernel's own uvcvideo binds to it and the program's
// V4L2 backend meets the real driver with the simulated scanner behind it: descriptors from the
// project's builder, the extension unit on the scanner's register file, the scanner's frames.
//
//   --profile FILE     what the camera presents (a camera profile as vistrel-probe --profile
//                      writes it, plus `endpoint = isochronous`); default: the simulated scanner's
//   --simulate OPTS    the scanner behind it (model=...,mode=...; see vistrel --simulate); the
//                      model follows the profile's ids unless given
//   --still-only WxH   a YUY2 still size listed only in the still-image frame descriptor
//   --still-pattern    a triggered still is a picture a checker can rebuild (UvcCameraModel.h)
//   --unplug-after S   unplug after S seconds and exit
//
// Signals: TERM or INT unplug and exit; USR1 unplugs, USR2 plugs the camera in again (a fresh
// device: the scanner's state starts over).
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "UsbipLink.h"
#include "platform/sim/SimOptionsText.h"

namespace {

int Usage(const std::string& why)
{
    std::fprintf(stderr,
                 "vistrel-usbip-camera: %s\nUsage: vistrel-usbip-camera [--profile FILE] [--simulate OPTIONS] "
                 "[--port N] [--still-only WxH]... [--still-pattern] [--unplug-after S] [--log FILE] [-v] "
                 "[--print-descriptors]\n",
                 why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string profileFile, simulate, logFile;
    std::vector<std::string> stillOnly;
    int port = 0;
    double unplugAfter = 0;
    bool verbose = false, printDescriptors = false, stillPattern = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "-v") {
            verbose = true;
        } else if (a == "--print-descriptors") {
            printDescriptors = true;
        } else if (a == "--still-pattern") {
            stillPattern = true;
        } else if (a == "--profile" || a == "--simulate" || a == "--log" || a == "--still-only" || a == "--port" ||
                   a == "--unplug-after") {
            if ((v = value()) == nullptr)
                return Usage("missing value after " + a);
            if (a == "--profile")
                profileFile = v;
            else if (a == "--simulate")
                simulate = v;
            else if (a == "--log")
                logFile = v;
            else if (a == "--still-only")
                stillOnly.push_back(v);
            else if (a == "--port")
                port = std::atoi(v);
            else
                unplugAfter = std::atof(v);
        } else {
            return Usage("unknown argument " + a);
        }
    }

    // The scanner behind the camera: the profile's model (or the --simulate one); without a
    // profile the camera is that scanner's own.
    SimOptions options;
    FakeUvcProfile profile;
    std::string error;
    if (!profileFile.empty()) {
        std::ifstream in(profileFile);
        std::stringstream text;
        text << in.rdbuf();
        if (!in || !ReadProfile(text.str(), &profile, &error)) {
            std::fprintf(stderr, "vistrel-usbip-camera: %s: %s\n", profileFile.c_str(),
                         in ? error.c_str() : "cannot read");
            return 1;
        }
        options.Model = SimModelOfProfile(profile);
    }
    if (!simulate.empty() && !ParseSimOptions(simulate, options, &error))
        return Usage("--simulate: " + error);
    if (profileFile.empty())
        profile = FakeProfileForScanner(options);
    for (const std::string& size : stillOnly) {
        int w = 0, h = 0;
        char x = 0;
        std::istringstream s(size);
        if (!(s >> w >> x >> h) || (x != 'x' && x != 'X') || w <= 0 || h <= 0 || w > 16384 || h > 16384)
            return Usage("--still-only: WxH expected, not " + size);
        profile.StillSizes.push_back({MakeFourCC('Y', 'U', 'Y', '2'), w, h});
    }

    std::FILE* logOut = stderr;
    if (!logFile.empty() && (logOut = std::fopen(logFile.c_str(), "a")) == nullptr)
        return Usage("cannot open " + logFile);
    auto log = [&](const std::string& text) {
        if (verbose) {
            std::fprintf(logOut, "vistrel-usbip-camera: %s\n", text.c_str());
            std::fflush(logOut);
        }
    };

    if (printDescriptors) {
        UvcCameraModel camera(profile, SimScanner::Create(options), stillPattern);
        for (BYTE b : camera.Descriptors())
            std::printf("%02x", b);
        std::printf("\n");
        return 0;
    }

    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    const auto until = unplugAfter > 0 ? UvcCameraModel::Clock::now() +
                                             std::chrono::microseconds(static_cast<long long>(unplugAfter * 1e6))
                                       : UvcCameraModel::Clock::time_point::max();
    int frames = 0;
    for (;;) {
        UvcCameraModel camera(profile, SimScanner::Create(options), stillPattern);
        camera.SetLog(log);
        int fd = -1;
        if (!UsbipAttach(port, &fd, &error)) {
            std::fprintf(stderr, "vistrel-usbip-camera: %s\n", error.c_str());
            return 1;
        }
        log("attached on vhci port " + std::to_string(port));
        const UsbipEnd end = UsbipServe(fd, camera, signalFd, until, &error);
        close(fd);
        frames += camera.FramesSent();
        log("unplugged; " + std::to_string(camera.FramesSent()) + " frames and " + std::to_string(camera.StillsSent()) +
            " stills sent");
        if (end == UsbipEnd::Error) {
            std::fprintf(stderr, "vistrel-usbip-camera: %s\n", error.c_str());
            return 1;
        }
        if (end != UsbipEnd::Signal)
            break;
        signalfd_siginfo info{};
        if (read(signalFd, &info, sizeof info) != sizeof info || info.ssi_signo != SIGUSR1)
            break;
        // Unplugged on request: wait for the signal to plug in again (or to end).
        do {
            if (read(signalFd, &info, sizeof info) != sizeof info)
                return 1;
        } while (info.ssi_signo == SIGUSR1);
        if (info.ssi_signo != SIGUSR2)
            break;
        log("plugging in again");
    }
    log("done, " + std::to_string(frames) + " frames sent");
    return 0;
}
