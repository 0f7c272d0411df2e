// Synthetic pictures and encoded files for the codec, conversion and intake tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <turbojpeg.h>

#include "processing/ImageCodecs.h"

// A bottom-up B, G, R picture with a gradient, a few hard edges and some noise, so that row
// order, channel order and padding mistakes all show.
inline DecodedPicture MakePicture(int width, int height, unsigned seed = 1)
{
    DecodedPicture p;
    p.Width = width;
    p.Height = height;
    p.Pixels.resize(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 rng(seed);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            BYTE* px = &p.Pixels[(static_cast<std::size_t>(r) * width + c) * 3];
            px[0] = static_cast<BYTE>(c * 255 / (width > 1 ? width - 1 : 1));   // blue across
            px[1] = static_cast<BYTE>(r * 255 / (height > 1 ? height - 1 : 1));  // green up
            px[2] = static_cast<BYTE>(((r / 4 + c / 4) % 2) * 200 + (rng() % 8));  // red checks
        }
    return p;
}

// A JPEG made by libjpeg-turbo directly (not through the program's encoder).
inline std::vector<BYTE> MakeJpeg(const DecodedPicture& p, int quality = 90, int subsampling = TJSAMP_420,
                                  bool grey = false)
{
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<BYTE> src = p.Pixels;
    tjCompress2(h, src.data(), p.Width, 0, p.Height, TJPF_BGR, &out, &size, grey ? TJSAMP_GRAY : subsampling, quality,
                TJFLAG_BOTTOMUP);
    std::vector<BYTE> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return jpeg;
}

// Per-channel largest difference between two pictures of the same size.
inline int MaxDifference(const DecodedPicture& a, const DecodedPicture& b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.Pixels.size() && i < b.Pixels.size(); ++i) {
        int d = std::abs(int(a.Pixels[i]) - int(b.Pixels[i]));
        worst = d > worst ? d : worst;
    }
    return worst;
}

inline DecodedPicture DecodeOrEmpty(const std::vector<BYTE>& bytes)
{
    DecodedPicture p;
    DecodePicture(bytes.data(), bytes.size(), p);
    return p;
}
