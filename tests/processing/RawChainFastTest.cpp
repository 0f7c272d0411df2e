// The banded chain against the reference stages: every form of Process must leave the same
// bytes in RgbData and in the corrected mosaic, for random mosaics and random settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "RawFixture.h"
#include "processing/RawChainFast.h"

namespace {

// One generator feeds both the settings and the mosaic, so a seed with a picture size reproduces a
// whole failing case. Both ends of Int are inclusive.
struct Rng {
    std::mt19937 g;
    explicit Rng(unsigned seed) : g(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    // Mostly ordinary values, sometimes far outside the device's range.
    int Field(int lo, int hi)
    {
        // About 85% of the values are ordinary, 3% are one of the two int limits and 12% are any
        // int at all. This exercises the limiting of gains, offsets and similar fields.
        return Chance(85) ? Int(lo, hi) : Chance(20) ? (Chance(50) ? INT_MIN : INT_MAX) : Int(INT_MIN, INT_MAX);
    }
};

void Curve(Rng& rng, BYTE* points, int n)
{
    const int kind = rng.Int(0, 3);
    for (int i = 0; i < n; ++i) {
        // Spreads the points evenly from 0 to 255: with 24 points, point 1 is 255 / 23 = 11 and
        // point 23 is 255. The division needs n to be at least 2.
        const int rising = i * 255 / (n - 1);
        int v = kind == 0 ? rising : kind == 1 ? 255 - rising : kind == 2 ? rng.Int(0, 255) : 128;
        // Only the rising and falling curves get dents, which make neighbouring points run against
        // the trend.
        if (kind < 2 && rng.Chance(20))
            v = std::clamp(v + rng.Int(-40, 40), 0, 255);
        points[i] = static_cast<BYTE>(v);
    }
}

void RandomSettings(Rng& rng, RawProcessSettings& s)
{
    // The order of the draws is part of each case. A draw added or removed here changes all later
    // settings and the mosaic for the same seed.
    s.RgbGammaEnable = rng.Int(0, 1);
    s.ReverseGamma = rng.Int(0, 1);
    s.NegativeImplementationType = rng.Int(0, 2);
    s.RGain = rng.Field(0, 255);
    s.GGain = rng.Field(0, 255);
    s.BGain = rng.Field(0, 255);
    s.ROffset = rng.Field(0, 255);
    s.GOffset = rng.Field(0, 255);
    s.BOffset = rng.Field(0, 255);
    s.Brightness = rng.Field(-64, 64);
    s.Contrast = rng.Field(0, 96);
    s.ContrastPivot = rng.Field(0, 255);
    s.YEdgeGain = rng.Field(0, 255);
    s.YEdgeEnhanceEn = rng.Int(0, 1);
    s.YEdgeThd = static_cast<BYTE>(rng.Chance(20) ? rng.Int(0, 1) : rng.Int(0, 255));
    s.YGammaEnable = rng.Int(0, 2);
    s.UVGainEn = rng.Int(0, 1);
    s.Monochrome = rng.Chance(20);
    s.YUVDisplayChannel = rng.Chance(90) ? rng.Int(0, 3) : rng.Int(-3, 9);
    s.UVGain1 = static_cast<BYTE>(rng.Int(0, 255));
    s.UVGain2 = static_cast<BYTE>(rng.Int(0, 255));
    s.UVGain3 = static_cast<BYTE>(rng.Int(0, 255));
    s.UVGain4 = static_cast<BYTE>(rng.Int(0, 255));
    if (rng.Chance(20)) {  // the start-up identity
        s.UVGain1 = s.UVGain4 = 64;
        s.UVGain2 = s.UVGain3 = 0;
    }
    Curve(rng, s.RGBGammaCurve, 24);
    Curve(rng, s.YGammaCurve, 18);
    const int matrixKind = rng.Int(0, 2);
    for (int k = 0; k < 3; ++k) {
        // Each group of three coefficients makes one output, Y, U or V, from R, G and B.
        int* row = s.OutputColorMatrix + 3 * k;
        if (matrixKind == 0) {
            for (int i = 0; i < 3; ++i)
                row[i] = rng.Chance(95) ? (rng.Chance(90) ? rng.Int(-128, 255) : rng.Int(-32767, 32767))
                                        : rng.Field(-100000, 100000);
        } else if (matrixKind == 1) {
            for (int i = 0; i < 3; ++i)
                row[i] = rng.Int(-64, 64);
        } else {
            // Rows on and just past the limits of sums that fit 16 bits (+-128 x 255).
            const int positive = rng.Int(126, 129), split = rng.Int(0, positive);
            row[0] = split;
            row[1] = positive - split;
            row[2] = -rng.Int(126, 129);
            // The shuffle lets the negative coefficient fall on any of the three colours.
            std::shuffle(row, row + 3, rng.g);
        }
    }
    s.YUVProcEnable = rng.Chance(80);
}

std::vector<BYTE> RandomMosaic(Rng& rng, int w, int h)
{
    std::vector<BYTE> m(size_t(w) * h);
    const int style = rng.Int(0, 3);
    // Style 3: patches of saturated colours (each channel 0 or 255), which drive the colour
    // matrix's sums to their extremes.
    std::vector<int> patches(64);
    for (int& p : patches)
        p = rng.Int(0, 7);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int channel = (r & 1) + (c & 1);  // 0 blue, 1 green, 2 red
            // Patches are 6 x 6 pixels in an 8 x 8 grid that repeats every 48 pixels. Row 13,
            // column 50 gives 2 * 8 + 0 = patch 16.
            const int colour = patches[size_t((r / 6) % 8 * 8 + (c / 6) % 8)];
            // Style 2 uses tiles of 3 rows by 5 columns, so its edges also cut through Bayer
            // cells. In style 3 the bits of the colour stand for blue, green and red: colour 5
            // gives 255, 0, 255.
            int v = style == 0   ? rng.Int(0, 255)
                    : style == 1 ? (c * 7 + r * 3) & 255
                    : style == 2 ? ((r / 3 + c / 5) % 2 ? 250 : 5)
                                 : (colour >> channel & 1) * 255;
            m[size_t(r) * w + c] = static_cast<BYTE>(v);
        }
    return m;
}

struct Result {
    std::vector<BYTE> Rgb, Raw;
};

// kernels null: the reference stages through Process.
Result RunChain(const RawProcessSettings& settings, int w, int h, const std::vector<BYTE>& mosaic,
                const RawChainRowKernels* kernels)
{
    RawUtil u;
    // Assigns only the settings part of the object; its Form, tables and buffer pointers stay as
    // they are.
    static_cast<RawProcessSettings&>(u) = settings;
    RawBuffers b(u, w, h, mosaic);
    if (kernels == nullptr) {
        u.Form = RawUtil::ChainForm::Reference;
        u.Process();
    } else {
        u.TakeSettings();
        u.BuildRgbGammaTable();
        u.BuildYGammaTable();
        // When the banded chain declines, the reference stages finish the picture. It must decline
        // before it changes the mosaic, because Demosaic corrects that in place and would correct
        // it a second time.
        if (!RunBandedChain(u, *kernels)) {
            u.Demosaic();
            if (u.Active.YUVProcEnable)
                u.ProcessYuv();
        }
    }
    return {b.Rgb, b.Raw};
}

void ExpectSameAsReference(unsigned seed, int w, int h)
{
    // The reference runs once and each kernel set is compared with it, the mosaic before the
    // picture, so a front end difference is reported first. A failing ASSERT leaves only this
    // helper, and the caller's loop goes on with the next seed.
    Rng rng(seed);
    RawProcessSettings s;
    RandomSettings(rng, s);
    const auto mosaic = RandomMosaic(rng, w, h);
    const Result reference = RunChain(s, w, h, mosaic, nullptr);
    for (const RawChainRowKernels* kernels : RowKernelSets()) {
        const Result fast = RunChain(s, w, h, mosaic, kernels);
        ASSERT_EQ(fast.Raw, reference.Raw) << "seed " << seed << " " << w << "x" << h << " " << kernels->Name;
        ASSERT_EQ(fast.Rgb, reference.Rgb) << "seed " << seed << " " << w << "x" << h << " " << kernels->Name
                                           << " yuv " << s.YUVProcEnable;
    }
}

TEST(BandedChain, SmallPicturesEqualTheReference)
{
    // Every even size up to 12 x 12, the smallest ones included.
    unsigned seed = 1;
    for (int w = 2; w <= 12; w += 2)
        for (int h = 2; h <= 12; h += 2)
            for (int i = 0; i < 3; ++i)
                ExpectSameAsReference(seed++, w, h);
}

TEST(BandedChain, BandedPicturesEqualTheReference)
{
    // Heights that split into several bands with a short last band; widths around the
    // vector kernels' block sizes.
    const int sizes[][2] = {{66, 34}, {64, 32}, {98, 70}, {130, 36}, {34, 262}, {200, 130}, {62, 48}, {96, 258}};
    unsigned seed = 1000;
    for (const auto& size : sizes)
        for (int i = 0; i < 12; ++i)
            ExpectSameAsReference(seed++, size[0], size[1]);
}

TEST(BandedChain, StartupDefaultsOfBothModesEqualTheReference)
{
    for (int mode : {0, 1})
        for (int negative : {0, 1}) {
            RawUtil d;
            d.ApplyDefaultSettings(mode);
            // Inversion needs both fields set, so one flag drives the two.
            d.ReverseGamma = negative;
            d.NegativeImplementationType = negative;
            Rng rng(mode * 2 + negative);
            const int w = 322, h = 98;
            const auto mosaic = RandomMosaic(rng, w, h);
            const RawProcessSettings& s = d;
            EXPECT_EQ(RunChain(s, w, h, mosaic, &BestRowKernels()).Rgb, RunChain(s, w, h, mosaic, nullptr).Rgb);
        }
}

TEST(BandedChain, EveryLumaAndChromaConvertsAsTheReference)
{
    // Every (Y, U, V): one row per V, in it every U with every Y; the output rows start at
    // every alignment.
    const int w = 256 * 256;
    std::vector<BYTE> y(w + RowSlack + 2), u(w / 2 + RowSlack), v(w / 2 + RowSlack);
    std::vector<BYTE> expected(3 * w), out(3 * w + 64 + RowSlack);
    for (int c = 0; c < w; ++c) {
        // The low byte of the column is Y and the high byte is U. Both pixels of a pair share c /
        // 256, so the second write to u[c / 2] repeats the first. Luma starts one byte into its
        // buffer, matching the offset pointer below.
        y[c + 1] = static_cast<BYTE>(c);
        u[c / 2] = static_cast<BYTE>(c / 256);
    }
    const BYTE* luma = y.data() + 1;
    for (int value = 0; value < 256; ++value) {
        std::fill(v.begin(), v.end(), static_cast<BYTE>(value));
        PortableRowKernels().YuvToBgr(luma, u.data(), v.data(), w, expected.data());
        // The offset runs from 0 to 63, which is why the output buffer has 64 spare bytes besides
        // RowSlack.
        BYTE* at = out.data() + value % 64;
        for (const RawChainRowKernels* kernels : RowKernelSets()) {
            kernels->YuvToBgr(luma, u.data(), v.data(), w, at);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), at)) << kernels->Name << " V " << value;
        }
    }
}

TEST(BandedChain, ProcessProcessesWithTheFastChainByDefault)
{
    Rng rng(7);
    RawProcessSettings s;
    RandomSettings(rng, s);
    // With the YUV stage off the planes stay unwritten in any case, and the check on Y below would
    // prove nothing about which chain ran.
    s.YUVProcEnable = 1;
    const auto mosaic = RandomMosaic(rng, 64, 40);
    RawUtil u;
    static_cast<RawProcessSettings&>(u) = s;
    EXPECT_EQ(u.Form, RawUtil::ChainForm::Fast);
    RawBuffers b(u, 64, 40, mosaic);
    u.Process();
    EXPECT_EQ(b.Rgb, RunChain(s, 64, 40, mosaic, nullptr).Rgb);
    EXPECT_EQ(b.Y, std::vector<BYTE>(64 * 40, 0xAA)) << "the fast chain works in rolling rows, not in the planes";
    for (const RawChainRowKernels* kernels : RowKernelSets())
        std::printf("row kernels here: %s\n", kernels->Name);
}

}  // namespace
