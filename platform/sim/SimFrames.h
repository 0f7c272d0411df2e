// How the simulated scanner turns its scene into frames: the sensor's view through the medium,
// the raw mosaic and its half frames, the device's own development into YUV for the preview and
// the decoded still mode, and the MJPG encoding. Pure functions, no device state.
#pragma once

#include <vector>

#include "SimScene.h"

// The sensor's R, G, B through the medium for one positive scene pixel. A colour negative is
// inverted and seen through its orange base (red passes fully, green 85 %, blue 70 %); a B&W
// negative is inverted and neutral; slides and prints are seen as they are.
void SensorRgb(SimMedia media, const BYTE* scene, BYTE* sensor);

// The sensor's 8-bit Bayer mosaic of the scene, width x height bytes, rows top to bottom; the
// 2 x 2 cells are blue, green / green, red.
std::vector<BYTE> BuildMosaic(const RgbImage& scene, SimMedia media);

// Adds the sensor's noise to a mosaic: normally distributed with the standard deviation
// `sigma` in mosaic levels, rounded and held within 0..255, from a generator seeded with
// `seed` and `still` (the same pair gives the same noise).
void AddSensorNoise(std::vector<BYTE>& mosaic, int sigma, unsigned seed, unsigned still);

// The two half frames of the two-frame raw mode: the first holds the mosaic's upper rows in
// order, the second its lower rows in reverse order (the mosaic's last row first). Each is
// width x height / 2 bytes.
void SplitHalfFrames(const std::vector<BYTE>& mosaic, int width, int height, std::vector<BYTE>& first,
                     std::vector<BYTE>& second);

// The device's image processor, as its registers set it.
struct SimIsp {
    int Gain[3] = {128, 128, 128};   // R, G, B; factor (g + 128) / 256
    int Offset[3] = {64, 64, 64};    // R, G, B; bias 64
    bool RgbGammaEnable = false;
    BYTE RgbCurve[24] = {};          // at 0, 4, 8, 16, ..., 240, 256
    bool YGammaEnable = false;
    BYTE YCurve[18] = {};            // at 0, 8, 16, 24, 32, 48, ..., 248, 256
    int Matrix[9] = {19, 38, 7, -9, -19, 28, 28, -24, -4};  // rows Y, U, V; columns R, G, B; 1/64
    int UVGain[4] = {64, 0, 0, 64};  // 1/64
    int Brightness = 0;              // added to Y
};

struct YuvImage {
    int Width = 0;
    int Height = 0;
    std::vector<BYTE> Y, U, V;  // one sample per pixel each
};

// The device's development of the scene as its sensor sees it through the medium.
YuvImage DevelopLikeDevice(const RgbImage& scene, SimMedia media, const SimIsp& isp);

// YUV to R, G, B with the studio-range conversion of decoded video.
RgbImage YuvToRgb(const YuvImage& yuv);

// Packed YUY2 (Y0 U Y1 V per pixel pair, chroma of the pair averaged), width x height x 2 bytes.
std::vector<BYTE> PackYuy2(const YuvImage& yuv);

// A baseline JPEG of the picture; false when the encoder fails.
bool EncodeJpeg(const RgbImage& image, int quality, std::vector<BYTE>& out);
