#include "pictures/ImageOrientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

int ComposeOrientation(int step, int stored)
{
    int turns = stored & 3;
    bool flipped = (stored & 4) != 0;
    const int stepTurns = step & 3;
    const bool stepFlip = (step & 4) != 0;
    // A quarter turn after a flip is a quarter turn the other way before it.
    turns = flipped ? turns - stepTurns : turns + stepTurns;
    flipped = flipped != stepFlip;
    return (turns & 3) | (flipped ? 4 : 0);
}

std::vector<BYTE> RotateFlipPicture(const BYTE* pixels, int& width, int& height, int code)
{
    const int w = width, h = height;
    const int turns = code & 3;
    const bool flip = (code & 4) != 0;
    const int nw = (turns & 1) ? h : w;
    const int nh = (turns & 1) ? w : h;
    std::vector<BYTE> out(static_cast<size_t>(nw) * nh * 3);
    // Coordinates as seen: x to the right, y downwards from the top row. For each pixel of the
    // result, undo the flip, then undo the clockwise quarter turns one by one.
    for (int y = 0; y < nh; ++y) {
        for (int x = 0; x < nw; ++x) {
            int sx = flip ? nw - 1 - x : x;
            int sy = y;
            int cw = nw, ch = nh;  // size of the picture at the current step back
            for (int t = 0; t < turns; ++t) {
                // A clockwise turn took (px, py) of a picture as high as cw is now wide to
                // (cw - 1 - py, px).
                const int px = sy, py = cw - 1 - sx;
                sx = px;
                sy = py;
                std::swap(cw, ch);
            }
            const BYTE* src = pixels + (static_cast<size_t>(h - 1 - sy) * w + sx) * 3;
            BYTE* dst = out.data() + (static_cast<size_t>(nh - 1 - y) * nw + x) * 3;
            std::memcpy(dst, src, 3);
        }
    }
    width = nw;
    height = nh;
    return out;
}

void TurnedSize(int width, int height, int code, int& turnedWidth, int& turnedHeight)
{
    const bool quarter = (code & 1) != 0;
    turnedWidth = quarter ? height : width;
    turnedHeight = quarter ? width : height;
}

namespace {

// Byte offset in the source of the pixel that lands at (x, y) as seen in the turned picture:
// the same steps back as RotateFlipPicture takes.
std::ptrdiff_t SourceOffset(int w, int h, int code, int x, int y)
{
    int nw, nh;
    TurnedSize(w, h, code, nw, nh);
    int sx = (code & 4) ? nw - 1 - x : x;
    int sy = y;
    int cw = nw, ch = nh;
    for (int t = 0; t < (code & 3); ++t) {
        const int px = sy, py = cw - 1 - sx;
        sx = px;
        sy = py;
        std::swap(cw, ch);
    }
    return (static_cast<std::ptrdiff_t>(h - 1 - sy) * w + sx) * 3;
}

}  // namespace

void RotateFlipInto(const BYTE* pixels, int width, int height, int code, BYTE* out)
{
    int nw, nh;
    TurnedSize(width, height, code, nw, nh);
    if (nw <= 0 || nh <= 0)
        return;
    // Every code maps the turned picture's (x, y) to a source offset that is affine in x and y.
    const std::ptrdiff_t origin = SourceOffset(width, height, code, 0, 0);
    const std::ptrdiff_t stepX = nw > 1 ? SourceOffset(width, height, code, 1, 0) - origin : 0;
    const std::ptrdiff_t stepY = nh > 1 ? SourceOffset(width, height, code, 0, 1) - origin : 0;
    const std::size_t outRow = static_cast<std::size_t>(nw) * 3;
    // Tiles of 64 x 64 pixels: a quarter turn reads 64 source rows of 192 bytes per tile.
    constexpr int Tile = 64;
    for (int ty = 0; ty < nh; ty += Tile) {
        const int yEnd = std::min(nh, ty + Tile);
        for (int tx = 0; tx < nw; tx += Tile) {
            const int xEnd = std::min(nw, tx + Tile);
            for (int y = ty; y < yEnd; ++y) {
                const BYTE* src = pixels + origin + stepY * y + stepX * tx;
                BYTE* dst = out + static_cast<std::size_t>(nh - 1 - y) * outRow + static_cast<std::size_t>(tx) * 3;
                for (int x = tx; x < xEnd; ++x, src += stepX, dst += 3) {
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                }
            }
        }
    }
}

void MirrorRowsInPlace(BYTE* pixels, int width, int height)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (int r = 0; r < height; ++r) {
        BYTE* left = pixels + rowBytes * r;
        BYTE* right = left + rowBytes - 3;
        for (; left < right; left += 3, right -= 3)
            for (int c = 0; c < 3; ++c)
                std::swap(left[c], right[c]);
    }
}
