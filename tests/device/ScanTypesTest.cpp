/*
 * Checks the fixed rules of the scan types: which controls a state switches, which mode a register
 * value means, which registers and settings a type uses, and how large the crop is. The state and
 * crop rules run as parameterised tests, one per table row, while the others are plain tests.
 * Nothing is shared between tests, as each calls free functions and compares what they return. The
 * crop test goes further than sizes: it fills a frame with its own coordinates, crops it and reads
 * back where the pixels came from.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/ScanTypes.h"

namespace {

struct StateCase {
    const char* name;
    int state;
    int deviceMode;
    ControlStateEffect expected;
};

constexpr auto T = TimerChange::Unchanged;
constexpr auto Start = TimerChange::Start;
constexpr auto Stop = TimerChange::Stop;
constexpr auto U = Change::Unchanged;
constexpr auto En = Change::Enable;
constexpr auto Dis = Change::Disable;

// The expected triple is holder poll, type buttons, other controls. Modes 0 to 2 take the target
// camera's rows and 3 the other camera's. In states 4 to 7, mode 3 leaves the poll and the type
// buttons unchanged, while a target camera stops or restarts them.
const StateCase StateCases[] = {
    {"TargetOpened", 0, 0, {Start, En, U}},       {"TargetOpenedInAnUnknownMode", 0, 3, {Stop, Dis, U}},
    {"OtherCameraOpened", 1, 3, {Stop, Dis, U}},  {"NoCamera", 2, 3, {Stop, Dis, Dis}},
    {"OpenFailed", 3, 3, {Stop, Dis, Dis}},       {"SnapshotOnTarget", 4, 0, {Stop, Dis, Dis}},
    {"SnapshotOnOtherCamera", 4, 3, {T, U, Dis}}, {"StillDoneOnTarget", 5, 1, {Start, En, En}},
    {"StillDoneOnOtherCamera", 5, 3, {T, U, En}}, {"SaveOnTarget", 6, 2, {Stop, Dis, Dis}},
    {"SaveOnOtherCamera", 6, 3, {T, U, Dis}},     {"SaveDoneOnTarget", 7, 0, {Start, En, En}},
    {"SaveDoneOnOtherCamera", 7, 3, {T, U, En}},  {"UnknownState", 8, 0, {T, U, U}},
};

class ControlStateTable : public ::testing::TestWithParam<StateCase> { };

TEST_P(ControlStateTable, MatchesTheTable)
{
    const StateCase& c = GetParam();
    const ControlStateEffect e = ControlStateRule(c.state, c.deviceMode);
    EXPECT_EQ(e.HolderPoll, c.expected.HolderPoll);
    EXPECT_EQ(e.TypeButtons, c.expected.TypeButtons);
    EXPECT_EQ(e.OtherControls, c.expected.OtherControls);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(States, ControlStateTable, ::testing::ValuesIn(StateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceMode, FollowsModelAndRegister)
{
    struct Case {
        UINT model;
        BYTE value;
        int mode;
    };
    // Mode 3 is the answer for a value the model does not have: 0 is a mode for 121 and 128 but
    // gives 3 for 123.
    const Case cases[] = {
        {123, 1, 1}, {123, 2, 2}, {123, 0, 3}, {123, 3, 3},  // first model: 0 is not one of its modes
        {121, 0, 0}, {121, 1, 3}, {121, 3, 3},  // second model
        {128, 0, 0}, {128, 2, 3},  // third model
        {0, 0, 3},   {0, 1, 3},  // another camera, whatever it holds
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceModeFromRegister(c.model, c.value), c.mode) << "model " << c.model << " value " << int(c.value);
    EXPECT_EQ(ModeRegister(false), 0x09C5);
    EXPECT_EQ(ModeRegister(true), 0x0902);
}

TEST(ScanTypes, RegistersAndSettingsOfBothMaps)
{
    EXPECT_EQ(TypeRegistersOf(false).Type, 0x09AE);
    EXPECT_EQ(TypeRegistersOf(false).Apply, 0x09AF);
    EXPECT_EQ(TypeRegistersOf(true).Type, 0x0898);
    EXPECT_EQ(TypeRegistersOf(true).Apply, 0x08C8);
    const ScanType* bw = FindScanType(1027);
    ASSERT_NE(bw, nullptr);
    EXPECT_TRUE(bw->NeedsHolder);
    EXPECT_EQ(bw->TypeCode, 2);
    EXPECT_EQ(bw->ReverseGamma, 1);
    EXPECT_EQ(bw->Monochrome, 1);
    const ScanType* card = FindScanType(1022);
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->NeedsHolder);
    EXPECT_EQ(card->TypeCode, 3);
    EXPECT_EQ(card->Crop, 2);
    EXPECT_STREQ(card->FailureMessage, "Set photo type failed!");
    EXPECT_EQ(FindScanType(1055), nullptr);
}

struct CropCase {
    const char* name;
    LONG kind, w, h, cw, ch;
};

// Sizes are divided in whole numbers before the multiplication by 4. For the photo live frame,
// 1280 * 83 / 400 is 265, giving 1060, and 720 * 664 / 3600 is 132, giving 528.
const CropCase CropCases[] = {
    {"FilmStill", 0, 2000, 1500, 1920, 1280},
    {"FilmLiveFrame", 0, 1280, 720, 1228, 612},
    {"PhotoLiveFrame", 1, 1280, 720, 1060, 528},
    {"CardLiveFrame", 2, 1280, 720, 740, 368},
    {"PhotoOddSize", 1, 1001, 777, 4 * (1001 * 83 / 400), 4 * (777 * 664 / 3600)},
    {"OtherKindKeepsSize", 7, 1280, 720, 1280, 720},
    {"TinyFrameCropsToNothing", 0, 3, 3, 0, 0},
};

class CropArithmetic : public ::testing::TestWithParam<CropCase> { };

// Each pixel carries its own coordinates, so the copied window tells where it came from.
std::vector<BYTE> CoordinateFrame(LONG w, LONG h)
{
    std::vector<BYTE> frame(static_cast<size_t>(w) * h * 3);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            // The column needs two bytes, as frames are wider than 256. The row keeps only its low
            // byte, so row 300 is stored as 44 and must be compared as a byte.
            BYTE* p = &frame[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<BYTE>(x);
            p[1] = static_cast<BYTE>(x >> 8);
            p[2] = static_cast<BYTE>(y);
        }
    return frame;
}

TEST_P(CropArithmetic, SizeAndCentredWindow)
{
    const CropCase& c = GetParam();
    const SIZE s = CropSize(c.kind, c.w, c.h);
    EXPECT_EQ(s.cx, c.cw);
    EXPECT_EQ(s.cy, c.ch);
    // An unknown kind returns the frame size as it came, so multiples of 4 are required of kinds 0
    // to 2 only.
    if (c.kind >= 0 && c.kind <= 2) {
        EXPECT_EQ(s.cx % 4, 0);
        EXPECT_EQ(s.cy % 4, 0);
    }
    // An empty crop has no pixels, and the last row or column below would be index -1.
    if (s.cx == 0 || s.cy == 0)
        return;
    const std::vector<BYTE> source = CoordinateFrame(c.w, c.h);
    std::vector<BYTE> target(static_cast<size_t>(s.cx) * s.cy * 3);
    CropCenter(source.data(), c.w, c.h, target.data(), s.cx, s.cy);
    // The spare border is split evenly: for the photo live frame the origin is (110, 96), so the
    // first target pixel must carry column 110 and row 96.
    const LONG x0 = (c.w - s.cx) / 2, y0 = (c.h - s.cy) / 2;
    for (LONG r : {LONG(0), s.cy / 2, s.cy - 1})
        for (LONG col : {LONG(0), s.cx - 1}) {
            const BYTE* p = &target[(static_cast<size_t>(r) * s.cx + col) * 3];
            EXPECT_EQ(p[0] | (p[1] << 8), (x0 + col) & 0xFFFF) << "row " << r << " col " << col;
            EXPECT_EQ(p[2], static_cast<BYTE>(y0 + r));
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CropArithmetic, ::testing::ValuesIn(CropCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CropArithmetic, FilmOriginsOfTheKnownFrames)
{
    // 2000 x 1500 -> origin (40, 110); 1280 x 720 -> origin (26, 54).
    SIZE s = CropSize(0, 2000, 1500);
    EXPECT_EQ((2000 - s.cx) / 2, 40);
    EXPECT_EQ((1500 - s.cy) / 2, 110);
    s = CropSize(0, 1280, 720);
    EXPECT_EQ((1280 - s.cx) / 2, 26);
    EXPECT_EQ((720 - s.cy) / 2, 54);
}

}  // namespace
