#include "pictures/ImageOrientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

namespace {

// The turned picture's rows y0 .. y1 - 1 as seen; row y goes to dst + (y - y0) * rowStep (which
// may be negative, for a bottom-up target).
// out pixel x = src pixel -x for x < n: a row read from its last pixel back.
void MirrorRowPortable(const BYTE* src, BYTE* out, int n)
{
    for (int x = 0; x < n; ++x, src -= 3, out += 3) {
        out[0] = src[0];
        out[1] = src[1];
        out[2] = src[2];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels per step: 16 bytes loaded from the lowest of them, turned by one byte shuffle; the
// sixteenth byte stored is overwritten by the next step. Loads and stores stay inside the row.
__attribute__((target("ssse3"))) void MirrorRowSsse3(const BYTE* src, BYTE* out, int n)
{
    const __m128i reverse = _mm_setr_epi8(12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, 15);
    int x = 0;
    if (n > 0) {  // the first pixel's load would reach one byte past the row
        MirrorRowPortable(src, out, 1);
        x = 1;
    }
    for (; x + 6 <= n; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src - 3 * (x + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, reverse));
    }
    MirrorRowPortable(src - 3 * x, out + 3 * x, n - x);
}
#endif

void MirrorRow(const BYTE* src, BYTE* out, int n)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        return MirrorRowSsse3(src, out, n);
#endif
    MirrorRowPortable(src, out, n);
}

// The turned picture's rows y0 .. y1 - 1 as seen; row y goes to dst + (y - y0) * rowStep (which
// may be negative, for a bottom-up target).
void CopyTurnedRows(const BYTE* pixels, int width, int height, int code, int y0, int y1, BYTE* dst,
                    std::ptrdiff_t rowStep)
{
    int nw, nh;
    TurnedSize(width, height, code, nw, nh);
    if (nw <= 0 || nh <= 0 || y0 >= y1)
        return;
    // Every code maps the turned picture's (x, y) to a source offset that is affine in x and y.
    const std::ptrdiff_t origin = SourceOffset(width, height, code, 0, 0);
    const std::ptrdiff_t stepX = nw > 1 ? SourceOffset(width, height, code, 1, 0) - origin : 0;
    const std::ptrdiff_t stepY = nh > 1 ? SourceOffset(width, height, code, 0, 1) - origin : 0;
    if (stepX == 3 || stepX == -3) {  // the rows stay rows: copied or read backwards whole
        for (int y = y0; y < y1; ++y) {
            const BYTE* src = pixels + origin + stepY * y;
            BYTE* out = dst + rowStep * (y - y0);
            if (stepX == 3)
                std::memcpy(out, src, static_cast<std::size_t>(nw) * 3);
            else
                MirrorRow(src, out, nw);
        }
        return;
    }
    // A quarter turn, in tiles of 64 x 64 pixels: 64 source rows of 192 bytes per tile. Pixels
    // move as 4 bytes where the fourth is the next source byte and is overwritten by the next
    // pixel, except at a tile row's end and the picture's last byte.
    const BYTE* last = pixels + static_cast<std::size_t>(width) * height * 3 - 3;
    constexpr int Tile = 64;
    for (int ty = y0; ty < y1; ty += Tile) {
        const int yEnd = std::min(y1, ty + Tile);
        for (int tx = 0; tx < nw; tx += Tile) {
            const int xEnd = std::min(nw, tx + Tile);
            for (int y = ty; y < yEnd; ++y) {
                const BYTE* src = pixels + origin + stepY * y + stepX * tx;
                BYTE* out = dst + rowStep * (y - y0) + static_cast<std::ptrdiff_t>(tx) * 3;
                int x = tx;
                for (; x + 1 < xEnd; ++x, src += stepX, out += 3) {
                    if (src != last)
                        std::memcpy(out, src, 4);
                    else
                        std::memcpy(out, src, 3);
                }
                std::memcpy(out, src, 3);
            }
        }
    }
}

}  // namespace

void RotateFlipSeenRows(const BYTE* pixels, int width, int height, int code, int firstRow, int rowCount, BYTE* out)
{
    int nw, nh;
    TurnedSize(width, height, code, nw, nh);
    const int y0 = std::max(0, firstRow), y1 = std::min(nh, firstRow + rowCount);
    CopyTurnedRows(pixels, width, height, code, y0, y1, out + static_cast<std::ptrdiff_t>(y0 - firstRow) * nw * 3,
                   static_cast<std::ptrdiff_t>(nw) * 3);
}
