// The simulated scanner's scene and frame building, as pure functions.
#include <gtest/gtest.h>

#include "platform/sim/SimFrames.h"
#include "platform/sim/SimScene.h"

namespace {

// The name is looked up by the enumerator's numeric value, so the table must keep the enum's order
// and needs an entry for each medium given to the suite. GoogleTest wants these suffixes unique
// and made of letters and digits.
std::string MediumName(const ::testing::TestParamInfo<SimMedia>& info)
{
    static const char* const names[] = {"Negative", "Slide", "BW", "Photo", "BusinessCard"};
    return names[static_cast<int>(info.param)];
}

class EveryMedium : public ::testing::TestWithParam<SimMedia> {};

TEST_P(EveryMedium, PatchesAreFlatAndTheSceneIsNotSymmetric)
{
    const SimMedia media = GetParam();
    const RgbImage scene = DrawScene(media, 800, 528);
    // Three bytes a pixel; a wrong size ends the test here, before the loops below index into the
    // buffer.
    ASSERT_EQ(scene.Pixels.size(), 800u * 528u * 3u);
    const auto patches = ScenePatches(media, 800, 528);
    ASSERT_GE(patches.size(), 6u);
    for (const ScenePatch& p : patches) {
        // Right and Bottom are exclusive. An empty patch would skip the pixel loop and pass
        // unseen, so it has to fail here.
        ASSERT_LT(p.Left, p.Right);
        ASSERT_LT(p.Top, p.Bottom);
        for (int y = p.Top; y < p.Bottom; ++y)
            for (int x = p.Left; x < p.Right; ++x) {
                const BYTE* px = scene.At(x, y);
                ASSERT_EQ(px[0], p.R);
                ASSERT_EQ(px[1], p.G);
                ASSERT_EQ(px[2], p.B);
            }
        if (media == SimMedia::BwFilm) {
            EXPECT_EQ(p.R, p.G);
            EXPECT_EQ(p.G, p.B);
        }
    }
    // Upside down or mirrored, the picture differs: a developed picture's orientation shows.
    size_t vertical = 0, horizontal = 0;
    // Green alone is compared. Each mirrored pair is visited from both ends, so one differing pair
    // counts twice; more than a twentieth of the pixels must differ, here 422400 / 20 = 21120.
    for (int y = 0; y < scene.Height; ++y)
        for (int x = 0; x < scene.Width; ++x) {
            vertical += scene.At(x, y)[1] != scene.At(x, scene.Height - 1 - y)[1];
            horizontal += scene.At(x, y)[1] != scene.At(scene.Width - 1 - x, y)[1];
        }
    EXPECT_GT(vertical, scene.Pixels.size() / 3 / 20);
    EXPECT_GT(horizontal, scene.Pixels.size() / 3 / 20);
    // Drawing is a pure function of medium and size.
    EXPECT_EQ(DrawScene(media, 800, 528).Pixels, scene.Pixels);
}

INSTANTIATE_TEST_SUITE_P(Scene, EveryMedium,
                         ::testing::Values(SimMedia::NegativeFilm, SimMedia::SlideFilm, SimMedia::BwFilm,
                                           SimMedia::Photo, SimMedia::BusinessCard),
                         MediumName);

TEST(SimFrames, SensorSeesNegativesInvertedThroughTheirBase)
{
    const BYTE white[3] = {255, 255, 255};
    const BYTE black[3] = {0, 0, 0};
    const BYTE red[3] = {200, 40, 40};
    BYTE s[3];
    SensorRgb(SimMedia::NegativeFilm, white, s);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[2], 0);
    SensorRgb(SimMedia::NegativeFilm, black, s);
    EXPECT_EQ(s[0], 255);  // the orange base passes red fully,
    EXPECT_LT(s[1], s[0]); // green less,
    EXPECT_LT(s[2], s[1]); // blue least
    // A coloured input shows that black-and-white film reduces the three channels to one value;
    // which value is left open.
    SensorRgb(SimMedia::BwFilm, red, s);
    EXPECT_EQ(s[0], s[1]);
    EXPECT_EQ(s[1], s[2]);
    SensorRgb(SimMedia::SlideFilm, red, s);
    EXPECT_EQ(s[0], 200);
    EXPECT_EQ(s[1], 40);
}

TEST(SimFrames, MosaicCellsAreBlueGreenGreenRed)
{
    RgbImage scene;
    scene.Width = 4;
    scene.Height = 4;
    scene.Pixels.clear();
    for (int i = 0; i < 16; ++i)
        scene.Pixels.insert(scene.Pixels.end(), {30, 150, 220});
    // Even rows alternate blue and green, odd rows green and red. With R 30, G 150 and B 220, row
    // 0 reads 220 150 220 150 and row 1 reads 150 30 150 30; three distinct values make a swapped
    // channel show.
    const auto mosaic = BuildMosaic(scene, SimMedia::Photo);
    const std::vector<BYTE> expected = {220, 150, 220, 150, 150, 30, 150, 30, 220, 150, 220, 150, 150, 30, 150, 30};
    EXPECT_EQ(mosaic, expected);
}

TEST(SimFrames, SecondHalfFrameHoldsTheLowerRowsReversed)
{
    const int w = 6, h = 8;
    std::vector<BYTE> mosaic(w * h);
    // Row in the high four bits, column in the low four: every cell is unique and the largest, 7 *
    // 16 + 5 = 117, fits a byte.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            mosaic[r * w + c] = static_cast<BYTE>(r * 16 + c);
    std::vector<BYTE> first, second;
    SplitHalfFrames(mosaic, w, h, first, second);
    ASSERT_EQ(first.size(), size_t(w * h / 2));
    ASSERT_EQ(second.size(), size_t(w * h / 2));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), mosaic.begin()));
    // Only the row order turns round, columns stay: row 0 of the second half is mosaic row 7, and
    // row 3 is mosaic row 4.
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w; ++c)
            EXPECT_EQ(second[r * w + c], mosaic[(h - 1 - r) * w + c]);
}

TEST(SimFrames, DeviceDevelopmentOfAGreyIsGrey)
{
    SimIsp isp;  // identity curves off, standard matrix
    RgbImage scene;
    // YUY2 packs two pixels into four bytes with one shared U and V, so two pixels are the
    // smallest whole group.
    scene.Width = 2;
    scene.Height = 1;
    scene.Pixels = {128, 128, 128, 128, 128, 128};
    const YuvImage yuv = DevelopLikeDevice(scene, SimMedia::Photo, isp);
    EXPECT_EQ(yuv.Y[0], 128);
    EXPECT_EQ(yuv.U[0], 128);
    EXPECT_EQ(yuv.V[0], 128);
    const auto yuy2 = PackYuy2(yuv);
    EXPECT_EQ(yuy2, (std::vector<BYTE>{128, 128, 128, 128}));
    // Brightness is added to luma: 128 + 20 = 148.
    isp.Brightness = 20;
    EXPECT_EQ(DevelopLikeDevice(scene, SimMedia::Photo, isp).Y[0], 148);
}

}  // namespace
