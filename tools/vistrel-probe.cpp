// vistrel-probe: what the system's video devices offer, as the program sees them through V4L2,
// and which backend the program drives each one with.
//
//   vistrel-probe [--profile FILE] [--write-product FILE] [--device /dev/videoN] [--backend B]
//   vistrel-probe --udev-rule                     the udev rule for the scanners' USB ids
//   vistrel-probe --simulate [--profile FILE]     the simulated scanner on the fake UVC driver
//   vistrel-probe --replay FILE [--profile FILE]  a camera profile replayed on the fake driver
//
// The report names the backend the program drives each camera with and why; --backend
// auto|v4l2|usb shows it as the program's own --backend option would make it.
//
// --profile writes the camera profile of the first camera (or of --device) to FILE, for a bug
// report: `vistrel-probe --replay FILE` shows that camera again without it.
//
// For a camera with an extension unit the report ends with the product values that make the
// program take it for the scanner; --write-product writes them to FILE (for example the user's
// ~/.config/vistrel/product.conf). The product files in use are read first, as the program does.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "CameraProbe.h"
#include "platform/ProductConfig.h"
#include "platform/SmallFile.h"
#include "platform/usb/UdevRule.h"
#include "platform/v4l2/fake/FakeUvcSystem.h"

namespace {

int Usage(const char* why)
{
    if (why != nullptr)
        std::fprintf(stderr, "vistrel-probe: %s\n", why);
    std::fputs("Usage: vistrel-probe [--profile FILE] [--write-product FILE] [--device /dev/videoN]\n"
               "                     [--backend auto|v4l2|usb]\n"
               "       vistrel-probe --udev-rule\n"
               "       vistrel-probe --simulate | --replay FILE [--profile FILE]\n",
               why != nullptr ? stderr : stdout);
    return why != nullptr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string profileOut, productOut, device, replay, backend = "auto";
    bool simulate = false, udevRule = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h")
            return Usage(nullptr);
        if (a == "--simulate")
            simulate = true;
        else if (a == "--udev-rule")
            udevRule = true;
        else if ((a == "--profile" && !value(profileOut)) || (a == "--device" && !value(device)) ||
                 (a == "--replay" && !value(replay)) || (a == "--write-product" && !value(productOut)) ||
                 (a == "--backend" && !value(backend)))
            return Usage(("missing value after " + a).c_str());
        else if (a != "--profile" && a != "--device" && a != "--replay" && a != "--write-product" && a != "--backend")
            return Usage(("unknown argument " + a).c_str());
    }
    BackendPreference preference = BackendPreference::Automatic;
    if (!ParseBackendPreference(backend, &preference))
        return Usage(("--backend takes auto, v4l2 or usb, not " + backend).c_str());

    std::string productMessages;
    LoadProductFiles(&productMessages);
    if (!productMessages.empty())
        std::fputs(("vistrel-probe: " + productMessages).c_str(), stderr);

    if (udevRule) {
        // For the ids of the product files just read, so a real unit's own ids are in it.
        std::fputs(UdevRuleText(ScannerUsbIds()).c_str(), stdout);
        return 0;
    }

    std::unique_ptr<FakeUvcSystem> fake;
    if (simulate || !replay.empty()) {
        fake = std::make_unique<FakeUvcSystem>();
        SimOptions options;
        FakeUvcProfile profile = FakeProfileForScanner(options);
        if (!replay.empty()) {
            // Named on the command line, so a link is followed; a FIFO or a device is not waited
            // on, and a file far larger than any profile is not read.
            const SmallFileOptions bounded{MaxProfileBytes, true};
            std::string text, error;
            const SmallFileStatus read = ReadSmallFile(AT_FDCWD, replay, text, bounded);
            if (read != SmallFileStatus::Ok || !ReadProfile(text, &profile, &error)) {
                std::fprintf(stderr, "vistrel-probe: %s: %s\n", replay.c_str(),
                             read == SmallFileStatus::Ok ? error.c_str() : SmallFileStatusText(read, bounded).c_str());
                return 1;
            }
        }
        // Behind a replayed scanner model stands that model's simulation, behind anything else a
        // plain camera's.
        options.Model = SimModelOfProfile(profile);
        fake->Plug(profile, options);
    }
    UdevNodeLister udev;
    IV4l2Io& io = fake ? static_cast<IV4l2Io&>(*fake) : SystemIo();
    IV4l2NodeLister& lister = fake ? static_cast<IV4l2NodeLister&>(*fake) : udev;

    std::vector<ProbedCamera> cameras = ProbeCameras(io, lister, preference);
    std::fputs(ProbeReport(cameras).c_str(), stdout);
    const ProbedCamera* chosen = nullptr;
    for (const ProbedCamera& c : cameras)
        if (chosen == nullptr && (device.empty() || c.Camera.Node.DevNode == device))
            chosen = &c;
    const std::string product = chosen != nullptr ? ProductBlock(*chosen, CurrentProductValues()) : "";
    if (!product.empty())
        std::printf("\nProduct values for this camera (vistrel-probe --write-product FILE writes them):\n%s",
                    product.c_str());
    if (!productOut.empty()) {
        if (product.empty()) {
            std::fprintf(stderr, "vistrel-probe: no USB camera %swith an extension unit to write product values of\n",
                         device.empty() ? "" : (device + " ").c_str());
            return 1;
        }
        std::error_code ec;
        if (const auto parent = std::filesystem::path(productOut).parent_path(); !parent.empty())
            std::filesystem::create_directories(parent, ec);
        std::ofstream out(productOut);
        out << product;
        if (!out) {
            std::fprintf(stderr, "vistrel-probe: cannot write %s\n", productOut.c_str());
            return 1;
        }
        std::printf("Product values written to %s\n", productOut.c_str());
    }
    if (profileOut.empty())
        return cameras.empty() ? 1 : 0;
    for (const ProbedCamera& c : cameras) {
        if (!device.empty() && c.Camera.Node.DevNode != device)
            continue;
        std::ofstream out(profileOut);
        out << WriteProfile(c.Profile);
        if (!out) {
            std::fprintf(stderr, "vistrel-probe: cannot write %s\n", profileOut.c_str());
            return 1;
        }
        std::printf("Profile of %s written to %s\n", c.Camera.Node.DevNode.c_str(), profileOut.c_str());
        return 0;
    }
    std::fprintf(stderr, "vistrel-probe: no camera %s to write a profile of\n", device.c_str());
    return 1;
}
