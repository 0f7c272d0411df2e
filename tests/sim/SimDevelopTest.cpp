// Still frames of the simulated scanner developed by the raw chain, compared with the scene the
// scanner drew. The frames are paired here as the still intake pairs them (first frame, then the
// second with its rows turned back), so the test covers what the device delivers and what the
// chain makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "SimTestSupport.h"
#include "capture/FormatSelection.h"
#include "processing/RawUtil.h"

namespace {

// Tolerance, per channel, between a patch's mean in the developed picture and its colour in the
// scene: the chain quantises at every stage (curve segments, gain shifts, the 1/64 matrix, the
// video-range Y curve and the YUY2 conversion), which moves a flat colour by up to 4 levels; a
// picture upside down, mirrored, still negative or with swapped channels misses by far more.
constexpr double kGreyTolerance = 6.0;
constexpr double kColourTolerance = 8.0;

struct Developed {
    int Width = 0;
    int Height = 0;
    std::vector<BYTE> Bgr;  // rows in the chain's order: the scene's top row is the last in memory

    const BYTE* Display(int x, int y) const { return &Bgr[(static_cast<size_t>(Height - 1 - y) * Width + x) * 3]; }
};

// The still frames of one picture as one mosaic, as the intake builds it per mode.
std::vector<BYTE> PairFrames(int mode, const std::vector<std::vector<BYTE>>& frames, int frameWidth,
                             int frameHeight, int* width, int* height)
{
    *width = 2 * frameWidth;
    if (mode == 1) {
        *height = frameHeight;
        return frames.at(0);
    }
    *height = 2 * frameHeight;
    std::vector<BYTE> second = frames.at(1);
    const size_t row = static_cast<size_t>(*width);
    std::vector<BYTE> mosaic = frames.at(0);
    for (int r = frameHeight - 1; r >= 0; --r)
        mosaic.insert(mosaic.end(), second.begin() + static_cast<std::ptrdiff_t>(row * r),
                      second.begin() + static_cast<std::ptrdiff_t>(row * (r + 1)));
    return mosaic;
}

Developed RunChain(RawUtil& chain, std::vector<BYTE> mosaic, int width, int height)
{
    const size_t n = static_cast<size_t>(width) * height;
    chain.FreeBuffers();
    chain.Width = static_cast<DWORD>(width);
    chain.Height = static_cast<DWORD>(height);
    chain.RawData = new BYTE[n];
    std::memcpy(chain.RawData, mosaic.data(), n);
    chain.RgbData = new BYTE[n * 3];
    chain.YPlane = new BYTE[n];
    chain.UPlane = new BYTE[n / 2];
    chain.VPlane = new BYTE[n / 2];
    chain.Yuy2Data = new BYTE[n * 2];
    chain.Process();
    Developed out{width, height, std::vector<BYTE>(chain.RgbData, chain.RgbData + n * 3)};
    chain.FreeBuffers();
    return out;
}

struct Scan {
    SimModel model;
    int mode;
    bool holder;
    SimMedia media;
    int typeCode;
    int reverseGamma;
    int monochrome;
    bool fullSize;  // the still format the still-pin rule picks; else the pin's small one
    const char* name;
};

void PrintTo(const Scan& scan, std::ostream* os) { *os << scan.name; }

class DevelopedStill : public ::testing::TestWithParam<Scan> {};

TEST_P(DevelopedStill, ShowsTheSceneRightSideUpAsAPositive)
{
    const Scan& scan = GetParam();
    SimOptions options;
    options.Model = scan.model;
    options.Mode = scan.mode;
    options.HolderInserted = scan.holder;
    if (scan.holder)
        options.Film = scan.media;
    else
        options.Print = scan.media;
    auto scanner = OpenScanner(options);
    IBaseFilter* filter = scanner.get();
    if (scan.fullSize) {
        ASSERT_TRUE(SelectStillFormat(filter));
    }

    // What the program does on a type selection and on the timer tick that follows it.
    RawUtil chain;
    chain.ApplyDefaultSettings(scan.mode);
    chain.ReverseGamma = scan.reverseGamma;
    chain.Monochrome = scan.monochrome;
    ASSERT_TRUE(WriteType(filter, scan.typeCode, scan.model == SimModel::ThirdModel));
    chain.LoadSettingsFromDevice([&](WORD address, BYTE* value) { return ReadFromASIC(&filter, address, value); });

    PinRef still(filter, PIN_CATEGORY_STILL);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(still->ConnectionMediaType(&mt), S_OK);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    const int frameWidth = vih->bmiHeader.biWidth;
    const int frameHeight = vih->bmiHeader.biHeight;
    FreeMediaType(mt);

    SampleCollector collector;
    ASSERT_EQ(still->Run(collector.Callback()), S_OK);
    ASSERT_EQ(TriggerStill(filter, still.pin), S_OK);
    const size_t expectedFrames = scan.mode == 0 ? 2 : 1;
    ASSERT_TRUE(collector.WaitFor(expectedFrames));
    still->Stop();
    const auto frames = collector.Samples();
    ASSERT_EQ(frames.size(), expectedFrames);
    for (const auto& f : frames)
        ASSERT_EQ(f.size(), static_cast<size_t>(frameWidth) * frameHeight * 2);

    int width = 0, height = 0;
    std::vector<BYTE> mosaic = PairFrames(scan.mode, frames, frameWidth, frameHeight, &width, &height);
    const Developed picture = RunChain(chain, std::move(mosaic), width, height);
    if (scan.fullSize && scan.mode == 0) {
        EXPECT_EQ(width, 3200);
        EXPECT_EQ(height, 2112);
    }

    double worst = 0;
    for (const ScenePatch& p : ScenePatches(scan.media, width, height)) {
        double sum[3] = {0, 0, 0};
        size_t count = 0;
        for (int y = p.Top; y < p.Bottom; ++y)
            for (int x = p.Left; x < p.Right; ++x, ++count)
                for (int c = 0; c < 3; ++c)
                    sum[c] += picture.Display(x, y)[2 - c];  // B, G, R in memory
        const BYTE expected[3] = {p.R, p.G, p.B};
        const bool grey = p.R == p.G && p.G == p.B;
        for (int c = 0; c < 3; ++c) {
            const double error = std::fabs(sum[c] / count - expected[c]);
            worst = std::max(worst, error);
            EXPECT_LE(error, grey ? kGreyTolerance : kColourTolerance)
                << "patch at " << p.Left << "," << p.Top << " channel " << c << ": " << sum[c] / count << " for "
                << int(expected[c]);
        }
        if (scan.monochrome) {
            EXPECT_NEAR(sum[0] / count, sum[1] / count, 1.0);
            EXPECT_NEAR(sum[1] / count, sum[2] / count, 1.0);
        }
    }
    RecordProperty("WorstPatchError", std::to_string(worst));

    // The bar fields keep their contrast and stay grey: dark bars and light gaps, no colour moire.
    for (const ScenePatch& f : SceneBarFields(scan.media, width, height)) {
        size_t dark = 0, light = 0, count = 0;
        double chroma = 0;
        for (int y = f.Top; y < f.Bottom; ++y)
            for (int x = f.Left; x < f.Right; ++x, ++count) {
                const BYTE* p = picture.Display(x, y);  // B, G, R
                const int luma = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
                dark += luma < 80;
                light += luma > 170;
                chroma += std::abs(p[2] - p[1]) + std::abs(p[0] - p[1]);
            }
        ASSERT_GT(count, 0u);
        EXPECT_GT(double(dark) / count, 0.2) << "bars at " << f.Left << "," << f.Top;
        EXPECT_GT(double(light) / count, 0.3) << "bars at " << f.Left << "," << f.Top;
        // Bars of a pixel or two of an odd width came out at 25 to 40 here.
        EXPECT_LT(chroma / count, 16.0) << "bars at " << f.Left << "," << f.Top;
    }
}

std::string ScanName(const ::testing::TestParamInfo<Scan>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    SimScanner, DevelopedStill,
    ::testing::Values(
        Scan{SimModel::SecondModel, 0, true, SimMedia::NegativeFilm, 0, 1, 0, true, "NegativeMode0FullSize"},
        Scan{SimModel::ThirdModel, 0, true, SimMedia::NegativeFilm, 0, 1, 0, false, "NegativeMode0AlternativeMap"},
        Scan{SimModel::SecondModel, 0, true, SimMedia::SlideFilm, 1, 0, 0, false, "SlideMode0"},
        Scan{SimModel::SecondModel, 0, true, SimMedia::BwFilm, 2, 1, 1, false, "BwMode0"},
        Scan{SimModel::FirstModel, 1, false, SimMedia::Photo, 3, 0, 0, false, "PhotoMode1"},
        Scan{SimModel::FirstModel, 1, true, SimMedia::NegativeFilm, 0, 1, 0, true, "NegativeMode1FullSize"},
        Scan{SimModel::SecondModel, 0, false, SimMedia::BusinessCard, 3, 0, 0, false, "BusinessCardMode0"}),
    ScanName);

}  // namespace
