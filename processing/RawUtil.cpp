// The chain's driver, the tone tables, the raw front end and the demosaicing pass.
#include "RawUtil.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <new>

#include "RAW8ToRGB24.h"
#include "RawChainFast.h"

RawUtil GlobalRawUtil;

namespace {

int Log2(int width)
{
    int s = 0;
    while ((1 << s) < width)
        ++s;
    return s;
}

// Piecewise-linear table over control points whose segments are powers of two wide.
// fallingStepsExactBelow32 selects the Y curve's rule for falling or flat segments below
// input 32, which step by (lo - hi) x t instead of (lo - hi + 1) x t.
void BuildCurveTable(const BYTE* points, const int* levels, int pointCount, bool fallingStepsExactBelow32,
                     BYTE* table)
{
    int k = 0;
    for (int i = 0; i < 256; ++i) {
        while (k + 2 < pointCount && i >= levels[k + 1])
            ++k;
        const int s = Log2(levels[k + 1] - levels[k]);
        const int t = i - levels[k];
        const int lo = points[k];
        const int hi = points[k + 1];
        int v;
        if (hi > lo)
            v = lo + (((hi - lo + 1) * t) >> s);
        else if (fallingStepsExactBelow32 && i < 32)
            v = lo - (((lo - hi) * t) >> s);
        else
            v = lo - (((lo - hi + 1) * t) >> s);
        table[i] = static_cast<BYTE>(v <= 0 ? 0 : v >= 255 ? 255 : v);
    }
}

int Clamp(int v, int lo, int hi)
{
    return v <= lo ? lo : v >= hi ? hi : v;
}

// clamp(o - 64, -128, 127) for any stored offset; the subtraction is widened so that an
// offset typed near the lower end of int stays defined.
int EffectiveOffset(int o)
{
    const long long v = static_cast<long long>(o) - 64;
    return v <= -128 ? -128 : v >= 127 ? 127 : static_cast<int>(v);
}

}  // namespace

RawUtil::~RawUtil()
{
    FreeBuffers();
}

void RawUtil::FreeBuffers()
{
    for (BYTE** buffer : {&RawData, &RgbData, &YPlane, &UPlane, &VPlane, &Yuy2Data}) {
        delete[] *buffer;
        *buffer = nullptr;
    }
}

void RawUtil::Process()
{
    TakeSettings();
    // Whole 2 x 2 cells and both picture buffers are the chain's preconditions; without them
    // there is nothing it could write safely.
    if (Width == 0 || Height == 0 || Width % 2 != 0 || Height % 2 != 0 || RawData == nullptr || RgbData == nullptr) {
        assert(!"RawUtil::Process without a mosaic");
        return;
    }
    BuildRgbGammaTable();
    BuildYGammaTable();
    if (Form == ChainForm::Fast && RunBandedChain(*this, BestRowKernels()))
        return;
    Demosaic();
    if (Active.YUVProcEnable)
        ProcessYuv();
}

void RawUtil::BuildRgbGammaTable()
{
    BuildCurveTable(Active.RGBGammaCurve, RgbCurveLevels.data(), RgbCurveLevelCount, false, RgbGammaTable);
}

void RawUtil::BuildYGammaTable()
{
    BYTE provisional[256];
    BuildCurveTable(Active.YGammaCurve, YCurveLevels.data(), YCurveLevelCount, true, provisional);
    const double slope = Active.Contrast * 0.03125;
    const double pivot = Active.ContrastPivot;
    for (int i = 0; i < 256; ++i) {
        // The difference is taken in double: it is exact there, and defined for any pivot.
        const double y = (provisional[i] - pivot) * slope + Active.Brightness + pivot;
        // Out-of-range values are clamped before the conversion so that it stays defined.
        YGammaTable[i] = !(y > 0.0) ? 0 : y >= 255.0 ? 255 : static_cast<BYTE>(static_cast<int>(y));
    }
}

void RawUtil::ApplyFrontEnd()
{
    if (RawData == nullptr)
        return;
    // Channel order in a cell: blue, green, green, red.
    const int offset[3] = {EffectiveOffset(Active.BOffset), EffectiveOffset(Active.GOffset),
                           EffectiveOffset(Active.ROffset)};
    const int gain[3] = {Clamp(Active.BGain, 0, 255) + 128, Clamp(Active.GGain, 0, 255) + 128,
                         Clamp(Active.RGain, 0, 255) + 128};
    const bool invert = Active.ReverseGamma && Active.NegativeImplementationType == 1;
    const bool table = Active.RgbGammaEnable != 0;

    auto correct = [&](BYTE& pixel, int c) {
        const int a = Clamp(pixel + offset[c], 0, 255);
        int b = Clamp((a * gain[c]) >> 8, 0, 255);
        if (table)
            b = RgbGammaTable[b];
        if (invert)
            b = 255 - b;
        pixel = static_cast<BYTE>(b);
    };

    const size_t w = Width;
    for (size_t r = 0; r + 1 < Height; r += 2) {
        BYTE* top = RawData + r * w;
        BYTE* bottom = top + w;
        for (size_t c = 0; c + 1 < w; c += 2) {
            correct(top[c], 0);
            correct(top[c + 1], 1);
            correct(bottom[c], 1);
            correct(bottom[c + 1], 2);
        }
    }
}

void RawUtil::Demosaic()
{
    ApplyFrontEnd();
    if (RawData == nullptr || RgbData == nullptr || Width < 2 || Height < 2)
        return;

    const int w = static_cast<int>(Width);
    const int h = static_cast<int>(Height);
    const int pw = w + 4;
    const int ph = h + 4;
    std::unique_ptr<BYTE[]> padded(new (std::nothrow) BYTE[static_cast<size_t>(pw) * ph]);
    if (!padded) {
        assert(!"Demosaic: padded mosaic not allocated");
        return;  // the picture stays as it was
    }

    // Border: the edge pixel, then the next one inward (a mirror that includes the edge).
    auto sourceIndex = [](int i, int n) { return i < 0 ? -1 - i : i >= n ? 2 * n - 1 - i : i; };
    for (int pr = 0; pr < ph; ++pr) {
        const BYTE* src = RawData + static_cast<size_t>(sourceIndex(pr - 2, h)) * w;
        BYTE* dst = padded.get() + static_cast<size_t>(pr) * pw;
        dst[0] = src[sourceIndex(-2, w)];
        dst[1] = src[sourceIndex(-1, w)];
        std::copy_n(src, static_cast<size_t>(Width), dst + 2);
        dst[pw - 2] = src[sourceIndex(w, w)];
        dst[pw - 1] = src[sourceIndex(w + 1, w)];
    }

    std::unique_ptr<RAW8ToRGB24> estimator(new (std::nothrow) RAW8ToRGB24(ph, pw, padded.get()));
    if (!estimator) {
        assert(!"Demosaic: estimator not allocated");
        return;
    }

    auto put = [&](int r, int c) {
        BYTE* out = RgbData + (static_cast<size_t>(r) * w + c) * 3;
        out[0] = estimator->B;
        out[1] = estimator->G;
        out[2] = estimator->R;
    };
    for (int r = 0; r < h; r += 2) {
        for (int c = 0; c < w; c += 2) {
            estimator->EstimateBlueSite(r, c);
            put(r, c);
            estimator->EstimateGreenInBlueRow(r, c + 1);
            put(r, c + 1);
            estimator->EstimateGreenInRedRow(r + 1, c);
            put(r + 1, c);
            estimator->EstimateRedSite(r + 1, c + 1);
            put(r + 1, c + 1);
        }
    }
}
