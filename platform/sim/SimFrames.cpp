/*
 * Computes the pictures of a simulated camera from an RGB scene. SensorRgb, which turns a scene
 * colour into what the sensor sees through the film, is the common start of two paths. One yields
 * the raw mosaic, to which noise can be added and which can be split into two half frames; the
 * other develops the picture to YUV with the SimIsp settings, ready to be packed as YUY2 or turned
 * back into RGB, the form EncodeJpeg takes. No state is kept between calls.
 */
#include "SimFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <turbojpeg.h>

namespace {

constexpr int kRgbLevels[24] = {0, 4, 8, 16, 24, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 184, 192, 200, 208,
                                216, 224, 232, 240, 256};
constexpr int kYLevels[18] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 208, 224, 232, 240, 248, 256};

// Transmission of the colour negative's orange base, in 1/256.
constexpr int kNegativeBase[3] = {256, 218, 179};

int Clamp255(int v) { return std::clamp(v, 0, 255); }

// A curve through its control points, linear between them.
template <size_t N>
int Interpolate(const BYTE (&curve)[N], const int (&levels)[N], int v)
{
    // Levels must rise, and `v` must not lie below the first. With levels 8 and 16 and curve
    // values 10 and 20, v = 12 gives 10 + 10 * 4 / 8 = 15. The tables end at 256, so even 255
    // falls inside the last span.
    for (size_t k = 0; k + 1 < N; ++k) {
        if (v < levels[k + 1]) {
            const int span = levels[k + 1] - levels[k];
            return curve[k] + (static_cast<int>(curve[k + 1]) - curve[k]) * (v - levels[k]) / span;
        }
    }
    return curve[N - 1];
}

struct Tables {
    BYTE channel[3][256];  // offset, gain and RGB curve per channel
    BYTE y[256];           // Y curve
};

Tables BuildTables(const SimIsp& isp)
{
    Tables t{};
    for (int c = 0; c < 3; ++c) {
        // An offset of 64 and a gain of 128 leave values as they are. Gain runs from 128/256 to
        // 383/256, a half to about one and a half: offset 74 with gain 128 turns 100 into 110 *
        // 256 >> 8 = 110.
        const int offset = std::clamp(isp.Offset[c] - 64, -128, 127);
        const int gain = std::clamp(isp.Gain[c], 0, 255) + 128;
        for (int v = 0; v < 256; ++v) {
            int b = Clamp255((Clamp255(v + offset) * gain) >> 8);
            if (isp.RgbGammaEnable)
                b = Clamp255(Interpolate(isp.RgbCurve, kRgbLevels, b));
            t.channel[c][v] = static_cast<BYTE>(b);
        }
    }
    for (int v = 0; v < 256; ++v)
        t.y[v] = static_cast<BYTE>(isp.YGammaEnable ? Clamp255(Interpolate(isp.YCurve, kYLevels, v)) : v);
    return t;
}

}  // namespace

void SensorRgb(SimMedia media, const BYTE* scene, BYTE* sensor)
{
    switch (media) {
    case SimMedia::NegativeFilm:
        // Inverts the scene and tints it with the base; 128 rounds the division. White gives 0, 0,
        // 0 and black gives 255, 217, 178, the orange of unexposed film.
        for (int c = 0; c < 3; ++c)
            sensor[c] = static_cast<BYTE>(((255 - scene[c]) * kNegativeBase[c] + 128) >> 8);
        break;
    case SimMedia::BwFilm: {
        // The weights add up to 256, so white reaches exactly 255 before the inversion and gives
        // 0.
        const BYTE v = static_cast<BYTE>(255 - ((77 * scene[0] + 150 * scene[1] + 29 * scene[2]) >> 8));
        sensor[0] = sensor[1] = sensor[2] = v;
        break;
    }
    default:
        std::memcpy(sensor, scene, 3);
        break;
    }
}

std::vector<BYTE> BuildMosaic(const RgbImage& scene, SimMedia media)
{
    std::vector<BYTE> mosaic(static_cast<size_t>(scene.Width) * scene.Height);
    for (int y = 0; y < scene.Height; ++y) {
        BYTE* row = &mosaic[static_cast<size_t>(y) * scene.Width];
        for (int x = 0; x < scene.Width; ++x) {
            // All three channels are computed though one is kept, because black-and-white film
            // mixes them.
            BYTE rgb[3];
            SensorRgb(media, scene.At(x, y), rgb);
            // Even rows: blue, green; odd rows: green, red.
            const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 2 : 1) : ((x & 1) == 0 ? 1 : 0);
            row[x] = rgb[channel];
        }
    }
    return mosaic;
}

void AddSensorNoise(std::vector<BYTE>& mosaic, int sigma, unsigned seed, unsigned still)
{
    // Seeded from both numbers, so the same pair repeats its noise while another `still` gets a
    // different pattern. `sigma` must be above zero, as std::normal_distribution requires.
    std::seed_seq sequence{seed, still};
    std::mt19937 generator(sequence);
    std::normal_distribution<double> noise(0.0, sigma);
    for (BYTE& v : mosaic)
        v = static_cast<BYTE>(std::clamp(static_cast<int>(std::lround(v + noise(generator))), 0, 255));
}

void SplitHalfFrames(const std::vector<BYTE>& mosaic, int width, int height, std::vector<BYTE>& first,
                     std::vector<BYTE>& second)
{
    // The second half is stored from the bottom row upwards. With 4 rows, `first` holds rows 0 and
    // 1 and `second` rows 3 and 2; with 5, `second` holds rows 4 and 3, and the middle row is in
    // neither.
    const int half = height / 2;
    const size_t rowBytes = static_cast<size_t>(width);
    first.assign(mosaic.begin(), mosaic.begin() + static_cast<std::ptrdiff_t>(rowBytes * half));
    second.resize(rowBytes * half);
    for (int r = 0; r < half; ++r)
        std::memcpy(&second[rowBytes * r], &mosaic[rowBytes * (height - 1 - r)], rowBytes);
}

YuvImage DevelopLikeDevice(const RgbImage& scene, SimMedia media, const SimIsp& isp)
{
    const Tables t = BuildTables(isp);
    YuvImage out;
    out.Width = scene.Width;
    out.Height = scene.Height;
    const size_t n = static_cast<size_t>(scene.Width) * scene.Height;
    out.Y.resize(n);
    out.U.resize(n);
    out.V.resize(n);
    const int* m = isp.Matrix;
    for (size_t i = 0; i < n; ++i) {
        BYTE sensor[3];
        SensorRgb(media, &scene.Pixels[i * 3], sensor);
        const int r = t.channel[0][sensor[0]];
        const int g = t.channel[1][sensor[1]];
        const int b = t.channel[2][sensor[2]];
        // Matrix entries are in 1/64, so 64 means 1. The clamp is needed here because `y` indexes
        // a table of 256 entries.
        const int y = Clamp255((m[0] * r + m[1] * g + m[2] * b) >> 6);
        // Left signed and unclamped, since the UV gain still mixes the two before the centre of
        // 128 is added. With UVGain 64, 0 a `u` of -20 is stored as 108.
        const int u = (m[3] * r + m[4] * g + m[5] * b) >> 6;
        const int v = (m[6] * r + m[7] * g + m[8] * b) >> 6;
        // Brightness comes after the Y curve, so it shifts the result evenly instead of moving
        // along the curve.
        out.Y[i] = static_cast<BYTE>(Clamp255(t.y[y] + isp.Brightness));
        out.U[i] = static_cast<BYTE>(Clamp255(128 + ((isp.UVGain[0] * u + isp.UVGain[1] * v) >> 6)));
        out.V[i] = static_cast<BYTE>(Clamp255(128 + ((isp.UVGain[2] * u + isp.UVGain[3] * v) >> 6)));
    }
    return out;
}

RgbImage YuvToRgb(const YuvImage& yuv)
{
    RgbImage out;
    out.Width = yuv.Width;
    out.Height = yuv.Height;
    out.Pixels.resize(yuv.Y.size() * 3);
    auto limit = [](double v) { return static_cast<BYTE>(v > 255.0 ? 255 : v < 0.0 ? 0 : static_cast<int>(v)); };
    for (size_t i = 0; i < yuv.Y.size(); ++i) {
        // Luma is taken as video range: with U and V at 128, 16 gives black and 235 gives 219 *
        // 1.164 = 254.9, cut to 254.
        const double y = (yuv.Y[i] - 16) * 1.164;
        const double d = yuv.U[i] - 128;
        const double e = yuv.V[i] - 128;
        out.Pixels[i * 3 + 0] = limit(y + 1.596 * e);
        out.Pixels[i * 3 + 1] = limit(y - 0.392 * d - 0.813 * e);
        out.Pixels[i * 3 + 2] = limit(y + 2.017 * d);
    }
    return out;
}

std::vector<BYTE> PackYuy2(const YuvImage& yuv)
{
    std::vector<BYTE> out(yuv.Y.size() * 2);
    // Two neighbouring pixels share one U and one V, averaged with halves rounded up: 100 and 101
    // give 101. Pairs run through the picture without regard to rows, so the width must be even or
    // a pair would span two rows.
    for (size_t k = 0; k + 1 < yuv.Y.size(); k += 2) {
        out[k * 2 + 0] = yuv.Y[k];
        out[k * 2 + 1] = static_cast<BYTE>((yuv.U[k] + yuv.U[k + 1] + 1) / 2);
        out[k * 2 + 2] = yuv.Y[k + 1];
        out[k * 2 + 3] = static_cast<BYTE>((yuv.V[k] + yuv.V[k + 1] + 1) / 2);
    }
    return out;
}

bool EncodeJpeg(const RgbImage& image, int quality, std::vector<BYTE>& out)
{
    if (image.Width <= 0 || image.Height <= 0)
        return false;
    tjhandle handle = tjInitCompress();
    if (handle == nullptr)
        return false;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows packed without padding. With `jpeg` null the library allocates the
    // buffer itself, so it has to go back through tjFree; `out` is written only on success.
    const int rc = tjCompress2(handle, image.Pixels.data(), image.Width, 0, image.Height, TJPF_RGB, &jpeg, &size,
                               TJSAMP_420, quality, TJFLAG_FASTDCT);
    if (rc == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return rc == 0;
}
