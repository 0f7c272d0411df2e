/*
 * Checks the step that turns a mosaic with one colour sample per pixel into blue, green and red
 * bytes. A small, slow reading of the weights is compared with RawUtil at each pixel of random
 * mosaics, and simpler pictures then pin down single properties: flat areas, colour separation,
 * mirrored edges, row order and the exact output size. A neutral front end is set first, so that
 * the weights alone decide the bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "RawFixture.h"

namespace {

// Demosaic with a neutral front end.
void RunDemosaic(RawBuffers& b)
{
    NeutralFrontEnd(b.Util);
    b.Util.TakeSettings();
    b.Util.Demosaic();
}

// A direct transcription of the estimators over a mirrored mosaic, used as an independent
// reading of the weights: sample(r, c) mirrors with the edge repeated.
struct Reference {
    const std::vector<BYTE>& m;
    int w, h;
    int At(int r, int c) const
    {
        // With n = 8, -1 becomes 0, -2 becomes 1, 8 becomes 7 and 9 becomes 6. One reflection is
        // enough for a reach of two as long as n is at least 2.
        auto mirror = [](int i, int n) { return i < 0 ? -1 - i : i >= n ? 2 * n - 1 - i : i; };
        return m[size_t(mirror(r, h)) * w + mirror(c, w)];
    }
    // weights[dy+2][dx+2]
    int Sum(int r, int c, const int weights[5][5]) const
    {
        int s = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                s += weights[dy + 2][dx + 2] * At(r + dy, c + dx);
        return std::min(s >> 6, 255);
    }
};

// {0} is a row of zeros. The weights of each of these tables add up to 64, matching the shift by 6
// in Sum, so a flat area keeps its value: 64 * 255 >> 6 = 255.
const int OwnSmoothed[5][5] = {{1, 0, 6, 0, 1}, {0}, {6, 0, 36, 0, 6}, {0}, {1, 0, 6, 0, 1}};
const int GreenAtColour[5][5] = {{0, 1, 0, 1, 0}, {1, 0, 14, 0, 1}, {0, 14, 0, 14, 0}, {1, 0, 14, 0, 1}, {0, 1, 0, 1, 0}};
const int Diagonal[5][5] = {{0}, {0, 16, 0, 16, 0}, {0}, {0, 16, 0, 16, 0}, {0}};
const int GreenAtGreen[5][5] = {{0, 0, 2, 0, 0}, {0, 8, 0, 8, 0}, {2, 0, 24, 0, 2}, {0, 8, 0, 8, 0}, {0, 0, 2, 0, 0}};
const int Horizontal[5][5] = {{0, 4, 0, 4, 0}, {0}, {0, 24, 0, 24, 0}, {0}, {0, 4, 0, 4, 0}};
const int Vertical[5][5] = {{0}, {4, 0, 24, 0, 4}, {0}, {4, 0, 24, 0, 4}, {0}};

TEST(Demosaic, MatchesTheWeightsEverywhereOnRandomMosaics)
{
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair{4, 4}, {2, 2}, {10, 6}, {16, 12}}) {
        std::vector<BYTE> m(size_t(w) * h);
        for (BYTE& v : m)
            v = static_cast<BYTE>(rng());
        RawUtil u;
        RawBuffers b(u, w, h, m);
        RunDemosaic(b);
        Reference ref{m, w, h};
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << r << "," << c);
                const BYTE* p = b.Pixel(r, c);
                int B, G, R;
                // Even rows hold blue then green, odd rows green then red. A green pixel has blue
                // beside it on even rows and above it on odd ones, which is why Horizontal and
                // Vertical change places.
                if (r % 2 == 0 && c % 2 == 0) {
                    B = ref.Sum(r, c, OwnSmoothed), G = ref.Sum(r, c, GreenAtColour), R = ref.Sum(r, c, Diagonal);
                } else if (r % 2 == 0) {
                    B = ref.Sum(r, c, Horizontal), G = ref.Sum(r, c, GreenAtGreen), R = ref.Sum(r, c, Vertical);
                } else if (c % 2 == 0) {
                    B = ref.Sum(r, c, Vertical), G = ref.Sum(r, c, GreenAtGreen), R = ref.Sum(r, c, Horizontal);
                } else {
                    B = ref.Sum(r, c, Diagonal), G = ref.Sum(r, c, GreenAtColour), R = ref.Sum(r, c, OwnSmoothed);
                }
                ASSERT_EQ(p[0], B);
                ASSERT_EQ(p[1], G);
                ASSERT_EQ(p[2], R);
            }
        }
    }
}

TEST(Demosaic, ConstantMosaicStaysConstantEdgesIncluded)
{
    // 1 is the telling value: with a weight sum of 63 it would be cut to 0.
    for (int v : {0, 1, 128, 255}) {
        RawUtil u;
        RawBuffers b(u, 8, 6, std::vector<BYTE>(48, static_cast<BYTE>(v)));
        RunDemosaic(b);
        for (size_t i = 0; i < b.Rgb.size(); ++i)
            ASSERT_EQ(b.Rgb[i], v) << "byte " << i;
    }
}

TEST(Demosaic, BlueSitesAloneGiveBlueAwayFromTheEdges)
{
    const int w = 12, h = 10;
    std::vector<BYTE> m(w * h, 0);
    for (int r = 0; r < h; r += 2)
        for (int c = 0; c < w; c += 2)
            m[r * w + c] = 64;
    RawUtil u;
    RawBuffers b(u, w, h, m);
    RunDemosaic(b);
    // Two pixels are left out at each edge: mirroring turns row -1 into row 0, so a blue sample
    // stands where a green one belongs.
    for (int r = 2; r < h - 2; ++r)
        for (int c = 2; c < w - 2; ++c) {
            const BYTE* p = b.Pixel(r, c);
            EXPECT_EQ(p[0], 64) << r << "," << c;
            EXPECT_EQ(p[1], 0) << r << "," << c;
            EXPECT_EQ(p[2], 0) << r << "," << c;
        }
}

TEST(Demosaic, TopLeftGreenSeesTheBluePixelThroughTheMirror)
{
    const int w = 8, h = 8;
    std::vector<BYTE> m(w * h, 0);
    m[0] = 200;  // a bright blue sample at the corner
    RawUtil u;
    RawBuffers b(u, w, h, m);
    RunDemosaic(b);
    // Column -1 is column 0, so the left green neighbour is the blue pixel itself (weight 14),
    // and row -1 is row 0 (another 14): (28 * 200) >> 6 = 87, plus the ring terms (-1,-2)
    // and (-2,-1), which mirror onto (0,1) and (1,0): both 0.
    EXPECT_EQ(b.Pixel(0, 0)[1], (28 * 200) >> 6);
}

TEST(Demosaic, FirstRowInMemoryIsTheFirstMosaicRowAndSizeIsExact)
{
    const int w = 2368, h = 1576;
    std::vector<BYTE> m(size_t(w) * h, 10);
    std::fill(m.begin(), m.begin() + 2 * w, 250);  // the first two rows bright
    RawUtil u;
    RawBuffers b(u, w, h, m);
    b.Rgb.assign(size_t(w) * h * 3 + 16, 0xEE);  // a guard behind the picture
    // assign may have moved the buffer, so the pointer RawUtil writes through must be set again.
    u.RgbData = b.Rgb.data();
    RunDemosaic(b);
    // Only the lowest of the five rows read is dark, with a weight of 2: (62 * 250 + 2 * 10) >> 6
    // = 242.
    EXPECT_GT(b.Pixel(0, 100)[1], 200);
    EXPECT_EQ(b.Pixel(h - 1, 100)[1], 10);
    for (size_t i = size_t(w) * h * 3; i < b.Rgb.size(); ++i)
        ASSERT_EQ(b.Rgb[i], 0xEE);
}

}  // namespace
