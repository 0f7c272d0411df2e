// vistrel-probe's findings on the fake driver, and camera profiles that replay a device.
#include "CameraProbe.h"
#include "V4l2TestSupport.h"
#include "platform/ProductConfig.h"

using namespace v4l2_test;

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
