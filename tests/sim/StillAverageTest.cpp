// Averaged stills on the simulated scanner with its sensor noise on: the noise over a uniform
// patch falls by at least 1.8 (ideally 2) with four stills, in the developed picture and in the
// DNG's 16-bit sum alike; one still is the still itself.
#include <gtest/gtest.h>

#include <cmath>

#include "device/ReadWriteASIC.h"
#include "platform/MediaTypes.h"
#include "platform/sim/SimFrames.h"
#include "platform/sim/SimScene.h"
#include "processing/DngFile.h"
#include "processing/StillAverage.h"
#include "tests/processing/RawFixture.h"
#include "tests/sim/SimTestSupport.h"

namespace {

// The mosaic of one mode-1 still of the scanner (a frame of w x h carries 2w x h bytes).
std::vector<BYTE> Still(SimScanner& scanner, int w, int h)
{
    auto frames = scanner.StillFrames(MEDIASUBTYPE_YUY2, w, h);
    return frames.empty() ? std::vector<BYTE>{} : frames.front();
}

// The standard deviation of the samples of one cell position (green of the blue rows) inside a
// patch, from a sample accessor.
template <typename Sample> double Deviation(const ScenePatch& p, Sample sample)
{
    double sum = 0, squares = 0;
    long n = 0;
    for (int y = p.Top + (p.Top & 1); y < p.Bottom; y += 2)
        for (int x = p.Left | 1; x < p.Right; x += 2, ++n) {
            const double v = sample(x, y);
            sum += v;
            squares += v * v;
        }
    const double mean = sum / n;
    return std::sqrt(squares / n - mean * mean);
}

// The grey patch nearest mid-grey.
ScenePatch MidGrey(SimMedia media, int w, int h)
{
    ScenePatch best{};
    int distance = 256;
    for (const ScenePatch& p : ScenePatches(media, w, h))
        if (p.R == p.G && p.G == p.B && std::abs(p.G - 128) < distance)
            best = p, distance = std::abs(p.G - 128);
    return best;
}

}  // namespace

TEST(StillAverage, OneStillIsTheStillItselfAndSizesMustAgree)
{
    std::vector<BYTE> mosaic(64 * 32);
    for (size_t i = 0; i < mosaic.size(); ++i)
        mosaic[i] = static_cast<BYTE>(i * 37);
    CMosaicSum one;
    ASSERT_TRUE(one.Add(mosaic.data(), 64, 32));
    EXPECT_EQ(one.Average(), mosaic);
    EXPECT_EQ(one.WhiteLevel(), 255u);
    EXPECT_FALSE(one.Add(mosaic.data(), 32, 64)) << "another size is refused";
    EXPECT_EQ(one.Count(), 1);

    // Halves round up, and the sum keeps what the rounding drops.
    CMosaicSum two;
    const BYTE a[2] = {10, 255}, b[2] = {11, 255};
    ASSERT_TRUE(two.Add(a, 2, 1) && two.Add(b, 2, 1));
    EXPECT_EQ(two.Average(), (std::vector<BYTE>{11, 255}));
    EXPECT_EQ(two.Sum(), (std::vector<std::uint16_t>{21, 510}));
    EXPECT_EQ(two.WhiteLevel(), 510u);
    for (int n : {1, 2, 4, 8})
        EXPECT_TRUE(IsAverageChoice(n));
    EXPECT_FALSE(IsAverageChoice(3));
}

TEST(StillAverage, FourNoisyStillsHalveTheNoiseInThePictureAndTheDng)
{
    SimOptions options;
    options.Model = SimModel::FirstModel;  // raw mode 1: one frame per still
    options.Mode = 1;
    options.Film = SimMedia::SlideFilm;
    options.SensorNoise = 8;
    options.NoiseSeed = 5;
    auto scanner = OpenScanner(options);
    ASSERT_TRUE(WriteType(scanner.get(), 1, false));  // Slide: the device loads its settings
    IBaseFilter* filter = scanner.get();
    RawUtil settings;
    settings.ApplyDefaultSettings(1);
    settings.LoadSettingsFromDevice([&](WORD address, BYTE* value) { return ReadFromASIC(&filter, address, value); });

    const int fw = 480, fh = 720, w = 2 * fw, h = fh;
    const ScenePatch grey = MidGrey(SimMedia::SlideFilm, w, h);
    ASSERT_GT(grey.Right - grey.Left, 8);

    const auto develop = [&](const std::vector<BYTE>& mosaic) {
        RawUtil chain;
        static_cast<RawProcessSettings&>(chain) = static_cast<const RawProcessSettings&>(settings);
        RawBuffers b(chain, w, h, mosaic);
        chain.Process();
        return b.Rgb;
    };
    // The developed picture's green over the patch (buffer rows bottom-up).
    const auto pictureNoise = [&](const std::vector<BYTE>& rgb) {
        return Deviation(grey, [&](int x, int y) { return rgb[(size_t(h - 1 - y) * w + x) * 3 + 1]; });
    };

    double single = 0, singleRaw = 0;
    CMosaicSum sum;
    for (int k = 0; k < 4; ++k) {
        const std::vector<BYTE> still = Still(*scanner, fw, fh);
        ASSERT_EQ(still.size(), size_t(w) * h);
        ASSERT_TRUE(sum.Add(still.data(), w, h));
        // One still's noise: the mean over the four, each measured alone.
        single += pictureNoise(develop(still)) / 4;
        singleRaw += Deviation(grey, [&](int x, int y) { return still[size_t(y) * w + x]; }) / 4;
    }
    const double averaged = pictureNoise(develop(sum.Average()));
    const double averagedRaw = Deviation(grey, [&](int x, int y) { return sum.Sum()[size_t(y) * w + x] / 4.0; });
    std::printf("noise over mid-grey, one still / four averaged: picture %.2f / %.2f (%.2fx), mosaic %.2f / %.2f "
                "(%.2fx)\n",
                single, averaged, single / averaged, singleRaw, averagedRaw, singleRaw / averagedRaw);
    EXPECT_GT(singleRaw, 6.0) << "the noise is on";
    EXPECT_GE(single / averaged, 1.8);
    EXPECT_GE(singleRaw / averagedRaw, 1.8);

    // The DNG of the sum: 16 bits, its white level four times 255.
    DngDescription d;
    d.Width = w;
    d.Height = h;
    d.BitsPerSample = 16;
    d.WhiteLevel = sum.WhiteLevel();
    d.Colour = DngColourOf(settings);
    const std::vector<BYTE> rgb = develop(sum.Average());
    std::vector<BYTE> file;
    EXPECT_TRUE(EncodeDng(d, sum.Sum().data(), PictureView{rgb.data(), w, h, 0, false, 0, 0}, file));
}

// Without the option the stills are the noiseless mosaic, every one alike.
TEST(StillAverage, NoiseIsOffByDefault)
{
    SimOptions options;
    options.Model = SimModel::FirstModel;
    options.Mode = 1;
    auto scanner = OpenScanner(options);
    EXPECT_EQ(Still(*scanner, 64, 48), Still(*scanner, 64, 48));
    options.SensorNoise = 4;
    auto noisy = OpenScanner(options);
    EXPECT_NE(Still(*noisy, 64, 48), Still(*noisy, 64, 48));
}
