/*
 * Pins the 256-entry RGB and Y tone tables that are interpolated from short curves of knots. The
 * helpers copy a curve into the settings, call TakeSettings and only then build the table, and the
 * tests compare chosen entries with hand-worked values. Rising, falling and flat segments are
 * covered, since the step rule depends on direction and, for Y, on the input range. Contrast,
 * brightness and pivot are applied to the Y table only.
 */
#include <gtest/gtest.h>

#include <climits>

#include "RawFixture.h"

namespace {

// Knots are unevenly spaced: the first ones sit at inputs 0, 4, 8 and 16, and entry 11 belongs to
// input 128.
const BYTE Mode0Base[24] = {0,   5,   16,  42,  60,  78,  104, 125, 142, 154, 164, 174,
                            181, 189, 197, 203, 206, 210, 217, 225, 231, 239, 246, 255};
const BYTE Mode1Base[24] = {0,   12,  20,  38,  56,  73,  102, 124, 145, 162, 178, 189,
                            195, 202, 208, 213, 216, 220, 223, 228, 234, 239, 245, 255};
// Each value equals the input its knot stands at, so the list also shows the Y knot positions.
const BYTE IdentityY[18] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 208, 224, 232, 240, 248, 255};

struct Expect {
    int input;
    int value;
};

void BuildRgb(RawUtil& u, const BYTE* curve)
{
    std::copy(curve, curve + 24, u.RGBGammaCurve);
    u.TakeSettings();
    u.BuildRgbGammaTable();
}

// A contrast of 32 is unity. Each curve value v becomes pivot + (v - pivot) * contrast / 32 +
// brightness, clamped to 0..255.
void BuildY(RawUtil& u, const BYTE* curve, int contrast, int brightness, int pivot)
{
    std::copy(curve, curve + 18, u.YGammaCurve);
    u.Contrast = contrast;
    u.Brightness = brightness;
    u.ContrastPivot = pivot;
    u.TakeSettings();
    u.BuildYGammaTable();
}

void ExpectTable(const BYTE* table, std::initializer_list<Expect> expected)
{
    for (const Expect& e : expected)
        EXPECT_EQ(table[e.input], e.value) << "at input " << e.input;
}

TEST(ToneTables, RgbTableOfTheMode0Curve)
{
    RawUtil u;
    BuildRgb(u, Mode0Base);
    // Steps use the difference plus one: from 0 to 5 over 4 inputs gives (6 * t) >> 2 = 1, 3, 4,
    // where the plain difference would give 2 at input 2.
    const int start[] = {0, 1, 3, 4, 5, 8, 11, 14, 16, 19};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(u.RgbGammaTable[i], start[i]) << "at input " << i;
    // The last segment starts at input 240 with 246 and is treated as 16 wide, so input 250 gives
    // 246 + ((10 * 10) >> 4) = 252.
    ExpectTable(u.RgbGammaTable, {{100, 156}, {128, 174}, {200, 210}, {250, 252}, {251, 252}, {252, 253},
                                  {253, 254}, {254, 254}, {255, 255}});
}

TEST(ToneTables, RgbTableOfTheMode1Curve)
{
    RawUtil u;
    BuildRgb(u, Mode1Base);
    const int start[] = {0, 3, 6, 9, 12, 14, 16, 18, 20, 22};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(u.RgbGammaTable[i], start[i]) << "at input " << i;
    ExpectTable(u.RgbGammaTable, {{128, 189}});
}

// Widening also applies downwards: 255 to 250 counts as a fall of 6, so input 2 gives 255 - ((6 *
// 2) >> 2) = 252.
TEST(ToneTables, FallingRgbCurveStepsByTheWidenedDifference)
{
    BYTE falling[24];
    for (int i = 0; i < 24; ++i)
        falling[i] = static_cast<BYTE>(255 - Mode0Base[i]);
    RawUtil u;
    BuildRgb(u, falling);
    const int start[] = {255, 254, 252, 251, 250, 247, 244, 241};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(u.RgbGammaTable[i], start[i]) << "at input " << i;
    const int end[] = {3, 3, 2, 1, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(u.RgbGammaTable[250 + i], end[i]) << "at input " << 250 + i;
}

TEST(ToneTables, RgbTableClampsAtBothEnds)
{
    BYTE curve[24] = {};
    curve[1] = 255;  // 0 -> 255 over 4 inputs: 0, 64, 128, 192
    curve[2] = 255;
    RawUtil u;
    BuildRgb(u, curve);
    ExpectTable(u.RgbGammaTable, {{0, 0}, {1, 64}, {3, 192}, {4, 255}, {7, 255}});
    // 255 falling to 0 over a segment of 8: 255 - (256 * t) / 8 reaches 0 and below.
    ExpectTable(u.RgbGammaTable, {{8, 255}, {9, 223}, {15, 31}, {16, 0}, {255, 0}});
}

TEST(ToneTables, YTableWithContrastAndBrightness)
{
    struct Case {
        int contrast, brightness, pivot;
        std::initializer_list<Expect> expected;
    };
    // With contrast 64 and pivot 160, input 100 gives 160 - 60 * 2 = 40 and input 208 gives 256,
    // clamped to 255. With contrast 16 and brightness 10, input 0 gives 160 - 80 + 10 = 90. In the
    // last row input 33 scales to more than an int can hold before brightness is added, so the sum
    // needs a wider type.
    const Case cases[] = {
        {32, 0, 160, {{0, 0}, {1, 1}, {100, 100}, {160, 160}, {254, 254}, {255, 255}}},
        {64, 0, 160, {{0, 0}, {80, 0}, {81, 2}, {100, 40}, {160, 160}, {200, 240}, {207, 254}, {208, 255}, {255, 255}}},
        {16, 10, 160, {{0, 90}, {100, 140}, {255, 217}}},
        // Pivots and brightness anywhere in int: unity contrast leaves the curve as it is.
        {32, 0, INT_MIN, {{0, 0}, {100, 100}, {255, 255}}},
        {32, 0, INT_MAX, {{0, 0}, {100, 100}, {255, 255}}},
        {64, 0, INT_MIN + 1, {{0, 255}, {255, 255}}},
        {INT_MIN, INT_MAX, INT_MIN, {{0, 0}, {255, 0}}},
        {INT_MAX, INT_MIN, 0, {{0, 0}, {32, 0}, {33, 255}, {255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "contrast " << c.contrast << " brightness " << c.brightness);
        RawUtil u;
        BuildY(u, IdentityY, c.contrast, c.brightness, c.pivot);
        ExpectTable(u.YGammaTable, c.expected);
    }
}

TEST(ToneTables, DefaultYCurveGivesTheIdentity)
{
    RawUtil u;
    u.ApplyDefaultSettings(0);
    u.TakeSettings();
    u.BuildYGammaTable();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(u.YGammaTable[i], i);
}

TEST(ToneTables, FallingYSegmentBelow32StepsByTheExactDifference)
{
    BYTE curve[18];
    std::copy(std::begin(IdentityY), std::end(IdentityY), curve);
    curve[0] = 255;
    curve[1] = 200;
    RawUtil u;
    BuildY(u, curve, 32, 0, 160);
    // The fall is 55 over 8 inputs without widening: input 2 gives 255 - ((55 * 2) >> 3) = 242,
    // where a step of 56 would give 241.
    const int expected[] = {255, 249, 242, 235, 228, 221, 214, 207};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(u.YGammaTable[i], expected[i]) << "at input " << i;

    // The same segment in the RGB rule steps by 56 instead of 55.
    BYTE rgb8[24] = {255, 255, 255, 200};  // a falling segment of width 8 at inputs 8..15
    BuildRgb(u, rgb8);
    EXPECT_EQ(u.RgbGammaTable[9], 248);
    EXPECT_EQ(u.RgbGammaTable[10], 241);
}

TEST(ToneTables, FallingYSegmentFrom32OnFollowsTheWidenedRule)
{
    BYTE curve[18];
    std::copy(std::begin(IdentityY), std::end(IdentityY), curve);
    curve[4] = 100;  // 32 -> 100, then 48 -> 48: falling over a segment of 16
    RawUtil u;
    BuildY(u, curve, 32, 0, 160);
    EXPECT_EQ(u.YGammaTable[32], 100);
    // The fall from 100 to 48 is 52, widened to 53: 100 - 3 = 97 here and 100 - 26 = 74 at input
    // 40.
    EXPECT_EQ(u.YGammaTable[33], 100 - ((53 * 1) >> 4));
    EXPECT_EQ(u.YGammaTable[40], 100 - ((53 * 8) >> 4));
    // Input 31 belongs to the rising segment 24 -> 32.
    EXPECT_EQ(u.YGammaTable[31], 24 + ((77 * 7) >> 3));
}

}  // namespace
