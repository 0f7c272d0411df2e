#include "pictures/ImageOrientation.h"

#include <cstring>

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
