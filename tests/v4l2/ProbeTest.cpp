// vistrel-probe's findings on the fake driver, and camera profiles that replay a device.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CameraProbe.h"
#include "V4l2TestSupport.h"
#include "platform/ProductConfig.h"

using namespace v4l2_test;
namespace fs = std::filesystem;

TEST(CameraProbe, ReportsTheScannerAndItsProfileReplaysIt)
{
    FakeRig rig;
    const std::vector<ProbedCamera> cameras = ProbeCameras(rig.system, rig.system);
    ASSERT_EQ(cameras.size(), 1u);  // the metadata node is left out
    const ProbedCamera& c = cameras[0];
    EXPECT_TRUE(c.Opened);
    EXPECT_TRUE(c.Profile.MetadataNode);
    EXPECT_EQ(c.Profile.XuLength, 4);
    EXPECT_EQ(c.Profile.XuInfo, 3);
    const std::string report = ProbeReport(cameras);
    for (const char* line : {"/dev/video0  Vistrel Film Scanner", "USB 3a7c:0b21  port 1-2  serial VT0001",
                             "the scanner, second model", "MJPG 1280x1024  30 fps", "still method 2: YUY2 640x480",
                             "register unit, control 1: length 4, get+set", "brightness -64..64 step 1 default 0"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;

    // The profile, written and read back, gives a camera that probes the same.
    FakeUvcProfile replayed;
    std::string error;
    ASSERT_TRUE(ReadProfile(WriteProfile(c.Profile), &replayed, &error)) << error;
    FakeRig again(replayed, SimOptions{});
    const auto second = ProbeCameras(again.system, again.system);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(WriteProfile(second[0].Profile), WriteProfile(c.Profile));
    EXPECT_EQ(second[0].Camera.DisplayName, c.Camera.DisplayName);
}

TEST(CameraProbe, SaysWhyACameraCannotBeOpenedOrWhenThereIsNone)
{
    FakeRig rig;
    rig.system.Faults(rig.camera).OpenErrno = EACCES;
    const std::string report = ProbeReport(ProbeCameras(rig.system, rig.system));
    EXPECT_NE(report.find("cannot be opened: EACCES (no permission: join the video group"), std::string::npos)
        << report;
    rig.system.Unplug(rig.camera);
    EXPECT_NE(ProbeReport(ProbeCameras(rig.system, rig.system)).find("No video capture device found."),
              std::string::npos);
}

TEST(CameraProfile, MalformedLinesAreRefusedWithTheirNumber)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"vendor = 3a7", "line 1: four hexadecimal digits expected"},
        {"format = MJPG 640x\n", "line 1: expected FOURCC WxH"},
        {"format = MJPG 640x480\nxu = 4 {bad}", "line 2: expected a unit id and a GUID"},
        {"format = MJPG 640x480\nstill-method = 7", "line 2: still method 0 to 3"},
        {"# nothing\n", "line 1: no format"},
        {"colour = red", "line 1: unknown key colour"},
        {"interface = x", "line 1: malformed number"},
    };
    for (const Case& c : cases) {
        FakeUvcProfile profile;
        profile.Name = "kept";
        std::string error;
        EXPECT_FALSE(ReadProfile(c.text, &profile, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(profile.Name, "kept");
    }
}

namespace {

// A folder the fake's temporary tree is made in (through TMPDIR), so that any file written
// outside that tree can be found, and a canary file beside it that nothing may remove.
class ProfileSandbox {
public:
    ProfileSandbox()
        : top(fs::temp_directory_path() / ("profile-sandbox-" + std::to_string(::getpid()))), tmp(top / "a" / "b" / "tmp")
    {
        fs::create_directories(tmp);
        std::ofstream(top / "canary") << "x";
        if (const char* old = std::getenv("TMPDIR"))
            saved = old;
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~ProfileSandbox()
    {
        if (saved.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", saved.c_str(), 1);
        std::error_code ec;
        fs::remove_all(top, ec);
    }
    // Every file or folder of the sandbox that lies outside `root` (the canary and the folders
    // leading to the fake's tree aside).
    std::vector<std::string> Outside(const std::string& root) const
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path p = it->path();
            const std::string s = p.string();
            if (s.rfind(root, 0) == 0 || p == top / "canary" || p == top / "a" || p == top / "a" / "b" || p == tmp)
                continue;
            found.push_back(s);
        }
        if (!fs::exists(top / "canary"))
            found.push_back("(the canary was removed)");
        return found;
    }
    fs::path top, tmp;

private:
    std::string saved;
};

}  // namespace

// A profile comes with a bug report: no value of any field may make the replay create, truncate
// or remove a file outside the fake's own tree, whether it is refused or accepted.
TEST(CameraProfile, NoFieldLeadsOutOfTheFakeTree)
{
    ProfileSandbox sandbox;
    const std::string absolute = (sandbox.top / "abs").string();
    const std::vector<std::string> values = {"..", "../..", "../../..", "../../../escaped", "/", absolute,
                                             absolute + "/x", "a/b", ".", "1/../../..", "1.2/../../.."};
    const char* keys[] = {"name", "vendor", "product", "bus", "devpath", "serial", "interface", "still-method",
                          "xu", "xu-length", "xu-info", "brightness", "metadata", "format", "still"};
    int accepted = 0;
    for (const char* key : keys) {
        for (const std::string& value : values) {
            const std::string text = std::string("format = MJPG 640x480\n") + key + " = " + value + "\n";
            FakeUvcProfile profile;
            std::string error;
            if (!ReadProfile(text, &profile, &error)) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            ++accepted;  // names and serial numbers are only ever file contents
            FakeUvcSystem system;
            const int camera = system.Plug(profile, SimOptions{});
            system.Replug(camera);
            EXPECT_EQ(sandbox.Outside(system.SysfsRoot()), std::vector<std::string>{}) << key << " = " << value;
        }
    }
    EXPECT_GT(accepted, 0);

    // A profile made in code is held to the same rule by the fake itself.
    for (const std::string& value : values) {
        for (int field = 0; field < 2; ++field) {
            FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
            (field == 0 ? profile.Bus : profile.DevPath) = value;
            FakeUvcSystem system;
            system.Unplug(system.Plug(profile, SimOptions{}));
            EXPECT_EQ(sandbox.Outside(system.SysfsRoot()), std::vector<std::string>{})
                << (field == 0 ? "bus " : "devpath ") << value;
        }
    }
}

TEST(CameraProfile, WhatTheKernelWritesIsAccepted)
{
    struct Case {
        const char* line;
        bool accepted;
    } cases[] = {
        {"bus = 1", true},         {"bus = 255", true},       {"bus = ", true},  // not on USB
        {"bus = 0", false},        {"bus = 1000", false},     {"bus = -1", false},
        {"devpath = 2", true},     {"devpath = 1.4.2", true}, {"devpath = ", true},
        {"devpath = 1..2", false}, {"devpath = .1", false},   {"devpath = 1.2.3.4.5.6.7.8", false},
        {"interface = 255", true}, {"interface = 256", false}, {"interface = 3x", false},
        {"xu-length = 0", false},  {"xu-info = 300", false},  {"serial = a\tb", false},
    };
    for (const Case& c : cases) {
        FakeUvcProfile profile;
        std::string error;
        EXPECT_EQ(ReadProfile(std::string("format = MJPG 640x480\n") + c.line, &profile, &error), c.accepted)
            << c.line << ": " << error;
    }
}
