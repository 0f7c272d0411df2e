/*
 * Checks the colour stage from RGB to planar YUV 4:2:2, through packed YUY2 and back to RGB, along
 * with edge enhancement on the Y plane. RawBuffers supplies the image storage for a RawUtil, and
 * tests fill it, set fields, call TakeSettings and then run a single step or ProcessYuv. The
 * expected bytes fix the rounding, clamping and row order of the arithmetic. Extreme settings are
 * included so that sums have to be formed without int overflow.
 */
#include <gtest/gtest.h>

#include <climits>

#include "RawFixture.h"

namespace {

// Rows produce Y, U and V, columns weigh red, green and blue, and 64 stands for 1.0. Grey 128
// gives Y = 128 * 70 / 64 = 140, U = 128 - 16 = 112 and V = 128 + 20 = 148.
const int StartupMatrix[9] = {22, 39, 9, -20, -40, 52, 74, -67, 3};
// The Y row adds up to 64 and the chroma rows to 0, so greys keep their level and get neutral
// chroma.
const int Bt601Matrix[9] = {19, 38, 7, -11, -21, 32, 32, -27, -5};

void FillRgb(RawBuffers& b, BYTE blue, BYTE green, BYTE red)
{
    for (size_t i = 0; i < b.Rgb.size(); i += 3) {
        b.Rgb[i] = blue;
        b.Rgb[i + 1] = green;
        b.Rgb[i + 2] = red;
    }
}

TEST(Yuy2ToRgb24, NeutralChromaAndTheClamps)
{
    struct Case {
        BYTE y, u, v;
        BYTE b, g, r;
    };
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 254, 254, 254},  // 219 * 1.164 = 254.916, truncated
        {255, 128, 128, 255, 255, 255},
        {0, 128, 128, 0, 0, 0},  // negative: 0
        {140, 112, 148, 112, 134, 176},
        {128, 255, 0, 255, 184, 0},
    };
    for (const Case& c : cases) {
        // Two pixels share one U and one V, so both must come out in the same colour.
        const BYTE src[4] = {c.y, c.u, c.y, c.v};
        BYTE out[6] = {};
        Yuy2ToRgb24(out, 2, src, 1);
        EXPECT_EQ(out[0], c.b) << int(c.y);
        EXPECT_EQ(out[1], c.g) << int(c.y);
        EXPECT_EQ(out[2], c.r) << int(c.y);
        EXPECT_EQ(out[3], c.b);
    }
}

TEST(Yuy2ToRgb24, FirstSourceRowBecomesTheLastRowInMemory)
{
    const BYTE src[] = {16, 128, 16, 128, /* row 1 */ 255, 128, 255, 128, /* row 2 */ 128, 128, 128, 128};
    // Output rows are 2 * 3 = 6 bytes without padding, so rows start at 0, 6 and 12.
    BYTE out[2 * 3 * 3];
    Yuy2ToRgb24(out, 2, src, 3);
    EXPECT_EQ(out[0], 130);       // row 2 of the source first (128 -> 130.368)
    EXPECT_EQ(out[6], 255);       // row 1
    EXPECT_EQ(out[12], 0);        // row 0 last
}

TEST(YuvStage, GreyThroughTheStartupMatrixAndBack)
{
    struct Case {
        const int* matrix;
        BYTE y, u, v;
        BYTE b, g, r;
    };
    const Case cases[] = {
        {StartupMatrix, 140, 112, 148, 112, 134, 176},
        {Bt601Matrix, 128, 128, 128, 130, 130, 130},
    };
    for (const Case& c : cases) {
        RawUtil u;
        RawBuffers b(u, 2, 2, {});
        FillRgb(b, 128, 128, 128);
        std::copy(c.matrix, c.matrix + 9, u.OutputColorMatrix);
        // Gain, edge enhancement and gamma are switched off so that only the matrix and the
        // conversion back shape the result.
        u.UVGainEn = 0;
        u.YEdgeEnhanceEn = 0;
        u.YGammaEnable = 0;
        u.TakeSettings();
        u.RgbToYuv422();
        EXPECT_EQ(b.Y[0], c.y);
        EXPECT_EQ(b.Y[1], c.y);
        EXPECT_EQ(b.U[0], c.u);
        EXPECT_EQ(b.V[0], c.v);
        u.ProcessYuv();
        EXPECT_EQ(b.Rgb[0], c.b);
        EXPECT_EQ(b.Rgb[1], c.g);
        EXPECT_EQ(b.Rgb[2], c.r);
    }
}

TEST(YuvStage, UnityUvGainEqualsThePathWithout)
{
    RawUtil u;
    RawBuffers b(u, 4, 2, {});
    const BYTE rgb[] = {10, 200, 30, 250, 5, 90, 0, 0, 255, 255, 255, 0, 7, 8, 9, 100, 50, 25, 33, 66, 99, 1, 2, 3};
    std::copy(std::begin(rgb), std::end(rgb), b.Rgb.begin());
    std::copy(StartupMatrix, StartupMatrix + 9, u.OutputColorMatrix);
    u.UVGainEn = 0;
    u.TakeSettings();
    u.RgbToYuv422();
    // These are copies of the planes, so the second conversion can overwrite b.U and b.V without
    // touching the reference.
    const auto plainU = b.U, plainV = b.V;
    u.UVGainEn = 1;
    // Gains are in 64ths: 1 and 4 scale U and V themselves, 2 and 3 mix one into the other, so
    // this is the identity.
    u.UVGain1 = u.UVGain4 = 64;
    u.UVGain2 = u.UVGain3 = 0;
    u.TakeSettings();
    u.RgbToYuv422();
    EXPECT_EQ(b.U, plainU);
    EXPECT_EQ(b.V, plainV);
}

TEST(YuvStage, SumsRoundTowardMinusInfinityAndHalvesTowardZero)
{
    RawUtil u;
    RawBuffers b(u, 2, 1, {});
    // U row (-1, 0, 0): red 1 gives -1 >> 6 = -1; red 0 gives 0. (-1 + 0) / 2 = 0 -> U 128.
    // A Y row with a negative coefficient wraps modulo 256 instead of clamping at 0.
    const BYTE rgb[] = {0, 0, 1, 0, 0, 0};
    std::copy(std::begin(rgb), std::end(rgb), b.Rgb.begin());
    // Only red is weighted, and it is the third byte of a pixel. The V row gives -128 >> 6 = -2
    // for the first pixel and 0 for the second.
    const int m[9] = {-64, 0, 0, -1, 0, 0, -128, 0, 0};
    std::copy(m, m + 9, u.OutputColorMatrix);
    u.TakeSettings();
    u.RgbToYuv422();
    EXPECT_EQ(b.Y[0], 255);  // -1 stored modulo 256
    EXPECT_EQ(b.Y[1], 0);
    EXPECT_EQ(b.U[0], 128);
    EXPECT_EQ(b.V[0], 127);  // (-2 + 0) / 2 = -1
}

// Matrix entries and UV gains far beyond the device's ten bits, as a settings file may hold
// them: the sums do not wrap, so saturated colours stay saturated.
TEST(YuvStage, HugeMatrixEntriesSaturateInsteadOfWrapping)
{
    struct Case {
        const char* name;
        int m[9];
        int uvGainEn;
        BYTE y, u, v;
    };
    // In the first case the Y sum is 255 * 9000000 = 2295000000, already above INT_MAX. In the
    // second the V coefficients add up to -1: -255 >> 6 = -4, then (-4 * 255) >> 6 = -16, hence
    // 112. In the third the sums fit again after the shift, but multiplying by the gain of 255
    // exceeds int once more.
    const Case cases[] = {
        {"three million everywhere", {3000000, 3000000, 3000000, 3000000, 3000000, 3000000, -3000000, -3000000, -3000000},
         0, 255, 255, 0},
        {"int extremes", {INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MIN, INT_MAX, 0, INT_MIN}, 1, 255, 0, 112},
        {"large UV rows through the gains", {0, 0, 0, 40000000, 0, 0, 0, 0, -40000000}, 1, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawUtil u;
        RawBuffers b(u, 2, 1, {});
        std::fill(b.Rgb.begin(), b.Rgb.end(), 255);
        std::copy(c.m, c.m + 9, u.OutputColorMatrix);
        u.UVGainEn = c.uvGainEn;
        u.UVGain1 = u.UVGain4 = 255;
        u.UVGain2 = u.UVGain3 = 0;
        u.TakeSettings();
        u.RgbToYuv422();
        EXPECT_EQ(b.Y[0], c.y);
        EXPECT_EQ(b.Y[1], c.y);
        EXPECT_EQ(b.U[0], c.u);
        EXPECT_EQ(b.V[0], c.v);
    }
}

TEST(YuvStage, DisplayChannelsAndMonochrome)
{
    struct Case {
        int channel, monochrome;
        BYTE expected[4];
    };
    // Channel 0 keeps both chroma values, 1 neither, 2 only U and 3 only V. A dropped value
    // becomes the neutral 128, and Monochrome drops both whatever the channel.
    const Case cases[] = {
        {0, 0, {50, 60, 51, 70}}, {1, 0, {50, 128, 51, 128}}, {2, 0, {50, 60, 51, 128}},
        {3, 0, {50, 128, 51, 70}}, {0, 1, {50, 128, 51, 128}}, {2, 1, {50, 128, 51, 128}},
    };
    for (const Case& c : cases) {
        RawUtil u;
        RawBuffers b(u, 2, 1, {});
        b.Y = {50, 51};
        b.U = {60};
        b.V = {70};
        // Assigning to a vector may replace its storage, so the plane pointers are taken after the
        // planes are filled.
        u.YPlane = b.Y.data();
        u.UPlane = b.U.data();
        u.VPlane = b.V.data();
        u.YUVDisplayChannel = c.channel;
        u.Monochrome = c.monochrome;
        u.TakeSettings();
        u.PackYuy2();
        EXPECT_EQ(b.Yuy2, std::vector<BYTE>(c.expected, c.expected + 4)) << "channel " << c.channel;
    }
}

// A flat 5 x 5 plane of 50 on which tests change single pixels; index 12 is the centre.
// Enhancement adds k * L to a pixel, where L is 8 times the pixel minus its eight neighbours,
// first shrunk towards 0 by the threshold. The factor k is the gain in whole steps of 32.
struct EdgeFixture {
    RawUtil u;
    // Must stay declared after u: members are initialised in declaration order, and this
    // initialiser uses u.
    RawBuffers b{u, 5, 5, {}};
    EdgeFixture(int gain, int thd)
    {
        b.Y.assign(25, 50);
        u.YEdgeGain = gain;
        u.YEdgeThd = static_cast<BYTE>(thd);
        u.TakeSettings();
    }
};

TEST(EnhanceEdges, LonePixelAndItsNeighbours)
{
    EdgeFixture f(64, 6);  // k = 2
    f.b.Y[12] = 100;
    f.u.EnhanceEdges();
    EXPECT_EQ(f.b.Y[12], 255);  // L = 400: 100 + 394 * 2
    // Each of these has the bright pixel as one neighbour: 8 * 50 - (7 * 50 + 100) = -50. Pixels
    // two steps away see only 50s and stay unchanged.
    for (int i : {6, 7, 8, 11, 13, 16, 17, 18})
        EXPECT_EQ(f.b.Y[i], 0) << i;  // L = -50: 50 + (-44) * 2 = -38
    for (int i : {0, 4, 20, 24, 2, 10})
        EXPECT_EQ(f.b.Y[i], 50) << i;
}

TEST(EnhanceEdges, FlatAreaAndSmallGainChangeNothing)
{
    {
        EdgeFixture f(255, 6);
        f.u.EnhanceEdges();
        EXPECT_EQ(f.b.Y, std::vector<BYTE>(25, 50));
    }
    {
        // A gain of 31 is below one step of 32, so even a strong edge is left alone.
        EdgeFixture f(31, 0);  // k = 0
        f.b.Y[12] = 100;
        auto before = f.b.Y;
        f.u.EnhanceEdges();
        EXPECT_EQ(f.b.Y, before);
    }
}

TEST(EnhanceEdges, BorderMirrorsWithoutRepeatingTheEdge)
{
    // A bright pixel at (1, 1) is its own outside neighbour of (0, 0) three times over:
    // row -1 is row 1 and column -1 is column 1, so (0,0) sees (1,1) at (-1,-1), (-1,1), (1,-1), (1,1).
    EdgeFixture f(32, 0);  // k = 1
    // Index 6 is row 1, column 1 of the 5-wide plane.
    f.b.Y[6] = 90;
    f.u.EnhanceEdges();
    // L at (0,0) = 8*50 - (4*90 + 4*50) = -160 -> 50 - 160 = clamped 0.
    EXPECT_EQ(f.b.Y[0], 0);
    // (0,2): neighbours (-1,1),(-1,2),(-1,3) = row 1; (1,1) = 90 twice counting row -1: L = -80.
    EXPECT_EQ(f.b.Y[2], 0);
    // (0,4) is far from it: flat.
    EXPECT_EQ(f.b.Y[4], 50);
}

TEST(EnhanceEdges, ThresholdIsACoringBand)
{
    struct Case {
        int centre, thd;
        int expected;
    };
    // k = 1; a centre of c on 50 has L = 8 (c - 50).
    const Case cases[] = {{51, 8, 51}, {51, 9, 51}, {51, 7, 52}, {49, 8, 49}, {49, 7, 48}, {52, 0, 68}};
    for (const Case& c : cases) {
        EdgeFixture f(32, c.thd);
        f.b.Y[12] = static_cast<BYTE>(c.centre);
        f.u.EnhanceEdges();
        EXPECT_EQ(f.b.Y[12], c.expected) << "centre " << c.centre << " thd " << c.thd;
    }
}

}  // namespace
