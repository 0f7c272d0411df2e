/*
 * Checks the arithmetic of orientation codes 0 to 7 and the routines that apply them to packed,
 * bottom-up pictures of three bytes a pixel. One code has to stand for a whole sequence of quarter
 * turns and mirrorings, so composed codes are compared with known values and with pixels turned
 * step by step. The band-wise reader is then compared with the whole turned picture, which makes
 * RotateFlipPicture the yardstick for it.
 */
#include <gtest/gtest.h>

#include <random>

#include "pictures/ImageOrientation.h"

namespace {

TEST(ComposeOrientation, StepsCombineAsTheThumbnailTurns)
{
    struct Case {
        std::vector<int> steps;
        int expected;
    };
    // Steps run from left to right and their order matters: a quarter turn then a mirror gives 5,
    // the reverse gives 7. Four turns or two mirrors cancel to 0.
    const Case cases[] = {
        {{Rotate90FlipNone, RotateNoneFlipX}, 5},
        {{RotateNoneFlipX, Rotate90FlipNone}, 7},
        {{Rotate90FlipNone, Rotate90FlipNone, Rotate90FlipNone, Rotate90FlipNone}, 0},
        {{RotateNoneFlipX, RotateNoneFlipX}, 0},
        {{Rotate90FlipNone, Rotate90FlipNone}, 2},
        {{RotateNoneFlipX, Rotate90FlipNone, Rotate90FlipNone}, 6},
        {{Rotate90FlipNone, RotateNoneFlipX, Rotate90FlipNone}, 4},
    };
    for (const Case& c : cases) {
        int code = 0;
        // The new step is the first argument and the code so far the second; swapping them would
        // exchange the results 5 and 7.
        for (int step : c.steps)
            code = ComposeOrientation(step, code);
        EXPECT_EQ(code, c.expected);
    }
}

// A picture whose pixels name their own position: B = x, G = y (as seen, from the top).
std::vector<BYTE> Labelled(int w, int h)
{
    // Labels are single bytes, so a width or height above 256 would repeat them.
    std::vector<BYTE> p(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* q = &p[(size_t(h - 1 - y) * w + x) * 3];  // bottom-up rows
            q[0] = static_cast<BYTE>(x);
            q[1] = static_cast<BYTE>(y);
            q[2] = 9;
        }
    return p;
}

// (x, y) as seen of the source pixel now at (x, y) as seen.
std::pair<int, int> SeenAt(const std::vector<BYTE>& p, int w, int h, int x, int y)
{
    const BYTE* q = &p[(size_t(h - 1 - y) * w + x) * 3];
    return {q[0], q[1]};
}

TEST(RotateFlipPicture, EachCodeTurnsAsSeen)
{
    const int w = 3, h = 2;
    const auto src = Labelled(w, h);
    // Where the top-left pixel (0,0) and the top-right pixel (2,0) end up.
    struct Case {
        int code, nw, nh;
        // The source positions found in the result's top-left and top-right corners. These two
        // tell the eight codes apart, as no pair occurs twice in the table.
        std::pair<int, int> topLeftFrom, topRightFrom;
    };
    const Case cases[] = {
        {0, 3, 2, {0, 0}, {2, 0}},
        {1, 2, 3, {0, 1}, {0, 0}},  // clockwise: the left column becomes the top row
        {2, 3, 2, {2, 1}, {0, 1}},
        {3, 2, 3, {2, 0}, {2, 1}},
        {4, 3, 2, {2, 0}, {0, 0}},  // mirror
        {5, 2, 3, {0, 0}, {0, 1}},
        {6, 3, 2, {0, 1}, {2, 1}},
        {7, 2, 3, {2, 1}, {2, 0}},
    };
    for (const Case& c : cases) {
        // The source's size goes in and the result's comes back: an odd code turns 3 x 2 into 2 x
        // 3.
        int nw = w, nh = h;
        const auto out = RotateFlipPicture(src.data(), nw, nh, c.code);
        ASSERT_EQ(nw, c.nw) << c.code;
        ASSERT_EQ(nh, c.nh) << c.code;
        EXPECT_EQ(SeenAt(out, nw, nh, 0, 0), c.topLeftFrom) << "code " << c.code;
        EXPECT_EQ(SeenAt(out, nw, nh, nw - 1, 0), c.topRightFrom) << "code " << c.code;
    }
}

TEST(RotateFlipPicture, OneTurnByTheComposedCodeEqualsTheSteps)
{
    std::mt19937 rng(5);
    const int w = 5, h = 3;
    const auto src = Labelled(w, h);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<BYTE> stepwise = src;
        int sw = w, sh = h, code = 0;
        // Zero to five steps; with none the code stays 0 and must give the picture back unchanged.
        for (int n = rng() % 6; n > 0; --n) {
            const int step = (rng() & 1) ? Rotate90FlipNone : RotateNoneFlipX;
            stepwise = RotateFlipPicture(stepwise.data(), sw, sh, step);
            code = ComposeOrientation(step, code);
        }
        int cw = w, ch = h;
        EXPECT_EQ(RotateFlipPicture(src.data(), cw, ch, code), stepwise) << "code " << code;
        EXPECT_EQ(cw, sw);
        EXPECT_EQ(ch, sh);
    }
}

TEST(RotateFlipSeenRows, GivesTheTurnedPicturesRowsFromTheTopInAnyBands)
{
    std::mt19937 rng(12);
    // Single rows and columns, odd sizes, and pictures larger than one tile.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 5}, {6, 1}, {7, 3}, {70, 45}, {65, 130}};
    for (auto [w, h] : sizes) {
        std::vector<BYTE> src(size_t(w) * h * 3);
        for (BYTE& b : src)
            b = static_cast<BYTE>(rng());
        for (int code = 0; code < 8; ++code) {
            int nw = w, nh = h;
            const auto turned = RotateFlipPicture(src.data(), nw, nh, code);  // bottom-up
            int tw, th;
            TurnedSize(w, h, code, tw, th);
            ASSERT_EQ(tw, nw);
            ASSERT_EQ(th, nh);
            // 29 divides none of the heights and 200 exceeds them all, so the last band runs past
            // the bottom: of 70 rows, the band starting at 58 has only 12 to give.
            for (int band : {1, 16, 29, 200}) {
                std::vector<BYTE> rows(size_t(nw) * band * 3);
                for (int first = 0; first < nh; first += band) {
                    RotateFlipSeenRows(src.data(), w, h, code, first, band, rows.data());
                    // Bands run from the top down but the turned picture is bottom-up, so seen row
                    // r is compared with stored row nh - 1 - r.
                    for (int r = first; r < std::min(nh, first + band); ++r)
                        ASSERT_TRUE(std::equal(rows.begin() + size_t(r - first) * nw * 3,
                                               rows.begin() + size_t(r - first + 1) * nw * 3,
                                               turned.begin() + size_t(nh - 1 - r) * nw * 3))
                            << w << "x" << h << " code " << code << " band " << band << " row " << r;
                }
            }
        }
    }
}

}  // namespace
