// Small helpers for driving RawUtil stages on hand-made mosaics.
#pragma once

#include <vector>

#include "processing/RawUtil.h"

// Points a RawUtil at caller-owned buffers for a W x H picture and detaches them afterwards,
// so tests can run single stages on tiny mosaics.
class RawBuffers {
public:
    RawBuffers(RawUtil& util, int w, int h, std::vector<BYTE> mosaic)
        : Util(util), Raw(std::move(mosaic)), Rgb(size_t(w) * h * 3, 0xAA), Y(size_t(w) * h, 0xAA),
          U(size_t(w) * h / 2, 0xAA), V(size_t(w) * h / 2, 0xAA), Yuy2(size_t(w) * h * 2, 0xAA)
    {
        Raw.resize(size_t(w) * h);
        Util.Width = w;
        Util.Height = h;
        Util.RawData = Raw.data();
        Util.RgbData = Rgb.data();
        Util.YPlane = Y.data();
        Util.UPlane = U.data();
        Util.VPlane = V.data();
        Util.Yuy2Data = Yuy2.data();
    }
    ~RawBuffers()
    {
        Util.RawData = Util.RgbData = Util.YPlane = Util.UPlane = Util.VPlane = Util.Yuy2Data = nullptr;
        Util.Width = Util.Height = 0;
    }
    // B, G, R of pixel (row, column) in buffer order.
    const BYTE* Pixel(int row, int column) const { return &Rgb[(size_t(row) * Util.Width + column) * 3]; }

    RawUtil& Util;
    std::vector<BYTE> Raw, Rgb, Y, U, V, Yuy2;
};

// The neutral front end: unity gains, no offsets, no table, no inversion.
inline void NeutralFrontEnd(RawProcessSettings& s)
{
    s.RGain = s.GGain = s.BGain = 128;
    s.ROffset = s.GOffset = s.BOffset = 64;
    s.RgbGammaEnable = 0;
    s.ReverseGamma = 0;
    s.NegativeImplementationType = 0;
}
