// The backend inside the kernel test's VM, on the simulated scanner handed to the kernel over
// USB/IP with its raw still sizes as still images only, found as a desktop finds it (no
// simulation configured): scanimage, as a user runs it, scans it through the USB-level backend
// the backend chose by itself, and the picture is the one scanimage takes of the same scanner
// reached directly; a second scanimage meanwhile is told the scanner is busy; pulled out during a
// scan, the scan ends with an I/O error and uvcvideo has the camera when it comes back.
// Elsewhere these tests skip.
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "../v4l2/KernelCamera.h"
#include "Scanimage.h"
#include "platform/usb/fake/FakeUsbSystem.h"

using namespace sane_test;
using namespace std::chrono_literals;
using v4l2_test::KernelCamera;

namespace {

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The scanners plugged in only: no simulated one.
void PluggedInOnly(const ScanimageRig& rig)
{
    std::ofstream(rig.Path("vistrel.conf")) << "# the scanners plugged in\n";
}

// Waits until the camera's video node is there (uvcvideo has it) or gone (the USB-level backend
// took it); false when that did not happen in a minute.
bool NodeThere(KernelCamera& camera, bool there)
{
    const auto until = std::chrono::steady_clock::now() + 60s;
    while ((camera.Cameras().empty() == there) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    return camera.Cameras().empty() != there;
}

}  // namespace

TEST(KernelSane, ScanimageScansTheStillOnlyScannerOverUsbAsItScansItDirectly)
{
    if (const std::string why = KernelCamera::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    if (!ScanimageRig::Available())
        GTEST_SKIP() << "no scanimage";
    SimOptions options;
    options.Model = SimModel::FirstModel;  // raw mode 1: 2520 x 1680 pixels a film frame
    const FakeUvcProfile profile = StillOnlyProfileForScanner(options);
    KernelCamera camera(options, &profile);
    ASSERT_TRUE(camera.Plugged());
    const auto cameras = camera.Cameras();
    ASSERT_EQ(cameras.size(), 1u);
    const std::string name = "vistrel:" + cameras[0].Info.BusNumber + "-" + cameras[0].Info.DevPath;

    ScanimageRig rig("");
    PluggedInOnly(rig);
    const ScanimageResult list = rig.Run({"-L"});
    EXPECT_NE(list.Out.find("device `" + name + "' is a Vistrel Film and photo scanner"), std::string::npos)
        << list.Out << list.Err;

    // A scan, and a second scanimage while the first holds the scanner over USB.
    ScanimageResult scan, second;
    std::thread first([&] { scan = rig.Run({"-d", name, "--format=pnm", "-o", "usb.pnm"}); });
    const bool taken = NodeThere(camera, false);
    if (taken)
        second = rig.Run({"-d", name, "-n"});
    first.join();
    ASSERT_TRUE(taken) << "the USB-level backend did not take the camera";
    EXPECT_NE(second.Err.find("Device busy"), std::string::npos) << second.Err;
    ASSERT_EQ(scan.Exit, 0) << scan.Err;
    EXPECT_TRUE(NodeThere(camera, true)) << "uvcvideo did not get the camera back";

    ScanimageRig direct("model=first");
    const ScanimageResult directScan = direct.Run({"-d", "vistrel:sim0", "--format=pnm", "-o", "direct.pnm"});
    ASSERT_EQ(directScan.Exit, 0) << directScan.Err;
    const std::vector<char> overUsb = FileBytes(rig.Path("usb.pnm")), reference = FileBytes(direct.Path("direct.pnm"));
    ASSERT_GT(reference.size(), 2520u * 1680u * 3u);
    EXPECT_TRUE(overUsb == reference) << overUsb.size() << " against " << reference.size() << " bytes";

    // Pulled out while the backend holds it: an I/O error, and uvcvideo has the camera once it is
    // plugged in again.
    ScanimageResult pulled;
    std::thread third([&] { pulled = rig.Run({"-d", name, "--format=pnm", "-o", "pulled.pnm"}); });
    const bool takenAgain = NodeThere(camera, false);
    if (takenAgain)
        camera.Unplug(false);
    third.join();
    ASSERT_TRUE(takenAgain);
    EXPECT_NE(pulled.Exit, 0) << pulled.Err;
    EXPECT_NE(pulled.Err.find("Error during device I/O"), std::string::npos) << pulled.Err;
    ASSERT_TRUE(camera.Replug());
    EXPECT_TRUE(NodeThere(camera, true));
}
