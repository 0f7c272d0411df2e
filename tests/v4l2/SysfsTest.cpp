// Descriptor parsing and sysfs reading on generated fixtures, and the provider's list.
#include <filesystem>
#include <fstream>

#include "V4l2TestSupport.h"
#include "platform/ProductConfig.h"
#include "platform/v4l2/fake/UvcDescriptorBuilder.h"

using namespace v4l2_test;

namespace {

// Checks how a USB camera is recognised, on made-up data. Descriptor bytes are built from a layout
// and parsed back, so what goes in is known when the extension units, the still method and the
// still sizes come out. The sysfs tests read node directories under a fake rig's root and turn
// them into ids and a display name. The last test plugs a second camera into such a rig and checks
// which nodes the provider lists, and in what order.
constexpr GUID kOtherGuid = {0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}};

// The third list of a format holds its still sizes. MJPG has none and YUY2 has two, so a parse
// must yield exactly two still sizes, both YUY2, with 1600x1056 at index 1.
UvcDeviceLayout ScannerLayout()
{
    UvcDeviceLayout layout;
    layout.VendorId = 0x3A7C;
    layout.ProductId = 0x0B21;
    layout.StillMethod = 2;
    layout.Formats = {{MakeFourCC('M', 'J', 'P', 'G'), {{1280, 1024}, {640, 480}}, {}, {}},
                    {MakeFourCC('Y', 'U', 'Y', '2'), {{640, 480}, {1600, 1056}}, {{640, 480}, {1600, 1056}}, {}}};
    return layout;
}

}  // namespace

TEST(UvcDescriptors, ExtensionUnitsStillMethodAndSizes)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, GUID>> units;
        int method;
        std::vector<int> expectedUnits;  // of the register GUID
    } cases[] = {
        {"present", {{4, PROPSETID_ASIC_XU}}, 2, {4}},
        {"absent", {}, 1, {}},
        {"another unit only", {{3, kOtherGuid}}, 2, {}},
        {"doubled", {{3, kOtherGuid}, {5, PROPSETID_ASIC_XU}, {6, PROPSETID_ASIC_XU}}, 2, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UvcDeviceLayout layout = ScannerLayout();
        layout.ExtensionUnits = c.units;
        layout.StillMethod = c.method;
        const std::vector<BYTE> bytes = BuildUvcDescriptors(layout);
        const UvcDescriptorInfo info = ParseUvcDescriptors(bytes.data(), bytes.size());
        EXPECT_TRUE(info.VideoInterface);
        EXPECT_EQ(info.StillCaptureMethod, c.method);
        std::vector<int> units;
        // Matches come back in descriptor order with foreign units left out: for "doubled", units
        // 3, 5 and 6 go in and {5, 6} comes out.
        for (const UvcExtensionUnit* u : FindExtensionUnits(info, PROPSETID_ASIC_XU))
            units.push_back(u->UnitId);
        EXPECT_EQ(units, c.expectedUnits);
        // The parser keeps units of other GUIDs too; filtering is left to FindExtensionUnits.
        // "doubled" therefore still counts three here.
        EXPECT_EQ(info.ExtensionUnits.size(), c.units.size());
        ASSERT_EQ(info.StillSizes.size(), 2u);
        EXPECT_EQ(info.StillSizes[1].FourCC, MakeFourCC('Y', 'U', 'Y', '2'));
        EXPECT_EQ(info.StillSizes[1].Width, 1600);
        EXPECT_EQ(info.StillSizes[1].Height, 1056);
    }
}

TEST(UvcDescriptors, TruncatedOrBrokenInputEndsTheWalkSafely)
{
    UvcDeviceLayout layout = ScannerLayout();
    layout.ExtensionUnits = {{4, PROPSETID_ASIC_XU}};
    const std::vector<BYTE> bytes = BuildUvcDescriptors(layout);
    // Tries each shorter prefix, from no bytes up to one byte missing. A cut may lose still sizes
    // but must not invent a third.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const UvcDescriptorInfo info = ParseUvcDescriptors(bytes.data(), cut);
        EXPECT_LE(info.StillSizes.size(), 2u);
    }
    std::vector<BYTE> zeroLength = bytes;
    // A USB device descriptor is 18 bytes long, so index 18 is the length byte of the descriptor
    // after it. A walk that steps by that length would stand still on 0, so it has to stop there,
    // before it meets the extension unit.
    zeroLength[18] = 0;  // the configuration descriptor claims length 0
    EXPECT_TRUE(ParseUvcDescriptors(zeroLength.data(), zeroLength.size()).ExtensionUnits.empty());
    // The null pointer comes with a length of 100, so the length alone must not lead to a read.
    EXPECT_FALSE(ParseUvcDescriptors(nullptr, 100).VideoInterface);
}

TEST(UsbSysfs, ReadsIdsPortSerialAndDescriptorsOfTheFixture)
{
    SimOptions options;
    FakeRig rig(options);
    const std::string node = rig.system.DevNode(rig.camera);
    UsbSysfsInfo info;
    ASSERT_TRUE(ReadUsbSysfsInfo(VideoNodeDirectory(rig.system.SysfsRoot(), "video0"), &info));
    EXPECT_EQ(node, "/dev/video0");
    EXPECT_EQ(info.VendorId, "3a7c");
    EXPECT_EQ(info.ProductId, "0b21");
    EXPECT_EQ(info.BusNumber, "1");
    EXPECT_EQ(info.DevPath, "2");
    EXPECT_EQ(info.Serial, "VT0001");
    EXPECT_EQ(info.InterfaceNumber, 0);
    EXPECT_EQ(info.Minor, 0);
    EXPECT_EQ(info.Index, 0);
    EXPECT_EQ(info.Descriptors.StillCaptureMethod, 2);
    ASSERT_EQ(FindExtensionUnits(info.Descriptors, PROPSETID_ASIC_XU).size(), 1u);
    // The name is put together from the fields above in lower case: interface 0 becomes mi_00, bus
    // 1 and path 2 become 1-2, and serial VT0001 becomes vt0001.
    EXPECT_EQ(UsbDisplayName(info),
              "@device:pnp:\\\\?\\usb#vid_3a7c&pid_0b21&mi_00#1-2&vt0001#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

    EXPECT_FALSE(ReadUsbSysfsInfo(VideoNodeDirectory(rig.system.SysfsRoot(), "video9"), &info));
}

TEST(UsbSysfs, ANodeWithoutUsbParentHasNoIds)
{
    namespace fs = std::filesystem;
    FakeRig rig;
    const fs::path dir = fs::path(rig.system.SysfsRoot()) / "class" / "video4linux" / "video7";
    fs::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it is read. The directory gets no other entry, which leaves the minor at -1, and the newline
    // must not end up in the name.
    std::ofstream(dir / "name") << "platform camera\n";
    UsbSysfsInfo info;
    ASSERT_TRUE(ReadUsbSysfsInfo(dir.string(), &info));
    EXPECT_FALSE(info.IsUsb());
    EXPECT_EQ(info.Name, "platform camera");
    EXPECT_EQ(info.Minor, -1);
}

TEST(V4l2DeviceProvider, ListsCaptureNodesByMinorWithoutMetadataNodes)
{
    SimOptions other;
    other.Model = SimModel::OtherCamera;
    FakeRig rig(other);  // /dev/video0 capture, /dev/video1 metadata
    FakeUvcProfile scanner = FakeProfileForScanner(SimOptions{});
    scanner.DevPath = "3";
    rig.system.Plug(scanner, SimOptions{});  // /dev/video2, /dev/video3
    const auto cameras = rig.provider->Cameras();
    // Four nodes exist by now. Two are metadata nodes and drop out, which leaves video0 and video2
    // in that order.
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].Node.DevNode, "/dev/video0");
    EXPECT_EQ(cameras[1].Node.DevNode, "/dev/video2");
    EXPECT_NE(cameras[0].DisplayName.find("vid_5e7d&pid_0a01"), std::string::npos);
    EXPECT_NE(cameras[1].DisplayName.find("vid_3a7c&pid_0b21"), std::string::npos);
    EXPECT_EQ(cameras[1].FriendlyName, "Vistrel Film Scanner");

    // A node that may not be opened is still listed (its open then says why); its metadata node
    // is known by its index.
    rig.system.Faults(rig.camera).OpenErrno = EACCES;
    // Still two: 1 would mean the refused camera was dropped, 3 that its metadata node had slipped
    // in.
    EXPECT_EQ(rig.provider->Cameras().size(), 2u);
}
