// Scans through the loaded backend on simulated scanners: the picture's size per type, mode and
// quality, the chosen area, the holder that does not fit the type, cancelling at every stage and
// from another thread, a scanner pulled out in the middle, reading without blocking, and the
// scanner whose still only the USB-level backend can take.
#include <poll.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "SaneLibrary.h"
#include "platform/usb/fake/FakeUsbSystem.h"
#include "platform/v4l2/fake/FakeUvcSystem.h"
#include "sane/ScannerList.h"

using namespace sane_test;
using namespace std::chrono_literals;

namespace {

struct SizeCase {
    const char* Name;
    const char* Items;
    const char* Source;
    int Quality;              // 0 "1800 DPI", 1 "3600 DPI"
    const char* Mode;
    int Width, Height;
    SANE_Word Dpi;            // the resolution the window's saved file states
    double WidthMm, HeightMm;  // the type's physical frame
};

// Stored sizes: the second model's mode 0 at 3696 x 2464, the first model's mode 1 at 2520 x
// 1680 and mode 2 at 2048 x 1365; doubled at 3600 dpi; one byte a pixel in Gray. The frames: a
// 36 x 24 mm film frame, a photo window 127 mm across, a card window 88.9 mm across, each 3:2;
// the densities are the stored pixels across them.
const SizeCase SizeCases[] = {
    {"NegativeMode0", "holder=in", "Negative", 0, "Color", 3696, 2464, 2608, 36, 24},
    {"SlideMode0Gray", "holder=in", "Slide", 0, "Gray", 3696, 2464, 2608, 36, 24},
    {"PhotoMode0", "holder=out", "Photo", 0, "Color", 3696, 2464, 739, 127, 127.0 * 2 / 3},
    {"BwMode1", "model=first,holder=in", "Negative (B&W)", 0, "Color", 2520, 1680, 1778, 36, 24},
    {"BusinessCardMode1At3600Gray", "model=first,holder=out", "Business Card", 1, "Gray", 5040, 3360, 1440, 88.9,
     88.9 * 2 / 3},
    {"PhotoMode2", "model=first,mode=2,holder=out", "Photo", 0, "Color", 2048, 1365, 410, 127, 127.0 * 2 / 3},
    {"NegativeAlternativeMapThroughV4l2", "model=third,holder=in,via=v4l2", "Negative", 0, "Color", 3696, 2464, 2608,
     36, 24},
};

class SaneScanSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SaneScanSizes, GiveTheStoredPicturesSizeAtItsTrueResolutionOverTheTypesFrame)
{
    const SizeCase& c = GetParam();
    Simulated sim(c.Items);
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetString(s.Find("source"), c.Source), SANE_STATUS_GOOD);
    // The resolution list holds the two qualities' densities of this source and device mode.
    const SANE_Option_Descriptor* resolution = sane.Descriptor(s.Handle, s.Find("resolution"));
    ASSERT_EQ(resolution->constraint_type, SANE_CONSTRAINT_WORD_LIST);
    ASSERT_EQ(resolution->constraint.word_list[0], 2);
    EXPECT_EQ(resolution->constraint.word_list[1 + c.Quality], c.Dpi);
    SANE_Int info = 0;
    ASSERT_EQ(s.SetWord(s.Find("resolution"), c.Dpi, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(info & SANE_INFO_INEXACT, 0);
    // The area is the frame in millimetres.
    for (const char* name : {"tl-x", "br-x", "tl-y", "br-y"}) {
        const SANE_Option_Descriptor* d = sane.Descriptor(s.Handle, s.Find(name));
        EXPECT_EQ(d->constraint.range->min, 0) << name;
        EXPECT_EQ(d->constraint.range->max, SANE_FIX(name[3] == 'x' ? c.WidthMm : c.HeightMm)) << name;
    }
    ASSERT_EQ(s.SetString(s.Find("mode"), c.Mode), SANE_STATUS_GOOD);
    SANE_Parameters estimate{}, p{};
    sane.Parameters(s.Handle, &estimate);
    std::vector<SANE_Byte> data;
    ASSERT_EQ(s.Scan(&p, &data), SANE_STATUS_GOOD);
    const bool gray = std::strcmp(c.Mode, "Gray") == 0;
    EXPECT_EQ(p.format, gray ? SANE_FRAME_GRAY : SANE_FRAME_RGB);
    EXPECT_EQ(p.pixels_per_line, c.Width);
    EXPECT_EQ(p.lines, c.Height);
    EXPECT_EQ(p.bytes_per_line, c.Width * (gray ? 1 : 3));
    EXPECT_EQ(std::memcmp(&estimate, &p, sizeof p), 0);
    EXPECT_EQ(data.size(), static_cast<std::size_t>(p.bytes_per_line) * static_cast<std::size_t>(p.lines));
}

INSTANTIATE_TEST_SUITE_P(TypesModelsAndQualities, SaneScanSizes, ::testing::ValuesIn(SizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.Name; });

TEST(SaneScan, TheAreaIsCutFromTheWholeFrameAndGrayIsItsLuma)
{
    Simulated sim("model=first,holder=in");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    SANE_Parameters whole{}, part{}, gray{};
    std::vector<SANE_Byte> wholeData, partData, grayData;
    ASSERT_EQ(s.Scan(&whole, &wholeData), SANE_STATUS_GOOD);
    // 2520 x 1680 pixels across the 36 x 24 mm frame: 70 pixels a millimetre.
    ASSERT_EQ(s.SetWord(s.Find("tl-x"), SANE_FIX(10.0)), SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetWord(s.Find("tl-y"), SANE_FIX(5.0)), SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetWord(s.Find("br-x"), SANE_FIX(20.0)), SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetWord(s.Find("br-y"), SANE_FIX(12.0)), SANE_STATUS_GOOD);
    ASSERT_EQ(s.Scan(&part, &partData), SANE_STATUS_GOOD);
    const int left = 700, top = 350;
    EXPECT_EQ(part.pixels_per_line, 1400 - left);
    EXPECT_EQ(part.lines, 840 - top);
    for (int y = 0; y < part.lines; y += 97)
        ASSERT_EQ(std::memcmp(partData.data() + static_cast<std::size_t>(y) * part.bytes_per_line,
                              wholeData.data() + static_cast<std::size_t>(y + top) * whole.bytes_per_line + left * 3,
                              static_cast<std::size_t>(part.bytes_per_line)),
                  0)
            << "row " << y;
    ASSERT_EQ(s.SetString(s.Find("mode"), "Gray"), SANE_STATUS_GOOD);
    ASSERT_EQ(s.Scan(&gray, &grayData), SANE_STATUS_GOOD);
    ASSERT_EQ(gray.pixels_per_line, part.pixels_per_line);
    for (std::size_t i = 0; i < grayData.size(); i += 1013) {
        const SANE_Byte* rgb = partData.data() + i * 3;
        EXPECT_EQ(grayData[i], (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000) << i;
    }
}

TEST(SaneScan, ColourBalanceAndBrightnessReachThePictureAndGoBack)
{
    Simulated sim("model=first,holder=in");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    SANE_Parameters p{};
    std::vector<SANE_Byte> plain, balanced, brighter, again;
    ASSERT_EQ(s.Scan(&p, &plain), SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetWord(s.Find("gain-b"), -6), SANE_STATUS_GOOD);
    ASSERT_EQ(s.Scan(&p, &balanced), SANE_STATUS_GOOD);
    EXPECT_FALSE(balanced == plain);
    ASSERT_EQ(s.SetWord(s.Find("gain-b"), 0), SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetWord(s.Find("brightness"), 40), SANE_STATUS_GOOD);
    ASSERT_EQ(s.Scan(&p, &brighter), SANE_STATUS_GOOD);
    EXPECT_FALSE(brighter == plain);
    ASSERT_EQ(s.SetWord(s.Find("brightness"), 0), SANE_STATUS_GOOD);
    ASSERT_EQ(s.Scan(&p, &again), SANE_STATUS_GOOD);
    EXPECT_TRUE(again == plain);
}

TEST(SaneScan, ATypeTheHolderDoesNotAllowFindsNoDocuments)
{
    for (const char* items : {"holder=in", "holder=out"}) {
        Simulated sim(items);
        SaneLibrary sane;
        OpenScanner s(sane);
        ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
        const bool in = std::strcmp(items, "holder=in") == 0;
        SANE_Word holder = -1;
        ASSERT_EQ(sane.Control(s.Handle, s.Find("film-holder"), SANE_ACTION_GET_VALUE, &holder, nullptr),
                  SANE_STATUS_GOOD);
        EXPECT_EQ(holder, in ? SANE_TRUE : SANE_FALSE);
        // Automatic follows the holder.
        char source[32] = {};
        sane.Control(s.Handle, s.Find("source"), SANE_ACTION_GET_VALUE, source, nullptr);
        EXPECT_STREQ(source, in ? "Negative" : "Photo");
        ASSERT_EQ(s.SetString(s.Find("source"), in ? "Business Card" : "Slide"), SANE_STATUS_GOOD);
        EXPECT_EQ(sane.Start(s.Handle), SANE_STATUS_NO_DOCS);
        sane.Cancel(s.Handle);
        ASSERT_EQ(sane.Control(s.Handle, s.Find("source"), SANE_ACTION_SET_AUTO, nullptr, nullptr), SANE_STATUS_GOOD);
        SANE_Parameters p{};
        std::vector<SANE_Byte> data;
        EXPECT_EQ(s.Scan(&p, &data), SANE_STATUS_GOOD);
    }
}

TEST(SaneScan, CancelAtEveryStageEndsTheScanAndTheNextOneWorks)
{
    Simulated sim("model=first,holder=in,still-delay-ms=1500");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    SANE_Byte buffer[4096];
    SANE_Int length = -1;

    // Before any start: nothing to end.
    sane.Cancel(s.Handle);
    // Right after start, before the still has come.
    ASSERT_EQ(sane.Start(s.Handle), SANE_STATUS_GOOD);
    sane.Cancel(s.Handle);
    EXPECT_EQ(sane.Read(s.Handle, buffer, sizeof buffer, &length), SANE_STATUS_CANCELLED);
    EXPECT_EQ(length, 0);

    // From another thread while a read waits for the still.
    ASSERT_EQ(sane.Start(s.Handle), SANE_STATUS_GOOD);
    const auto begun = std::chrono::steady_clock::now();
    std::thread other([&] {
        std::this_thread::sleep_for(100ms);
        sane.Cancel(s.Handle);
    });
    EXPECT_EQ(sane.Read(s.Handle, buffer, sizeof buffer, &length), SANE_STATUS_CANCELLED);
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1400ms);  // not after the still's delay

    // In the middle of the rows.
    ASSERT_EQ(sane.Start(s.Handle), SANE_STATUS_GOOD);
    ASSERT_EQ(sane.Read(s.Handle, buffer, sizeof buffer, &length), SANE_STATUS_GOOD);
    sane.Cancel(s.Handle);
    SANE_Status status;
    while ((status = sane.Read(s.Handle, buffer, sizeof buffer, &length)) == SANE_STATUS_GOOD) {
    }
    EXPECT_EQ(status, SANE_STATUS_CANCELLED);

    // After the end, and then a whole scan again.
    SANE_Parameters p{};
    std::vector<SANE_Byte> data;
    ASSERT_EQ(s.Scan(&p, &data), SANE_STATUS_GOOD);
    sane.Cancel(s.Handle);
    EXPECT_EQ(data.size(), static_cast<std::size_t>(p.bytes_per_line) * static_cast<std::size_t>(p.lines));

    // A scan left unread is ended by close.
    ASSERT_EQ(sane.Start(s.Handle), SANE_STATUS_GOOD);
}

TEST(SaneScan, AScannerPulledOutEndsTheScanWithAnIoError)
{
    Simulated sim("holder=in,via=v4l2,unplug-at-still=2");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    SANE_Parameters p{};
    std::vector<SANE_Byte> data;
    ASSERT_EQ(s.Scan(&p, &data), SANE_STATUS_GOOD);
    EXPECT_EQ(s.Scan(&p, &data), SANE_STATUS_IO_ERROR);
    EXPECT_TRUE(data.empty());
    // The scanner is gone: the next start says so, and close returns.
    EXPECT_NE(sane.Start(s.Handle), SANE_STATUS_GOOD);
    sane.Cancel(s.Handle);
}

TEST(SaneScan, WithoutBlockingReadsReturnNothingUntilTheSelectFdIsReadable)
{
    Simulated sim("model=first,holder=in,still-delay-ms=300");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    EXPECT_EQ(sane.SetIoMode(s.Handle, SANE_TRUE), SANE_STATUS_INVAL);  // only during a scan
    ASSERT_EQ(sane.Start(s.Handle), SANE_STATUS_GOOD);
    ASSERT_EQ(sane.SetIoMode(s.Handle, SANE_TRUE), SANE_STATUS_GOOD);
    SANE_Int fd = -1;
    ASSERT_EQ(sane.SelectFd(s.Handle, &fd), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> buffer(1 << 16);
    SANE_Int length = -1;
    EXPECT_EQ(sane.Read(s.Handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length), SANE_STATUS_GOOD);
    EXPECT_EQ(length, 0);
    std::size_t total = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    while (status == SANE_STATUS_GOOD) {
        pollfd wait{fd, POLLIN, 0};
        ASSERT_EQ(poll(&wait, 1, 30000), 1);
        status = sane.Read(s.Handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
        total += static_cast<std::size_t>(length);
    }
    EXPECT_EQ(status, SANE_STATUS_EOF);
    EXPECT_EQ(total, 2520u * 1680u * 3u);
    sane.Cancel(s.Handle);
}

TEST(SaneScan, APreviewIsTheLivePictureInTheTypesWindow)
{
    Simulated sim("model=first,holder=in");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    const int resolution = s.Find("resolution");
    SANE_Word stillDpi = 0, previewDpi = 0;
    sane.Control(s.Handle, resolution, SANE_ACTION_GET_VALUE, &stillDpi, nullptr);
    SANE_Int info = 0;
    ASSERT_EQ(s.SetWord(s.Find("preview"), SANE_TRUE, &info), SANE_STATUS_GOOD);
    EXPECT_NE(info & SANE_INFO_RELOAD_OPTIONS, 0);
    SANE_Parameters estimate{}, p{};
    ASSERT_EQ(sane.Parameters(s.Handle, &estimate), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> data;
    ASSERT_EQ(s.Scan(&p, &data), SANE_STATUS_GOOD);
    EXPECT_GT(p.pixels_per_line, 0);
    EXPECT_LT(p.pixels_per_line, 2520);
    EXPECT_EQ(data.size(), static_cast<std::size_t>(p.bytes_per_line) * static_cast<std::size_t>(p.lines));
    // The estimate is the preview's own size, as start makes it.
    EXPECT_EQ(std::memcmp(&estimate, &p, sizeof p), 0) << estimate.pixels_per_line << " x " << estimate.lines;
    // Its resolution is its own density over the 36 mm frame, the only one listed.
    sane.Control(s.Handle, resolution, SANE_ACTION_GET_VALUE, &previewDpi, nullptr);
    EXPECT_NEAR(previewDpi, p.pixels_per_line * 25.4 / 36, 1.0);
    const SANE_Word* list = sane.Descriptor(s.Handle, resolution)->constraint.word_list;
    EXPECT_EQ(std::vector<SANE_Word>(list, list + 2), (std::vector<SANE_Word>{1, previewDpi}));
    EXPECT_EQ(s.SetWord(resolution, stillDpi, &info), SANE_STATUS_GOOD);
    EXPECT_NE(info & SANE_INFO_INEXACT, 0);
    // Without the preview the still's densities are back, with the quality chosen before.
    ASSERT_EQ(s.SetWord(s.Find("preview"), SANE_FALSE), SANE_STATUS_GOOD);
    SANE_Word back = 0;
    sane.Control(s.Handle, resolution, SANE_ACTION_GET_VALUE, &back, nullptr);
    EXPECT_EQ(back, stillDpi);
    EXPECT_EQ(sane.Descriptor(s.Handle, resolution)->constraint.word_list[0], 2);
}

// The film options: negative chooses between the negative and the positive film type, invert
// off develops a negative as the positive type does (un-inverted), and the gamma reaches the
// picture and goes back; each is inactive where it means nothing.
TEST(SaneScan, FilmOptionsChooseTheTypeInvertAndGamma)
{
    Simulated sim("model=first,holder=in");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    const int negative = s.Find("negative"), invert = s.Find("invert"), gamma = s.Find("analog-gamma");
    ASSERT_GT(negative, 0);
    ASSERT_GT(invert, 0);
    ASSERT_GT(gamma, 0);
    auto get = [&](int option) {
        SANE_Word word = -1;
        EXPECT_EQ(sane.Control(s.Handle, option, SANE_ACTION_GET_VALUE, &word, nullptr), SANE_STATUS_GOOD);
        return word;
    };
    auto source = [&] {
        char text[32] = {};
        sane.Control(s.Handle, s.Find("source"), SANE_ACTION_GET_VALUE, text, nullptr);
        return std::string(text);
    };
    auto active = [&](int option) { return SANE_OPTION_IS_ACTIVE(sane.Descriptor(s.Handle, option)->cap); };
    EXPECT_EQ(get(negative), SANE_TRUE);  // automatic: Negative with the holder in
    EXPECT_EQ(get(invert), SANE_TRUE);
    EXPECT_EQ(get(gamma), SANE_FIX(1.0));
    EXPECT_TRUE(active(gamma));  // raw mode 1: the chain develops the still

    SANE_Parameters p{};
    std::vector<SANE_Byte> inverted, unInverted, slide, darker, again;
    ASSERT_EQ(s.Scan(&p, &inverted), SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetWord(invert, SANE_FALSE), SANE_STATUS_GOOD);
    ASSERT_EQ(s.Scan(&p, &unInverted), SANE_STATUS_GOOD);
    EXPECT_EQ(source(), "Negative");  // still the holder's negative under automatic
    EXPECT_FALSE(unInverted == inverted);

    SANE_Int info = 0;
    ASSERT_EQ(s.SetWord(negative, SANE_FALSE, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
    EXPECT_EQ(source(), "Slide");
    EXPECT_FALSE(active(invert));  // a positive film is never inverted
    ASSERT_EQ(s.Scan(&p, &slide), SANE_STATUS_GOOD);
    EXPECT_TRUE(slide == unInverted);  // the negative as the positive type develops it
    ASSERT_EQ(s.SetWord(negative, SANE_TRUE), SANE_STATUS_GOOD);
    EXPECT_EQ(source(), "Negative");

    ASSERT_EQ(s.SetWord(invert, SANE_TRUE), SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetWord(gamma, SANE_FIX(0.5)), SANE_STATUS_GOOD);
    ASSERT_EQ(s.Scan(&p, &darker), SANE_STATUS_GOOD);
    EXPECT_FALSE(darker == inverted);
    ASSERT_EQ(s.SetWord(gamma, SANE_FIX(1.0)), SANE_STATUS_GOOD);
    ASSERT_EQ(s.Scan(&p, &again), SANE_STATUS_GOOD);
    EXPECT_TRUE(again == inverted);

    // A photo has neither; a set is refused.
    ASSERT_EQ(s.SetString(s.Find("source"), "Photo"), SANE_STATUS_GOOD);
    EXPECT_FALSE(active(negative));
    EXPECT_FALSE(active(invert));
    EXPECT_EQ(s.SetWord(negative, SANE_TRUE), SANE_STATUS_INVAL);
}

TEST(SaneScan, GammaIsInactiveWhereTheScannerDevelopsTheStill)
{
    Simulated sim("model=first,mode=2,holder=in");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    const int gamma = s.Find("analog-gamma");
    EXPECT_FALSE(SANE_OPTION_IS_ACTIVE(sane.Descriptor(s.Handle, gamma)->cap));
    EXPECT_EQ(s.SetWord(gamma, SANE_FIX(2.0)), SANE_STATUS_INVAL);
}

// Over a fake USB bus whose scanner's raw still sizes are still images only, the backend chooses
// the USB-level backend as the window does, and each scan equals the scan of the same simulated
// scanner reached directly, byte for byte: in both raw modes, the decoded mode and the
// alternative register map.
struct UsbCase {
    const char* Name;
    const char* Items;
    const char* Source;
};

const UsbCase UsbCases[] = {
    {"NegativeRawMode0", "holder=in", "Negative"},
    {"SlideRawMode1", "model=first,holder=in,film=slide", "Slide"},
    {"PhotoDecodedMode2", "model=first,mode=2,holder=out", "Photo"},
    {"BwAlternativeMap", "model=third,holder=in,film=bw", "Negative (B&W)"},
};

class SaneOverUsb : public ::testing::TestWithParam<UsbCase> { };

TEST_P(SaneOverUsb, AScanEqualsTheDirectScannersScanAndASecondOpenIsBusy)
{
    const UsbCase& c = GetParam();
    SANE_Parameters direct{}, overUsb{};
    std::vector<SANE_Byte> directRows, usbRows;
    {
        Simulated sim(c.Items);
        SaneLibrary sane;
        OpenScanner s(sane);
        ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
        ASSERT_EQ(s.SetString(s.Find("source"), c.Source), SANE_STATUS_GOOD);
        ASSERT_EQ(s.Scan(&direct, &directRows), SANE_STATUS_GOOD);
    }
    Simulated sim((std::string(c.Items) + ",via=usb").c_str());
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    SANE_Handle second = nullptr;
    EXPECT_EQ(sane.Open("sim0", &second), SANE_STATUS_DEVICE_BUSY);
    ASSERT_EQ(s.SetString(s.Find("source"), c.Source), SANE_STATUS_GOOD);
    ASSERT_EQ(s.Scan(&overUsb, &usbRows), SANE_STATUS_GOOD);
    EXPECT_EQ(std::memcmp(&direct, &overUsb, sizeof direct), 0);
    ASSERT_FALSE(directRows.empty());
    EXPECT_TRUE(usbRows == directRows) << usbRows.size() << " against " << directRows.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(RawAndDecodedModes, SaneOverUsb, ::testing::ValuesIn(UsbCases),
                         [](const ::testing::TestParamInfo<UsbCase>& info) { return info.param.Name; });

TEST(SaneScannerList, AScannerOnlyTheBusShowsIsListedByItsPortWithItsUsbNode)
{
    // The USB-level backend holds the scanner: the kernel's driver let go, so it has no video node.
    FakeUsbSystem bus;
    FakeUvcProfile profile = StillOnlyProfileForScanner(SimOptions{});
    profile.DevPath = "4.2";
    bus.Plug(profile, SimOptions{});
    SimOptions other;
    other.Model = SimModel::OtherCamera;
    FakeUvcProfile otherProfile = FakeProfileForScanner(other);
    otherProfile.DevPath = "3";
    bus.Plug(otherProfile, other);
    auto nodes = std::make_shared<FakeUvcSystem>();
    BackendConfig config;
    const std::vector<ScannerEntry> listed = ListScanners(config, bus, *nodes, nodes);
    ASSERT_EQ(listed.size(), 1u);  // the other camera is no scanner
    EXPECT_EQ(listed[0].Name, "1-4.2");
    EXPECT_FALSE(listed[0].Simulated);
    EXPECT_TRUE(listed[0].DevNode.empty());
    EXPECT_EQ(listed[0].UsbNode.rfind("/dev/bus/usb/001/", 0), 0u) << listed[0].UsbNode;
    EXPECT_EQ(FindScanner(listed, "1-4.2"), &listed[0]);
}

}  // namespace
