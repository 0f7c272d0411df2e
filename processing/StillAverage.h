// Averaging stills of one frame: the mosaics of N stills taken without moving anything are
// summed, the chain develops their average (rounded to its 8 bits), and a DNG keeps the sum
// itself as a 16-bit mosaic whose white level is N x 255, so nothing of the averaging is lost.
// Noise that differs from still to still falls by the square root of N.
//
// Threads: one object per averaged picture, used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

// The numbers of stills a picture can average.
constexpr int AverageChoices[] = {1, 2, 4, 8};
bool IsAverageChoice(int n);

class CMosaicSum {
public:
    // Adds one still's mosaic of width x height bytes. FALSE, nothing added, when its size is
    // not the first one's, for more than 257 stills (a 16-bit sum would overflow) or when
    // memory runs out.
    BOOL Add(const BYTE* mosaic, int width, int height);
    int Count() const { return count; }
    int Width() const { return width; }
    int Height() const { return height; }
    // The sum of every still, width x height words, rows from the top.
    const std::vector<std::uint16_t>& Sum() const { return sum; }
    // The white level of the sum: Count() x 255.
    unsigned WhiteLevel() const { return static_cast<unsigned>(count) * 255; }
    // The average rounded to the nearest level (halves up), width x height bytes: for one still
    // the still itself.
    std::vector<BYTE> Average() const;

private:
    std::vector<std::uint16_t> sum;
    int width = 0, height = 0, count = 0;
};
