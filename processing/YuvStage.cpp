// The YUV half of the chain: colour matrix and UV gain, edge enhancement, Y gamma, display
// channel, and the conversion back to B, G, R.
#include <algorithm>
#include <cassert>
#include <iterator>
#include <memory>
#include <new>

#include "ChainArithmetic.h"
#include "RawUtil.h"

using chain_arithmetic::Clamp255;
using chain_arithmetic::ToByte;

void RawUtil::ProcessYuv()
{
    if (RgbData == nullptr || YPlane == nullptr || UPlane == nullptr || VPlane == nullptr || Yuy2Data == nullptr) {
        assert(!"ProcessYuv without its planes");
        return;
    }
    RgbToYuv422();
    if (Active.YEdgeEnhanceEn)
        EnhanceEdges();
    if (Active.YGammaEnable != 0)
        ApplyYGamma();
    PackYuy2();
    Yuy2ToRgb24(RgbData, static_cast<int>(Width), Yuy2Data, static_cast<int>(Height));
}

void RawUtil::RgbToYuv422()
{
    // The sums are formed in 64 bits: a matrix entry may hold any int the user typed, and
    // three of them times 255 (then times a UV gain) overflow 32 bits. Within 32 bits the
    // results are the same.
    long long m[9];
    std::copy(std::begin(Active.OutputColorMatrix), std::end(Active.OutputColorMatrix), m);
    const bool uvGain = Active.UVGainEn != 0;
    const long long g1 = Active.UVGain1, g2 = Active.UVGain2, g3 = Active.UVGain3, g4 = Active.UVGain4;
    const size_t pairs = static_cast<size_t>(Width) * Height / 2;
    const BYTE* rgb = RgbData;
    for (size_t k = 0; k < pairs; ++k, rgb += 6) {
        long long y[2], u[2], v[2];
        for (int j = 0; j < 2; ++j) {
            const long long b = rgb[3 * j], g = rgb[3 * j + 1], r = rgb[3 * j + 2];
            y[j] = (m[0] * r + m[1] * g + m[2] * b) >> 6;
            u[j] = (m[3] * r + m[4] * g + m[5] * b) >> 6;
            v[j] = (m[6] * r + m[7] * g + m[8] * b) >> 6;
        }
        long long uu, vv;
        if (uvGain) {
            uu = (((g1 * u[0] + g2 * v[0]) >> 6) + ((g1 * u[1] + g2 * v[1]) >> 6)) / 2 + 128;
            vv = (((g3 * u[0] + g4 * v[0]) >> 6) + ((g3 * u[1] + g4 * v[1]) >> 6)) / 2 + 128;
        } else {
            uu = (u[0] + u[1]) / 2 + 128;
            vv = (v[0] + v[1]) / 2 + 128;
        }
        // Y has no lower limit: a negative sum is kept modulo 256, as the device does.
        YPlane[2 * k] = static_cast<BYTE>(std::min(y[0], 255LL));
        YPlane[2 * k + 1] = static_cast<BYTE>(std::min(y[1], 255LL));
        UPlane[k] = static_cast<BYTE>(uu < 0 ? 0 : uu > 255 ? 255 : uu);
        VPlane[k] = static_cast<BYTE>(vv < 0 ? 0 : vv > 255 ? 255 : vv);
    }
}

void RawUtil::EnhanceEdges()
{
    const int w = static_cast<int>(Width);
    const int h = static_cast<int>(Height);
    if (YPlane == nullptr || w < 2 || h < 2)
        return;
    const int pw = w + 2;
    std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[static_cast<size_t>(pw) * (h + 2)]);
    if (!copy) {
        assert(!"EnhanceEdges: padded copy not allocated");
        return;  // the stage is skipped; the rest of the chain runs
    }

    // Border: a mirror that does not repeat the edge (row -1 is row 1, row H is row H - 2).
    auto sourceIndex = [](int i, int n) { return i < 0 ? -i : i >= n ? 2 * n - 2 - i : i; };
    for (int pr = 0; pr < h + 2; ++pr) {
        const BYTE* src = YPlane + static_cast<size_t>(sourceIndex(pr - 1, h)) * w;
        BYTE* dst = copy.get() + static_cast<size_t>(pr) * pw;
        dst[0] = src[1];
        std::copy(src, src + w, dst + 1);
        dst[pw - 1] = src[w - 2];
    }

    const int thd = Active.YEdgeThd;
    const int k = static_cast<BYTE>(Active.YEdgeGain >> 5);
    for (int r = 0; r < h; ++r) {
        const BYTE* above = copy.get() + static_cast<size_t>(r) * pw + 1;
        const BYTE* here = above + pw;
        const BYTE* below = here + pw;
        BYTE* out = YPlane + static_cast<size_t>(r) * w;
        for (int c = 0; c < w; ++c) {
            const int t = here[c];
            const int neighbours = above[c - 1] + above[c] + above[c + 1] + here[c - 1] + here[c + 1] + below[c - 1] +
                                   below[c] + below[c + 1];
            const int L = 8 * t - neighbours;
            int v = t;
            if (L >= thd)
                v = t + (L - thd) * k;
            else if (L <= -thd)
                v = t + (L + thd) * k;
            out[c] = static_cast<BYTE>(Clamp255(v));
        }
    }
}

void RawUtil::ApplyYGamma()
{
    const size_t n = static_cast<size_t>(Width) * Height;
    for (size_t i = 0; i < n; ++i)
        YPlane[i] = YGammaTable[YPlane[i]];
}

void RawUtil::PackYuy2()
{
    // B&W film always shows luma only. A channel outside 0..3 shows all components.
    const int channel = Active.Monochrome ? 1 : Active.YUVDisplayChannel;
    const bool keepU = channel != 1 && channel != 3;
    const bool keepV = channel != 1 && channel != 2;
    const size_t pairs = static_cast<size_t>(Width) * Height / 2;
    BYTE* out = Yuy2Data;
    for (size_t k = 0; k < pairs; ++k, out += 4) {
        out[0] = YPlane[2 * k];
        out[1] = keepU ? UPlane[k] : 128;
        out[2] = YPlane[2 * k + 1];
        out[3] = keepV ? VPlane[k] : 128;
    }
}

void Yuy2ToRgb24(BYTE* destination, int width, const BYTE* source, int height)
{
    if (destination == nullptr || source == nullptr || width <= 0 || height <= 0)
        return;
    // A pixel count that is odd leaves the last pixel without the V byte of a pair.
    const size_t sourceLength = static_cast<size_t>(width) * height * 2;
    for (int row = 0; row < height; ++row) {
        BYTE* out = destination + static_cast<size_t>(height - 1 - row) * width * 3;
        for (int column = 0; column < width; ++column) {
            const size_t k = static_cast<size_t>(row) * width + column;
            const int Y = source[2 * k];
            const int U = source[4 * (k / 2) + 1];
            const int V = 4 * (k / 2) + 3 < sourceLength ? source[4 * (k / 2) + 3] : 128;
            const double y = (Y - 16) * 1.164;
            const int d = U - 128;
            const int e = V - 128;
            out[3 * column] = ToByte(y + 2.017 * d);
            out[3 * column + 1] = ToByte(y - 0.392 * d - 0.813 * e);
            out[3 * column + 2] = ToByte(y + 1.596 * e);
        }
    }
}
