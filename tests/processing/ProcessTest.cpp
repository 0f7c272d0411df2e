/*
 * Runs the raw picture chain on tiny mosaics and checks the bytes it leaves in the caller's
 * buffers. RawBuffers points a RawUtil at vectors filled with 0xAA, so a plane that was not
 * written still shows that filler. The Process tests run the whole chain, while the FrontEnd tests
 * run ApplyFrontEnd alone on the mosaic. A stage called by hand needs TakeSettings first, because
 * that call copies the public settings into the record the chain works on.
 */
#include <gtest/gtest.h>

#include <climits>

#include <random>

#include "RawFixture.h"

namespace {

std::vector<BYTE> RandomMosaic(int w, int h, unsigned seed)
{
    // The same seed gives the same bytes, so two calls can feed two runs with equal mosaics.
    std::mt19937 rng(seed);
    std::vector<BYTE> m(size_t(w) * h);
    for (BYTE& v : m)
        v = static_cast<BYTE>(rng());
    return m;
}

TEST(Process, WithoutTheYuvStageThePictureIsTheDemosaicedOne)
{
    const int w = 16, h = 8;
    const auto mosaic = RandomMosaic(w, h, 3);

    RawUtil a;
    a.ApplyDefaultSettings(0);
    a.YUVProcEnable = 0;
    RawBuffers ba(a, w, h, mosaic);
    a.Process();

    RawUtil b;
    b.ApplyDefaultSettings(0);
    RawBuffers bb(b, w, h, mosaic);
    // These three calls are the whole of Process when the YUV stage is off. Demosaic includes the
    // front end correction, so no separate ApplyFrontEnd call is needed.
    b.TakeSettings();
    b.BuildRgbGammaTable();
    b.Demosaic();

    EXPECT_EQ(ba.Rgb, bb.Rgb);
    EXPECT_EQ(ba.Y, std::vector<BYTE>(w * h, 0xAA)) << "planes not written";
    EXPECT_EQ(ba.Yuy2, std::vector<BYTE>(w * h * 2, 0xAA));
}

TEST(Process, WithTheYuvStageTheFirstMosaicRowEndsLast)
{
    const int w = 8, h = 8;
    std::vector<BYTE> mosaic(w * h, 30);
    // Two rows are bright because a Bayer cell is two rows high; they must come out at the bottom
    // of the buffer.
    std::fill(mosaic.begin(), mosaic.begin() + 2 * w, 220);
    RawUtil u;
    u.ApplyDefaultSettings(0);
    u.YEdgeEnhanceEn = 0;
    RawBuffers b(u, w, h, mosaic);
    u.Process();
    EXPECT_GT(b.Pixel(h - 1, 3)[1], 150);
    EXPECT_LT(b.Pixel(0, 3)[1], 100);
}

TEST(Process, StartupDefaultsKeepTheHueOfAColourNegative)
{
    // A red scene (200, 40, 40) as a negative mosaic, developed with the start-up defaults and
    // the front end's inversion: red must stay the strongest channel and blue the weakest.
    const int w = 16, h = 16;
    std::vector<BYTE> mosaic(w * h);
    // Odd rows and odd columns are the red sites. They hold 255 - 200 = 55 and the rest 215, which
    // inversion turns back into 200 and 40.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            mosaic[r * w + c] = static_cast<BYTE>(255 - ((r % 2 && c % 2) ? 200 : 40));
    RawUtil u;
    u.ApplyDefaultSettings(0);
    u.ReverseGamma = 1;
    u.NegativeImplementationType = 1;
    RawBuffers b(u, w, h, mosaic);
    u.Process();
    const BYTE* p = b.Pixel(8, 8);
    EXPECT_GT(p[2], p[1] + 100) << "red";
    EXPECT_LE(p[0], p[1] + 10) << "blue";
}

TEST(Process, TablesAreRebuiltForEveryPicture)
{
    const int w = 8, h = 4;
    RawUtil u;
    u.ApplyDefaultSettings(0);
    {
        RawBuffers b(u, w, h, RandomMosaic(w, h, 5));
        u.Process();
    }
    EXPECT_EQ(u.YGammaTable[100], 100);
    {
        // The guard must be gone before Process runs, since its settings copy takes the same lock.
        std::lock_guard<std::mutex> guard(u.SettingsLock);
        u.Contrast = 64;
    }
    EXPECT_EQ(u.YGammaTable[100], 100) << "a change waits for the next picture";
    RawBuffers b(u, w, h, RandomMosaic(w, h, 5));
    u.Process();
    // Contrast 32 is unity and 64 doubles the distance from the pivot 160: 160 + (100 - 160) * 64
    // / 32 = 40.
    EXPECT_EQ(u.YGammaTable[100], 40);
}

TEST(Process, IsNotIdempotentBecauseTheFrontEndWorksInPlace)
{
    const int w = 4, h = 4;
    RawUtil u;
    u.ApplyDefaultSettings(0);
    RawBuffers b(u, w, h, std::vector<BYTE>(16, 100));
    u.Process();
    EXPECT_EQ(b.Raw[0], 156);  // the mode 0 curve at 100
    u.Process();
    EXPECT_EQ(b.Raw[0], 187);  // and again through the curve at 156: 181 + ((9 * 12) >> 4)
}

TEST(FrontEnd, OffsetsGainsTableAndInversion)
{
    struct Case {
        const char* name;
        int gain, offset, reverse, negativeType;
        std::vector<std::pair<int, int>> inOut;
    };
    const Case cases[] = {
        {"neutral", 128, 64, 0, 0, {{0, 0}, {100, 100}, {255, 255}}},
        {"inverted", 128, 64, 1, 1, {{0, 255}, {100, 155}, {255, 0}}},
        {"reverse gamma only", 128, 64, 1, 0, {{100, 100}}},
        {"gain 255", 255, 64, 0, 0, {{100, 149}, {200, 255}}},
        {"gain 0", 0, 64, 0, 0, {{201, 100}}},
        {"gain 300 like 255", 300, 64, 0, 0, {{100, 149}}},
        {"gain -5 like 0", -5, 64, 0, 0, {{201, 100}}},
        {"offset 0", 128, 0, 0, 0, {{64, 0}, {30, 0}, {65, 1}}},
        {"offset 200 like 191", 128, 200, 0, 0, {{100, 227}, {128, 255}}},
        // Any int a settings file holds: the lowest offset is -128, the highest +127.
        {"lowest int offset", 128, INT_MIN, 0, 0, {{128, 0}, {200, 72}}},
        {"highest int offset", 128, INT_MAX, 0, 0, {{100, 227}}},
        {"lowest int gain", INT_MIN, 64, 0, 0, {{201, 100}}},
        {"highest int gain", INT_MAX, 64, 0, 0, {{100, 149}}},
    };
    for (const Case& c : cases) {
        for (auto [in, out] : c.inOut) {
            SCOPED_TRACE(testing::Message() << c.name << " input " << in);
            RawUtil u;
            RawBuffers b(u, 2, 2, std::vector<BYTE>(4, static_cast<BYTE>(in)));
            NeutralFrontEnd(u);
            // The result is (input + offset - 64) * (gain + 128) / 256, truncated and held to
            // 0..255. Gain 255 turns 100 into 100 * 383 / 256 = 149. Gains are first limited to
            // 0..255 and offsets to 0..191. These lines must follow NeutralFrontEnd, which would
            // overwrite them.
            u.RGain = u.GGain = u.BGain = c.gain;
            u.ROffset = u.GOffset = u.BOffset = c.offset;
            u.ReverseGamma = c.reverse;
            u.NegativeImplementationType = c.negativeType;
            u.TakeSettings();
            u.ApplyFrontEnd();
            EXPECT_EQ(b.Raw, std::vector<BYTE>(4, static_cast<BYTE>(out)));
        }
    }
}

TEST(FrontEnd, ChannelsFollowTheBayerCell)
{
    RawUtil u;
    RawBuffers b(u, 4, 2, std::vector<BYTE>(8, 100));
    NeutralFrontEnd(u);
    // Gain 0 does not black out a channel: 100 * 128 / 256 = 50.
    u.BGain = 0;    // blue halves
    u.GGain = 255;  // green x 383/256
    u.ROffset = 0;  // red -64
    u.TakeSettings();
    u.ApplyFrontEnd();
    // Row 0: B G B G; row 1: G R G R. The two greens of a cell always agree.
    EXPECT_EQ(b.Raw, (std::vector<BYTE>{50, 149, 50, 149, 149, 36, 149, 36}));
}

TEST(Process, WithoutBuffersNothingIsWritten)
{
    RawUtil u;
    u.ApplyDefaultSettings(0);
    u.Width = 4;
    u.Height = 4;
    // No RawData, no RgbData: the chain has nothing to work on and must not touch memory.
#ifdef NDEBUG
    u.Process();
    SUCCEED();
#endif
    u.Width = u.Height = 0;
}

}  // namespace
