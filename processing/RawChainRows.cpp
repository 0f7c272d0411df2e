// The portable row kernels: the reference stages' arithmetic over one row or row pair.
#include "RawChainRows.h"

#include "ChainArithmetic.h"

namespace {

using chain_arithmetic::Clamp255;
using chain_arithmetic::ToByte;

void FrontEndRow(const BYTE* src, BYTE* dst, int w, const BYTE* even, const BYTE* odd)
{
    int c = 0;
    for (; c + 1 < w; c += 2) {
        dst[c] = even[src[c]];
        dst[c + 1] = odd[src[c + 1]];
    }
    // With an odd width one column is left over; its index is even, so it takes the even table.
    if (c < w)
        dst[c] = even[src[c]];
}

// This and the row functions below it run the matching range function over columns 0 to w, so the
// full-row kernels and the row ends of the vector kernels share one piece of arithmetic.
void DemosaicPairRow(const BYTE* const rows[6], int w, BYTE* const top[3], BYTE* const bottom[3])
{
    DemosaicPairRange(rows, 0, w, top, bottom);
}

void InterleaveRow(const BYTE* const bgr[3], int w, BYTE* out)
{
    InterleaveRange(bgr, 0, w, out);
}

void RgbToYuvRow(const BYTE* const bgr[3], int w, const YuvRowParameters& p, BYTE* y, BYTE* u, BYTE* v)
{
    RgbToYuvRange(bgr, 0, w, p, y, u, v);
}

void EdgesRow(const BYTE* above, const BYTE* here, const BYTE* below, int w, int thd, int k, BYTE* out)
{
    EdgesRange(above, here, below, 0, w, thd, k, out);
}

void YuvToBgrRow(const BYTE* y, const BYTE* u, const BYTE* v, int w, BYTE* out)
{
    YuvToBgrRange(y, u, v, 0, w, out);
}

void SplitYuy2Row(const BYTE* src, int w, BYTE* y, BYTE* u, BYTE* v)
{
    SplitYuy2Range(src, 0, w, y, u, v);
}

}  // namespace

// Window sums of the four estimators (see RAW8ToRGB24); S(dy, dx) relative to the pixel.
void DemosaicPairRange(const BYTE* const rows[6], int begin, int end, BYTE* const top[3], BYTE* const bottom[3])
{
    // The first pass is the blue row centred on rows[2], the second the red row centred on
    // rows[3]; moving the window down by one row is all that differs, and rows[5] is read only in
    // the second.
    for (int half = 0; half < 2; ++half) {
        const BYTE* const* win = rows + half;  // rows -2..+2 around the output row
        BYTE* const* out = half ? bottom : top;
        // c is the absolute column, since its parity picks the colour site below; a range may
        // therefore begin at any column, and reads go from c - 2 to c + 2.
        for (int c = begin; c < end; ++c) {
            auto S = [&](int dy, int dx) { return static_cast<int>(win[2 + dy][c + dx]); };
            const int own = 36 * S(0, 0) + 6 * (S(-2, 0) + S(2, 0) + S(0, -2) + S(0, 2)) +
                            (S(-2, -2) + S(-2, 2) + S(2, -2) + S(2, 2));
            const int greenAtColour = 14 * (S(-1, 0) + S(1, 0) + S(0, -1) + S(0, 1)) +
                                      (S(-2, -1) + S(-2, 1) + S(-1, -2) + S(-1, 2) + S(1, -2) + S(1, 2) +
                                       S(2, -1) + S(2, 1));
            const int greenAtGreen = 24 * S(0, 0) + 8 * (S(-1, -1) + S(-1, 1) + S(1, -1) + S(1, 1)) +
                                     2 * (S(-2, 0) + S(2, 0) + S(0, -2) + S(0, 2));
            const int horizontal = 24 * (S(0, -1) + S(0, 1)) + 4 * (S(-2, -1) + S(-2, 1) + S(2, -1) + S(2, 1));
            const int vertical = 24 * (S(-1, 0) + S(1, 0)) + 4 * (S(-1, -2) + S(-1, 2) + S(1, -2) + S(1, 2));
            const int diagonal = S(-1, -1) + S(-1, 1) + S(1, -1) + S(1, 1);
            int b, g, r;
            const bool evenColumn = (c & 1) == 0;
            if (half == 0 && evenColumn) {  // blue site
                // The four diagonals have weight 16 each here: a sum of 1020 gives 16320 >> 6 =
                // 255, the same as 1020 >> 2 at the red site.
                b = own >> 6, g = greenAtColour >> 6, r = (diagonal * 16) >> 6;
            } else if (half == 0) {  // green in a blue row
                b = horizontal >> 6, g = greenAtGreen >> 6, r = vertical >> 6;
            } else if (evenColumn) {  // green in a red row
                b = vertical >> 6, g = greenAtGreen >> 6, r = horizontal >> 6;
            } else {  // red site
                b = diagonal >> 2, g = greenAtColour >> 6, r = own >> 6;
            }
            // Weights add up to 64, so no estimate exceeds 255.
            out[0][c] = static_cast<BYTE>(b);
            out[1][c] = static_cast<BYTE>(g);
            out[2][c] = static_cast<BYTE>(r);
        }
    }
}

void InterleaveRange(const BYTE* const bgr[3], int begin, int end, BYTE* out)
{
    for (int c = begin; c < end; ++c) {
        out[3 * c] = bgr[0][c];
        out[3 * c + 1] = bgr[1][c];
        out[3 * c + 2] = bgr[2][c];
    }
}

void RgbToYuvRange(const BYTE* const bgr[3], int begin, int end, const YuvRowParameters& p, BYTE* y, BYTE* u, BYTE* v)
{
    const int* m = p.M;
    // Two pixels share one U and one V sample, stored at c / 2, so begin must be even to keep the
    // pairs aligned. A single last column gets no output.
    for (int c = begin; c + 1 < end; c += 2) {
        int yy[2], uu[2], vv[2];
        for (int j = 0; j < 2; ++j) {
            const int b = bgr[0][c + j], g = bgr[1][c + j], r = bgr[2][c + j];
            // The shift rounds negative sums down, while the / 2 in the averages below rounds
            // towards zero: uu of -3 and -2 average to -2 and store 126, where a shift would give
            // 125. Swapping one for the other changes output bytes.
            yy[j] = (m[0] * r + m[1] * g + m[2] * b) >> 6;
            uu[j] = (m[3] * r + m[4] * g + m[5] * b) >> 6;
            vv[j] = (m[6] * r + m[7] * g + m[8] * b) >> 6;
        }
        int uo, vo;
        if (p.UvGain) {
            // The gain is applied and shifted per pixel before averaging. With G1 = 32, G2 = 0 and
            // uu of 1 and 3, the terms are 0 and 1 and the result is 128; averaging first would
            // give 129.
            uo = (((p.G1 * uu[0] + p.G2 * vv[0]) >> 6) + ((p.G1 * uu[1] + p.G2 * vv[1]) >> 6)) / 2 + 128;
            vo = (((p.G3 * uu[0] + p.G4 * vv[0]) >> 6) + ((p.G3 * uu[1] + p.G4 * vv[1]) >> 6)) / 2 + 128;
        } else {
            uo = (uu[0] + uu[1]) / 2 + 128;
            vo = (vv[0] + vv[1]) / 2 + 128;
        }
        y[c] = static_cast<BYTE>(yy[0] < 255 ? yy[0] : 255);
        y[c + 1] = static_cast<BYTE>(yy[1] < 255 ? yy[1] : 255);
        u[c / 2] = static_cast<BYTE>(Clamp255(uo));
        v[c / 2] = static_cast<BYTE>(Clamp255(vo));
    }
}

void EdgesRange(const BYTE* above, const BYTE* here, const BYTE* below, int begin, int end, int thd, int k, BYTE* out)
{
    for (int c = begin; c < end; ++c) {
        const int t = here[c];
        // Eight times the centre less its eight neighbours, so a flat area gives 0. Columns begin
        // - 1 and end are read too, which is why the caller must fill one sample beyond each end
        // of all three rows.
        const int L = 8 * t - (above[c - 1] + above[c] + above[c + 1] + here[c - 1] + here[c + 1] + below[c - 1] +
                               below[c] + below[c + 1]);
        int v = t;
        // Only the part of L beyond the threshold is amplified, so the change starts from zero
        // there. With t = 100, all neighbours 98, thd = 10 and k = 2, L is 16 and v is 112; with
        // neighbours of 102, L is -16 and v is 88.
        if (L >= thd)
            v = t + (L - thd) * k;
        else if (L <= -thd)
            v = t + (L + thd) * k;
        out[c] = static_cast<BYTE>(Clamp255(v));
    }
}

void YuvToBgrRange(const BYTE* y, const BYTE* u, const BYTE* v, int begin, int end, BYTE* out)
{
    for (int c = begin; c < end; ++c) {
        // Luma 16 is black: with U and V at 128, d and e are 0 and all three channels come from yy
        // = 0.
        const double yy = (y[c] - 16) * 1.164;
        const int d = u[c / 2] - 128;
        const int e = v[c / 2] - 128;
        out[3 * c] = ToByte(yy + 2.017 * d);
        out[3 * c + 1] = ToByte(yy - 0.392 * d - 0.813 * e);
        out[3 * c + 2] = ToByte(yy + 1.596 * e);
    }
}

void SplitYuy2Range(const BYTE* src, int begin, int end, BYTE* y, BYTE* u, BYTE* v)
{
    // Two pixels take four source bytes, so the pair at column c starts at byte 2 * c: c = 2 reads
    // bytes 4 to 7. As in the colour conversion, begin must be even.
    for (int c = begin; c + 1 < end; c += 2) {
        y[c] = src[2 * c];
        u[c / 2] = src[2 * c + 1];
        y[c + 1] = src[2 * c + 2];
        v[c / 2] = src[2 * c + 3];
    }
}

const RawChainRowKernels& PortableRowKernels()
{
    static const RawChainRowKernels kernels = {FrontEndRow, DemosaicPairRow, InterleaveRow, RgbToYuvRow,
                                               EdgesRow,    YuvToBgrRow,     SplitYuy2Row,
                                               "portable"};
    return kernels;
}

const std::vector<const RawChainRowKernels*>& RowKernelSets()
{
    // Built once, on the first call, even if several threads arrive together. The portable set
    // goes in first, so the list is not empty and BestRowKernels can take its last entry; sets
    // appended later must keep the slowest-to-fastest order for that choice to hold.
    static const std::vector<const RawChainRowKernels*> sets = [] {
        std::vector<const RawChainRowKernels*> all{&PortableRowKernels()};
        AddVectorRowKernels(all);
        return all;
    }();
    return sets;
}
