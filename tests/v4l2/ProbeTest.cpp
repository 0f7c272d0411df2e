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
    // The fake system fills both parameters, so the listing of nodes and the calls on them come
    // from the same device.
    const std::vector<ProbedCamera> cameras = ProbeCameras(rig.system, rig.system);
    ASSERT_EQ(cameras.size(), 1u);  // the metadata node is left out
    const ProbedCamera& c = cameras[0];
    EXPECT_TRUE(c.Opened);
    EXPECT_TRUE(c.Profile.MetadataNode);
    EXPECT_EQ(c.Profile.XuLength, 4);
    EXPECT_EQ(c.Profile.XuInfo, 3);
    const std::string report = ProbeReport(cameras);
    // Each fragment is looked up by itself, so the report may change its order and the text around
    // them without failing here.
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
    // The written texts are compared, which covers each value a profile stores. The path runs from
    // probe to text, to a parsed profile, to a new fake device and back to a probe.
    EXPECT_EQ(WriteProfile(second[0].Profile), WriteProfile(c.Profile));
    EXPECT_EQ(second[0].Camera.DisplayName, c.Camera.DisplayName);
}

TEST(CameraProbe, NamesTheBackendAndWhy)
{
    SimOptions options;
    options.Mode = 0;
    FakeUvcProfile stillOnly = FakeProfileForScanner(options);
    // Without 1600 x 1056 among the video formats, the full still size of mode 0 is left as a
    // still image only, which is what moves the automatic choice to USB.
    std::erase_if(stillOnly.Formats, [](const V4l2Format& f) { return f.Width == 1600 && f.Height == 1056; });
    struct Case {
        FakeUvcProfile profile;
        BackendPreference preference;
        const char* line;
    } cases[] = {
        {FakeProfileForScanner(options), BackendPreference::Automatic,
         "backend V4L2: every still size is also a video size"},
        {stillOnly, BackendPreference::Automatic, "backend USB: still size 1600x1056 YUY2 is a still image only"},
        {stillOnly, BackendPreference::V4l2, "backend V4L2: the kernel's video driver (V4L2), as the backend option"},
    };
    // The second and third cases share one profile and differ in the preference alone: Automatic
    // goes to USB, while an explicit V4l2 stays with the kernel's driver.
    for (const Case& c : cases) {
        FakeRig rig(c.profile, options);
        const std::string report = ProbeReport(ProbeCameras(rig.system, rig.system, c.preference));
        EXPECT_NE(report.find(c.line), std::string::npos) << c.line << "\n" << report;
    }
}

TEST(CameraProbe, SaysWhyACameraCannotBeOpenedOrWhenThereIsNone)
{
    FakeRig rig;
    // Opening fails while the node is still listed, so the camera must appear in the report
    // together with the reason.
    rig.system.Faults(rig.camera).OpenErrno = EACCES;
    const std::string report = ProbeReport(ProbeCameras(rig.system, rig.system));
    EXPECT_NE(report.find("cannot be opened: EACCES (no permission: join the video group"), std::string::npos)
        << report;
    // With its only camera gone the list is empty, and the report must say so rather than be
    // blank.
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
        // A marker: a refused text must leave the caller's profile as it was, including where
        // earlier lines were good.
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
    // The process id keeps parallel runs apart. `tmp` lies three folders below `top`, so a path
    // that climbs a few levels still ends up inside `top`, where Outside can see it.
    ProfileSandbox()
        : top(fs::temp_directory_path() / ("profile-sandbox-" + std::to_string(::getpid()))), tmp(top / "a" / "b" / "tmp")
    {
        fs::create_directories(tmp);
        std::ofstream(top / "canary") << "x";
        // The old value is copied because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TMPDIR"))
            saved = old;
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    // Puts the variable back before removing the tree, so nothing later is sent to a folder that
    // no longer exists. An empty `saved` counts as not set.
    ~ProfileSandbox()
    {
        if (saved.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", saved.c_str(), 1);
        // With an error code the removal reports failure instead of throwing, which a destructor
        // must not do.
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
            // rfind with position 0 tests whether the path begins with `root`, so the fake's tree
            // and what lies below it are passed over.
            if (s.rfind(root, 0) == 0 || p == top / "canary" || p == top / "a" || p == top / "a" / "b" || p == tmp)
                continue;
            found.push_back(s);
        }
        // The walk can report only what exists, so a removed canary has to be looked for
        // separately.
        if (!fs::exists(top / "canary"))
            found.push_back("(the canary was removed)");
        return found;
    }
    // The order matters: members are initialised as declared, and `tmp` is built from `top`.
    fs::path top, tmp;

private:
    std::string saved;
};

}  // namespace

// A profile comes with a bug report: no value of any field may make the replay create, truncate
// or remove a file outside the fake's own tree, whether it is refused or accepted.
TEST(CameraProfile, NoFieldLeadsOutOfTheFakeTree)
{
    // Must come before any fake system is made, since the fake takes the place for its tree from
    // TMPDIR.
    ProfileSandbox sandbox;
    // An absolute path inside the sandbox, so that a file made there is found by the walk.
    const std::string absolute = (sandbox.top / "abs").string();
    const std::vector<std::string> values = {"..", "../..", "../../..", "../../../escaped", "/", absolute,
                                             absolute + "/x", "a/b", ".", "1/../../..", "1.2/../../.."};
    const char* keys[] = {"name", "vendor", "product", "bus", "devpath", "serial", "interface", "still-method",
                          "xu", "xu-length", "xu-info", "brightness", "metadata", "format", "still"};
    int accepted = 0;
    for (const char* key : keys) {
        for (const std::string& value : values) {
            // The valid format line comes first, so a refusal is due to the field being tried and
            // not to a profile without a format. 15 keys with 11 values give 165 profiles.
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
            // Plugging in a second time takes the paths through the fake once more, so the check
            // covers that round as well.
            system.Replug(camera);
            // Checked while the fake is alive, because its own tree still stands then and is told
            // apart by its root.
            EXPECT_EQ(sandbox.Outside(system.SysfsRoot()), std::vector<std::string>{}) << key << " = " << value;
        }
    }
    // Without this the loop would pass having tried nothing, should every profile be refused.
    EXPECT_GT(accepted, 0);

    // A profile made in code is held to the same rule by the fake itself.
    for (const std::string& value : values) {
        // These fields are set directly in the structure, so ReadProfile never sees them and the
        // fake has to hold the line alone. Field 0 is the bus, field 1 the port path.
        for (int field = 0; field < 2; ++field) {
            FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
            (field == 0 ? profile.Bus : profile.DevPath) = value;
            FakeUvcSystem system;
            // Plug returns the camera's number, which goes straight to Unplug, so both creation
            // and removal have happened before the check.
            system.Unplug(system.Plug(profile, SimOptions{}));
            EXPECT_EQ(sandbox.Outside(system.SysfsRoot()), std::vector<std::string>{})
                << (field == 0 ? "bus " : "devpath ") << value;
        }
    }
}

TEST(CameraProfile, WhatTheKernelWritesIsAccepted)
{
    // The pairs sit around the limits: interface 255 passes and 256 does not, a port path of three
    // parts passes and one of eight does not. Empty bus and port path are allowed, a zero bus is
    // not.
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

namespace {

// The product values in use, put back when the test ends.
struct KeptProductValues {
    // Taken when the object is made, so it has to be declared before a test changes anything. The
    // values are shared by the process, and the destructor restores them even when an ASSERT
    // leaves the test early.
    ProductValues kept = CurrentProductValues();
    ~KeptProductValues() { ApplyProductValues(kept); }
};

}  // namespace

TEST(ProductValues, AFileSetsWhatItNamesAndRefusesAnythingElseByLine)
{
    const ProductValues builtIn = CurrentProductValues();
    ProductValues v = builtIn;
    std::string error;
    // The text also tries a comment line and a blank after the value; the vendor id must come out
    // without that blank.
    ASSERT_TRUE(ReadProductFile("# a unit\nvendor = 1d6b \nxu = {01234567-89ab-cdef-0123-456789abcdef}\n", &v, &error))
        << error;
    EXPECT_EQ(v.VendorId, "1d6b");
    EXPECT_EQ(v.FirstModelProductId, builtIn.FirstModelProductId);  // not named: kept
    EXPECT_EQ(v.ExtensionUnit.Data1, 0x01234567u);
    // The last byte of the GUID comes from the final two digits of its text, "ef".
    EXPECT_EQ(v.ExtensionUnit.Data4[7], 0xEF);

    ProductValues back = builtIn;
    ASSERT_TRUE(ReadProductFile(WriteProductFile(v), &back, &error)) << error;
    EXPECT_EQ(WriteProductFile(back), WriteProductFile(v));

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"vendor = 1d6\n", "line 1: vendor: four hexadecimal digits expected"},
        {"\nfirst-model = 0b2x\n", "line 2: first-model: four hexadecimal digits expected"},
        {"xu = 01234567-89ab-cdef-0123-456789abcdef\n", "line 1: xu: a GUID such as"},
        {"colour = red\n", "line 1: unknown key colour"},
        {"vendor 1d6b\n", "line 1: expected key = value"},
    };
    for (const auto& b : bad) {
        ProductValues untouched = builtIn;
        EXPECT_FALSE(ReadProductFile(b.text, &untouched, &error)) << b.text;
        EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
        // Comparing the written texts shows that a refused file has changed none of the values
        // they hold.
        EXPECT_EQ(WriteProductFile(untouched), WriteProductFile(builtIn));
    }
}

TEST(ProductValues, TheUsersFileMakesARealUnitTheScanner)
{
    // Loading the files below changes the values for the whole process; this puts them back at the
    // end.
    KeptProductValues keep;
    // A unit with ids and a GUID of its own is another camera to the built-in values.
    const GUID unitGuid = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
    FakeUvcProfile unit = FakeProfileForScanner(SimOptions{});
    unit.VendorId = "1d6b";
    unit.ProductId = "0102";
    // The GUID of the built-in values is no longer among the unit's extension units, so neither
    // its ids nor its GUID match at first.
    unit.ExtensionUnits = {{3, unitGuid}};
    FakeRig rig(unit, SimOptions{});
    auto cameras = ProbeCameras(rig.system, rig.system);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_NE(ProbeReport(cameras).find("another camera (not the scanner)"), std::string::npos);

    // vistrel-probe's block, placed as the user's product file, is read at the next start.
    const std::string block = ProductBlock(cameras[0], CurrentProductValues());
    EXPECT_NE(block.find("vendor = 1d6b\nfirst-model = 0102"), std::string::npos) << block;
    // The simulated scanner's own ids are already in their places.
    FakeRig scanner;
    const auto sim = ProbeCameras(scanner.system, scanner.system);
    ASSERT_EQ(sim.size(), 1u);
    // The default simulated scanner has product id 0b21 and is the second model, so the first
    // model's line must keep 0b23 and not take the id that was probed.
    EXPECT_NE(ProductBlock(sim[0], CurrentProductValues()).find("first-model = 0b23 "), std::string::npos);
    const fs::path home = fs::temp_directory_path() / ("vistrel-product-" + std::to_string(::getpid()));
    fs::create_directories(home / "vistrel");
    std::ofstream(home / "vistrel" / "product.conf") << block;
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the old pointer. Later `before` is only compared
    // with null, to tell an unset variable from an empty one.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    std::string messages;
    LoadProductFiles(&messages);
    // Empty messages mean that the file was read without complaint.
    EXPECT_EQ(messages, "");
    // The file has the id in small letters, while the value in use has capitals.
    EXPECT_STREQ(ScannerVendorIdText, "1D6B");
    EXPECT_STREQ(FirstModelProductIdText, "0102");
    EXPECT_TRUE(PROPSETID_ASIC_XU == unitGuid);
    // The same rig is probed again without being rebuilt, so the different verdict comes from the
    // new product values alone.
    cameras = ProbeCameras(rig.system, rig.system);
    const std::string report = ProbeReport(cameras);
    EXPECT_NE(report.find("the scanner, first model"), std::string::npos) << report;
    EXPECT_NE(report.find("register unit, control 1: length 4, get+set"), std::string::npos) << report;

    // A malformed file is skipped whole and named.
    ApplyProductValues(keep.kept);
    // The vendor line is good and the next one is not. The vendor must stay at its old value all
    // the same, because a file is applied whole or not at all.
    std::ofstream(home / "vistrel" / "product.conf") << "vendor = 1d6b\nxu = nonsense\n";
    messages.clear();
    LoadProductFiles(&messages);
    EXPECT_NE(messages.find("product.conf: line 2: xu:"), std::string::npos) << messages;
    EXPECT_STREQ(ScannerVendorIdText, keep.kept.VendorId.c_str());

    if (before != nullptr)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(home);
}
