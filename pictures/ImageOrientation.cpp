#include "pictures/ImageOrientation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// n pixels of one turned row, source pixels stepX bytes apart. Pixels move as 4 bytes where the
// fourth is the next source byte and is overwritten by the next pixel, except for the row's last
// pixel and the picture's last byte.
void TurnRow(const BYTE* src, std::ptrdiff_t stepX, const BYTE* last, BYTE* out, int n)
{
    if (n <= 0)
        return;
    for (int x = 0; x + 1 < n; ++x, src += stepX, out += 3) {
        if (src != last)
            std::memcpy(out, src, 4);
        else
            std::memcpy(out, src, 3);
    }
    std::memcpy(out, src, 3);
}

#if defined(__x86_64__) || defined(__i386__)
bool QuarterTurnBlocks()
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

// 12 bytes into four 32-bit lanes, and back.
__attribute__((target("ssse3"))) inline __m128i LoadPixels(const BYTE* p, __m128i spread)
{
    std::uint32_t tail;
    std::memcpy(&tail, p + 8, 4);
    const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                         _mm_cvtsi32_si128(static_cast<int>(tail)));
    return _mm_shuffle_epi8(v, spread);
}

__attribute__((target("ssse3"))) inline void StorePixels(BYTE* p, __m128i v, __m128i pack)
{
    v = _mm_shuffle_epi8(v, pack);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const std::uint32_t tail = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    std::memcpy(p + 8, &tail, 4);
}

// Four turned rows (rowStep apart) of n pixels in blocks of 4 x 4: each block takes 4 pixels
// from each of 4 source rows (one per turned column; the 4 pixels lie stepY = 3 or -3 bytes
// apart), moves them into 32-bit lanes, transposes the lanes and packs each turned row's 4
// pixels back. Loads and stores touch only the 12 bytes of the pixels they move. Returns how
// many pixels of each row it did (a multiple of 4).
__attribute__((target("ssse3"))) int TurnBlocks(const BYTE* src, std::ptrdiff_t stepX, std::ptrdiff_t stepY, BYTE* out,
                                                std::ptrdiff_t rowStep, int n)
{
    // Lane i is the pixel of turned row i: at +3i from the lowest address going up, else 3(3-i).
    const __m128i spread = stepY > 0 ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                                     : _mm_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const std::ptrdiff_t lowest = stepY > 0 ? 0 : 3 * stepY;
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const BYTE* s = src + stepX * x + lowest;
        const __m128i c0 = LoadPixels(s, spread), c1 = LoadPixels(s + stepX, spread);
        const __m128i c2 = LoadPixels(s + 2 * stepX, spread), c3 = LoadPixels(s + 3 * stepX, spread);
        // c_j lane i: turned row i, column x + j. Transposed: r_i lane j.
        const __m128i t0 = _mm_unpacklo_epi32(c0, c1), t1 = _mm_unpacklo_epi32(c2, c3);
        const __m128i t2 = _mm_unpackhi_epi32(c0, c1), t3 = _mm_unpackhi_epi32(c2, c3);
        BYTE* o = out + static_cast<std::ptrdiff_t>(x) * 3;
        StorePixels(o, _mm_unpacklo_epi64(t0, t1), pack);
        StorePixels(o + rowStep, _mm_unpackhi_epi64(t0, t1), pack);
        StorePixels(o + 2 * rowStep, _mm_unpacklo_epi64(t2, t3), pack);
        StorePixels(o + 3 * rowStep, _mm_unpackhi_epi64(t2, t3), pack);
    }
    return x;
}
#else
bool QuarterTurnBlocks()
{
    return false;
}

int TurnBlocks(const BYTE*, std::ptrdiff_t, std::ptrdiff_t, BYTE*, std::ptrdiff_t, int)
{
    return 0;
}
#endif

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
    // A quarter turn, in tiles of 64 x 64 pixels: 64 source rows of 192 bytes per tile.
    const BYTE* last = pixels + static_cast<std::size_t>(width) * height * 3 - 3;
    const bool blocks = QuarterTurnBlocks() && (stepY == 3 || stepY == -3);
    constexpr int Tile = 64;
    for (int ty = y0; ty < y1; ty += Tile) {
        const int yEnd = std::min(y1, ty + Tile);
        for (int tx = 0; tx < nw; tx += Tile) {
            const int xEnd = std::min(nw, tx + Tile);
            int y = ty;
            if (blocks) {
                for (; y + 4 <= yEnd; y += 4) {
                    const BYTE* src = pixels + origin + stepY * y + stepX * tx;
                    BYTE* out = dst + rowStep * (y - y0) + static_cast<std::ptrdiff_t>(tx) * 3;
                    const int x = tx + TurnBlocks(src, stepX, stepY, out, rowStep, xEnd - tx);
                    for (int r = 0; r < 4; ++r)
                        TurnRow(src + stepY * r + stepX * (x - tx), stepX, last, out + rowStep * r + (x - tx) * 3,
                                xEnd - x);
                }
            }
            for (; y < yEnd; ++y)
                TurnRow(pixels + origin + stepY * y + stepX * tx, stepX, last,
                        dst + rowStep * (y - y0) + static_cast<std::ptrdiff_t>(tx) * 3, xEnd - tx);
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
