// The row kernels in AVX2 and AVX-512, chosen at run time by what the processor has. 16-bit lanes hold
// every intermediate of the demosaicing and edge sums (weights add up to 64 over bytes), the
// colour matrix runs in 32-bit lanes (16-bit where its sums fit), and the conversion back to
// B, G, R repeats the reference's double-precision operations lane by lane (no contraction)
// or, with AVX-512, works in exact single-precision integers and leaves the few undecided
// pixels to the reference's operations; so every kernel gives the portable kernel's bytes.
// Row ends go through the portable range forms or masked stores.
#include "RawChainRows.h"

#include <cstdint>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

// Vector arguments of the lambdas below stay inside this file; some intrinsics start from an
// undefined vector on purpose.
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Everything below, lambdas included, is compiled for AVX2; it runs only after the processor
// was asked (Avx2RowKernels). Nothing here is inline outside this file.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define VISTREL_AVX2

namespace {

// ---- demosaicing ------------------------------------------------------------------------

// Column sums around one output row at the six column positions -2..3 relative to an even
// pixel 2i, for 16 pixel pairs: V0 the row itself, V1 the rows one above and below, V2 two.
struct ColumnSums {
    __m256i V0[6], V1[6], V2[6];
};

VISTREL_AVX2 inline void Split(const BYTE* p, __m256i& even, __m256i& odd)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    even = _mm256_and_si256(x, _mm256_set1_epi16(0x00FF));
    odd = _mm256_srli_epi16(x, 8);
}

// Positions -2..3 of one row at column c: loads at c - 2, c and c + 2 split into even/odd.
VISTREL_AVX2 inline void RowPositions(const BYTE* row, int c, __m256i (&v)[6])
{
    Split(row + c - 2, v[0], v[1]);
    Split(row + c, v[2], v[3]);
    Split(row + c + 2, v[4], v[5]);
}

VISTREL_AVX2 inline void Sums(const BYTE* const* win, int c, ColumnSums& s)
{
    __m256i a[6], b[6];
    RowPositions(win[2], c, s.V0);
    RowPositions(win[1], c, a);
    RowPositions(win[3], c, b);
    for (int i = 0; i < 6; ++i)
        s.V1[i] = _mm256_add_epi16(a[i], b[i]);
    RowPositions(win[0], c, a);
    RowPositions(win[4], c, b);
    for (int i = 0; i < 6; ++i)
        s.V2[i] = _mm256_add_epi16(a[i], b[i]);
}

VISTREL_AVX2 inline __m256i Add(__m256i a, __m256i b)
{
    return _mm256_add_epi16(a, b);
}
VISTREL_AVX2 inline __m256i Mul(__m256i a, int k)
{
    return _mm256_mullo_epi16(a, _mm256_set1_epi16(static_cast<short>(k)));
}

// The six window sums of the estimators at parity P (0: even pixels, 1: odd pixels).
struct Estimates {
    __m256i Own, GreenAtColour, GreenAtGreen, Horizontal, Vertical, Diagonal;
};

VISTREL_AVX2 inline void Estimate(const ColumnSums& s, int P, bool colourSite, Estimates& e)
{
    auto v0 = [&](int dx) { return s.V0[P + dx + 2]; };
    auto v1 = [&](int dx) { return s.V1[P + dx + 2]; };
    auto v2 = [&](int dx) { return s.V2[P + dx + 2]; };
    const __m256i edge0 = Add(v0(-2), v0(2));
    if (colourSite) {
        e.Own = Add(Add(Mul(v0(0), 36), Mul(Add(v2(0), edge0), 6)), Add(v2(-2), v2(2)));
        e.GreenAtColour = Add(Mul(Add(v1(0), Add(v0(-1), v0(1))), 14), Add(Add(v2(-1), v2(1)), Add(v1(-2), v1(2))));
        e.Diagonal = Add(v1(-1), v1(1));
    } else {
        e.GreenAtGreen = Add(Add(Mul(v0(0), 24), Mul(Add(v1(-1), v1(1)), 8)), Mul(Add(v2(0), edge0), 2));
        e.Horizontal = Add(Mul(Add(v0(-1), v0(1)), 24), Mul(Add(v2(-1), v2(1)), 4));
        e.Vertical = Add(Mul(v1(0), 24), Mul(Add(v1(-2), v1(2)), 4));
    }
}

// Even lanes in the low bytes, odd lanes in the high bytes: 32 pixels in order.
VISTREL_AVX2 inline void StorePixels(BYTE* out, __m256i even, __m256i odd)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)));
}

// From pixel c (even) to the row's end.
VISTREL_AVX2 void DemosaicPairAvx2From(const BYTE* const rows[6], int c, int w, BYTE* const top[3], BYTE* const bottom[3])
{
    for (; c + 32 <= w; c += 32) {
        ColumnSums s;
        Estimates even, odd;
        // Blue row: blue sites at even pixels, greens at odd ones.
        Sums(rows, c, s);
        Estimate(s, 0, true, even);
        Estimate(s, 1, false, odd);
        StorePixels(top[0] + c, _mm256_srli_epi16(even.Own, 6), _mm256_srli_epi16(odd.Horizontal, 6));
        StorePixels(top[1] + c, _mm256_srli_epi16(even.GreenAtColour, 6), _mm256_srli_epi16(odd.GreenAtGreen, 6));
        StorePixels(top[2] + c, _mm256_srli_epi16(even.Diagonal, 2), _mm256_srli_epi16(odd.Vertical, 6));
        // Red row: greens at even pixels, red sites at odd ones.
        Sums(rows + 1, c, s);
        Estimate(s, 0, false, even);
        Estimate(s, 1, true, odd);
        StorePixels(bottom[0] + c, _mm256_srli_epi16(even.Vertical, 6), _mm256_srli_epi16(odd.Diagonal, 2));
        StorePixels(bottom[1] + c, _mm256_srli_epi16(even.GreenAtGreen, 6), _mm256_srli_epi16(odd.GreenAtColour, 6));
        StorePixels(bottom[2] + c, _mm256_srli_epi16(even.Horizontal, 6), _mm256_srli_epi16(odd.Own, 6));
    }
    DemosaicPairRange(rows, c, w, top, bottom);
}

VISTREL_AVX2 void DemosaicPairAvx2(const BYTE* const rows[6], int w, BYTE* const top[3], BYTE* const bottom[3])
{
    DemosaicPairAvx2From(rows, 0, w, top, bottom);
}

// ---- planar to packed B, G, R -------------------------------------------------------------

// 16 pixels of three planes into 48 packed bytes.
VISTREL_AVX2 inline void Interleave16(__m128i b, __m128i g, __m128i r, BYTE* out)
{
    const __m128i b0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
    const __m128i g0 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
    const __m128i r0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
    const __m128i g1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
    const __m128i r1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
    const __m128i r2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
    auto part = [&](__m128i mb, __m128i mg, __m128i mr) {
        return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mb), _mm_shuffle_epi8(g, mg)), _mm_shuffle_epi8(r, mr));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), part(b0, g0, r0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), part(b1, g1, r1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), part(b2, g2, r2));
}

VISTREL_AVX2 void InterleaveAvx2(const BYTE* const bgr[3], int w, BYTE* out)
{
    int c = 0;
    for (; c + 16 <= w; c += 16) {
        auto load = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr[i] + c)); };
        Interleave16(load(0), load(1), load(2), out + 3 * c);
    }
    InterleaveRange(bgr, c, w, out);
}

// ---- colour matrix ----------------------------------------------------------------------

// Coefficient pairs for _mm256_madd_epi16 over (R, G) and (B, 0) pairs.
VISTREL_AVX2 inline __m256i Pair(int a, int b)
{
    return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(b) << 16) | (static_cast<unsigned>(a) & 0xFFFF)));
}

// One matrix row for 16 pixels given as unpacked lo/hi halves: (m0 R + m1 G + m2 B) >> 6.
VISTREL_AVX2 inline void MatrixRow(const __m256i (&rg)[2], const __m256i (&b0)[2], __m256i mRG, __m256i mB,
                                   __m256i (&out)[2])
{
    for (int i = 0; i < 2; ++i)
        out[i] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg[i], mRG), _mm256_madd_epi16(b0[i], mB)), 6);
}

VISTREL_AVX2 inline __m256i HalveToZero(__m256i s)
{
    return _mm256_srai_epi32(_mm256_sub_epi32(s, _mm256_srai_epi32(s, 31)), 1);
}

// 16 chroma values from 32-bit lo/hi halves (+128, clamped) into 16 bytes.
VISTREL_AVX2 inline void StoreChroma(BYTE* out, const __m256i (&v)[2])
{
    const __m256i bias = _mm256_set1_epi32(128);
    const __m256i words = _mm256_packs_epi32(_mm256_add_epi32(v[0], bias), _mm256_add_epi32(v[1], bias));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

VISTREL_AVX2 void RgbToYuvAvx2From(const BYTE* const bgr[3], int c, int w, const YuvRowParameters& p, BYTE* y,
                                   BYTE* u, BYTE* v)
{
    const int* m = p.M;
    const __m256i yRG = Pair(m[0], m[1]), yB = Pair(m[2], 0);
    const __m256i uRG = Pair(m[3], m[4]), uB = Pair(m[5], 0);
    const __m256i vRG = Pair(m[6], m[7]), vB = Pair(m[8], 0);
    const __m256i g1 = _mm256_set1_epi32(p.G1), g2 = _mm256_set1_epi32(p.G2);
    const __m256i g3 = _mm256_set1_epi32(p.G3), g4 = _mm256_set1_epi32(p.G4);
    const __m256i zero = _mm256_setzero_si256();
    for (; c + 32 <= w; c += 32) {
        __m256i B[2], G[2], R[2];  // [parity]
        Split(bgr[0] + c, B[0], B[1]);
        Split(bgr[1] + c, G[0], G[1]);
        Split(bgr[2] + c, R[0], R[1]);
        __m256i Y[2][2], U[2][2], V[2][2];  // [parity][lo/hi]
        for (int j = 0; j < 2; ++j) {
            const __m256i rg[2] = {_mm256_unpacklo_epi16(R[j], G[j]), _mm256_unpackhi_epi16(R[j], G[j])};
            const __m256i b0[2] = {_mm256_unpacklo_epi16(B[j], zero), _mm256_unpackhi_epi16(B[j], zero)};
            MatrixRow(rg, b0, yRG, yB, Y[j]);
            MatrixRow(rg, b0, uRG, uB, U[j]);
            MatrixRow(rg, b0, vRG, vB, V[j]);
        }
        // Y: limited to 255 above, kept modulo 256 below.
        __m256i words[2];
        for (int j = 0; j < 2; ++j) {
            const __m256i mask = _mm256_set1_epi32(255);
            const __m256i lo = _mm256_and_si256(_mm256_min_epi32(Y[j][0], mask), mask);
            const __m256i hi = _mm256_and_si256(_mm256_min_epi32(Y[j][1], mask), mask);
            words[j] = _mm256_packus_epi32(lo, hi);
        }
        StorePixels(y + c, words[0], words[1]);
        __m256i uo[2], vo[2];
        for (int i = 0; i < 2; ++i) {
            if (p.UvGain) {
                auto gained = [&](__m256i ga, __m256i gb, int j) {
                    return _mm256_srai_epi32(
                        _mm256_add_epi32(_mm256_mullo_epi32(ga, U[j][i]), _mm256_mullo_epi32(gb, V[j][i])), 6);
                };
                uo[i] = HalveToZero(_mm256_add_epi32(gained(g1, g2, 0), gained(g1, g2, 1)));
                vo[i] = HalveToZero(_mm256_add_epi32(gained(g3, g4, 0), gained(g3, g4, 1)));
            } else {
                uo[i] = HalveToZero(_mm256_add_epi32(U[0][i], U[1][i]));
                vo[i] = HalveToZero(_mm256_add_epi32(V[0][i], V[1][i]));
            }
        }
        StoreChroma(u + c / 2, uo);
        StoreChroma(v + c / 2, vo);
    }
    RgbToYuvRange(bgr, c, w, p, y, u, v);
}

VISTREL_AVX2 void RgbToYuvAvx2(const BYTE* const bgr[3], int w, const YuvRowParameters& p, BYTE* y, BYTE* u, BYTE* v)
{
    RgbToYuvAvx2From(bgr, 0, w, p, y, u, v);
}

// ---- edge enhancement -------------------------------------------------------------------

VISTREL_AVX2 inline __m256i Bytes16(const BYTE* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

VISTREL_AVX2 void EdgesAvx2(const BYTE* above, const BYTE* here, const BYTE* below, int w, int thd, int k, BYTE* out)
{
    int c = 0;
    // With a gain factor clamped to +-256 every product stays within 16 bits and still
    // drives the result past the clamp whenever the full product would; larger gains go
    // through the portable form.
    if (k <= 127) {
        const __m256i vk = _mm256_set1_epi16(static_cast<short>(k));
        const __m256i vthd = _mm256_set1_epi16(static_cast<short>(thd));
        const __m256i posLimit = _mm256_set1_epi16(thd - 1), negLimit = _mm256_set1_epi16(static_cast<short>(1 - thd));
        const __m256i maxF = _mm256_set1_epi16(256), minF = _mm256_set1_epi16(-256);
        for (; c + 16 <= w; c += 16) {
            const __m256i t = Bytes16(here + c);
            __m256i sum = Add(Add(Bytes16(above + c - 1), Bytes16(above + c)), Add(Bytes16(above + c + 1), Bytes16(here + c - 1)));
            sum = Add(sum, Add(Add(Bytes16(here + c + 1), Bytes16(below + c - 1)), Add(Bytes16(below + c), Bytes16(below + c + 1))));
            const __m256i L = _mm256_sub_epi16(_mm256_slli_epi16(t, 3), sum);
            const __m256i rising = _mm256_cmpgt_epi16(L, posLimit);   // L >= thd
            const __m256i falling = _mm256_cmpgt_epi16(negLimit, L);  // L <= -thd
            __m256i f = _mm256_blendv_epi8(_mm256_setzero_si256(), _mm256_add_epi16(L, vthd), falling);
            f = _mm256_blendv_epi8(f, _mm256_sub_epi16(L, vthd), rising);
            f = _mm256_max_epi16(_mm256_min_epi16(f, maxF), minF);
            const __m256i v = _mm256_add_epi16(t, _mm256_mullo_epi16(f, vk));
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm256_castsi256_si128(bytes));
        }
    }
    EdgesRange(above, here, below, c, w, thd, k, out);
}

// ---- back to B, G, R ----------------------------------------------------------------------

// Four pixels: y as doubles, d and e as doubles (per pixel, shared within a pair). The
// truncation toward zero happens in the conversion to integers; the limits to 0..255 follow
// in the saturating packs, which gives the reference's rule for every value that occurs.
VISTREL_AVX2 inline void Convert4(__m256d y, __m256d d, __m256d e, __m128i& b, __m128i& g, __m128i& r)
{
    b = _mm256_cvttpd_epi32(_mm256_add_pd(y, _mm256_mul_pd(_mm256_set1_pd(2.017), d)));
    g = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_sub_pd(y, _mm256_mul_pd(_mm256_set1_pd(0.392), d)),
                                          _mm256_mul_pd(_mm256_set1_pd(0.813), e)));
    r = _mm256_cvttpd_epi32(_mm256_add_pd(y, _mm256_mul_pd(_mm256_set1_pd(1.596), e)));
}

VISTREL_AVX2 void YuvToBgrAvx2From(const BYTE* y, const BYTE* u, const BYTE* v, int c, int w, BYTE* out)
{
    const __m256d scale = _mm256_set1_pd(1.164);
    const __m128i half = _mm_set1_epi32(128);
    for (; c + 16 <= w; c += 16) {
        __m128i b32[4], g32[4], r32[4];
        for (int q = 0; q < 2; ++q) {  // 8 pixels, 4 pairs
            const int px = c + 8 * q;
            const __m128i yi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + px));
            const __m256i y32 = _mm256_sub_epi32(_mm256_cvtepu8_epi32(yi), _mm256_set1_epi32(16));
            int uBytes, vBytes;
            __builtin_memcpy(&uBytes, u + px / 2, 4);
            __builtin_memcpy(&vBytes, v + px / 2, 4);
            const __m128i d = _mm_sub_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(uBytes)), half);
            const __m128i e = _mm_sub_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(vBytes)), half);
            const __m128i dd[2] = {_mm_unpacklo_epi32(d, d), _mm_unpackhi_epi32(d, d)};
            const __m128i ee[2] = {_mm_unpacklo_epi32(e, e), _mm_unpackhi_epi32(e, e)};
            for (int h = 0; h < 2; ++h) {
                const __m128i yh = h ? _mm256_extracti128_si256(y32, 1) : _mm256_castsi256_si128(y32);
                Convert4(_mm256_mul_pd(_mm256_cvtepi32_pd(yh), scale), _mm256_cvtepi32_pd(dd[h]),
                         _mm256_cvtepi32_pd(ee[h]), b32[2 * q + h], g32[2 * q + h], r32[2 * q + h]);
            }
        }
        auto bytes = [](const __m128i (&x)[4]) {
            return _mm_packus_epi16(_mm_packs_epi32(x[0], x[1]), _mm_packs_epi32(x[2], x[3]));
        };
        Interleave16(bytes(b32), bytes(g32), bytes(r32), out + 3 * c);
    }
    YuvToBgrRange(y, u, v, c, w, out);
}

VISTREL_AVX2 void YuvToBgrAvx2(const BYTE* y, const BYTE* u, const BYTE* v, int w, BYTE* out)
{
    YuvToBgrAvx2From(y, u, v, 0, w, out);
}

}  // namespace

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// ---- table look-up with AVX-512 VBMI: 64 bytes through a 256-entry table per step ------------

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vbmi")
#endif

namespace {

inline void Split512(const BYTE* p, __m512i& even, __m512i& odd)
{
    const __m512i x = _mm512_loadu_si512(p);
    even = _mm512_and_si512(x, _mm512_set1_epi16(0x00FF));
    odd = _mm512_srli_epi16(x, 8);
}

inline void StorePixels512(BYTE* out, __m512i even, __m512i odd)
{
    _mm512_storeu_si512(out, _mm512_or_si512(even, _mm512_slli_epi16(odd, 8)));
}

struct Table512 {
    __m512i Part[4];
    explicit Table512(const BYTE* t)
    {
        for (int i = 0; i < 4; ++i)
            Part[i] = _mm512_loadu_si512(t + 64 * i);
    }
    __m512i operator()(__m512i index) const
    {
        const __m512i low = _mm512_permutex2var_epi8(Part[0], index, Part[1]);
        const __m512i high = _mm512_permutex2var_epi8(Part[2], index, Part[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
    }
};

void FrontEndVbmi(const BYTE* src, BYTE* dst, int w, const BYTE* even, const BYTE* odd)
{
    const Table512 te(even);
    const bool same = even == odd;
    const Table512 to(odd);
    const __mmask64 oddBytes = 0xAAAAAAAAAAAAAAAAull;
    for (int c = 0; c < w; c += 64) {
        const __mmask64 valid = w - c >= 64 ? ~__mmask64(0) : (__mmask64(1) << (w - c)) - 1;
        const __m512i x = _mm512_maskz_loadu_epi8(valid, src + c);
        __m512i y = te(x);
        if (!same)
            y = _mm512_mask_blend_epi8(oddBytes, y, to(x));
        _mm512_mask_storeu_epi8(dst + c, valid, y);
    }
}

// 64 pixels of three planes into 192 packed bytes: each output vector gathers its blue and
// green bytes with one two-source permutation and its red bytes with a masked one.
struct Interleaver512 {
    __m512i BlueGreen[3], Red[3];
    __mmask64 RedBytes[3];
    Interleaver512()
    {
        alignas(64) BYTE bg[3][64], r[3][64];
        for (int k = 0; k < 3; ++k) {
            RedBytes[k] = 0;
            for (int j = 0; j < 64; ++j) {
                const int byte = 64 * k + j, pixel = byte / 3, channel = byte % 3;
                bg[k][j] = static_cast<BYTE>(channel == 0 ? pixel : 64 + pixel);  // b or g
                r[k][j] = static_cast<BYTE>(pixel);
                if (channel == 2)
                    RedBytes[k] |= __mmask64(1) << j;
            }
            BlueGreen[k] = _mm512_load_si512(bg[k]);
            Red[k] = _mm512_load_si512(r[k]);
        }
    }
    // stream: out is 64-byte aligned and the bytes go past the caches. pixels: how many of
    // the 64 are written.
    void operator()(__m512i b, __m512i g, __m512i r, BYTE* out, bool stream = false, int pixels = 64) const
    {
        for (int k = 0; k < 3; ++k) {
            const __m512i x = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, BlueGreen[k], g), RedBytes[k],
                                                           Red[k], r);
            const int bytes = 3 * pixels - 64 * k;
            if (bytes <= 0)
                break;
            if (bytes < 64)
                _mm512_mask_storeu_epi8(out + 64 * k, (__mmask64(1) << bytes) - 1, x);
            else if (stream)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(out + 64 * k), x);
            else
                _mm512_storeu_si512(out + 64 * k, x);
        }
    }
};

void InterleaveAvx512(const BYTE* const bgr[3], int w, BYTE* out)
{
    static const Interleaver512 interleave;
    int c = 0;
    for (; c + 64 <= w; c += 64)
        interleave(_mm512_loadu_si512(bgr[0] + c), _mm512_loadu_si512(bgr[1] + c), _mm512_loadu_si512(bgr[2] + c),
                   out + 3 * c);
    InterleaveRange(bgr, c, w, out);
}

// The conversion in single precision, 16 pairs per vector: every result is the truncation of
// t = N / 1000 for an integer N = 1164 (Y - 16) + ... that single precision holds exactly;
// (N + 0.5) x 0.001f lies within 7e-5 of (N + 0.5) / 1000, so its truncation is the
// reference's wherever N is no multiple of 1000. Where it is one (the quotient's fraction is
// then 0.0005) and the result lies in 1..255, the reference's double rounding decides between
// two values: those pixels are converted the reference's way.
//
// A step takes the even and the odd pixels of 16 pairs in two vectors, so the chroma terms
// are formed once per pair. The packs to bytes leave the pixels in an order of their own,
// which one byte permutation (found by running the same packs on pixel numbers) puts right.
struct PairOrder512 {
    __m512i Index;
    static __m512i Bytes(const __m512i (&even)[2], const __m512i (&odd)[2])
    {
        return _mm512_packus_epi16(_mm512_packs_epi32(even[0], odd[0]), _mm512_packs_epi32(even[1], odd[1]));
    }
    PairOrder512()
    {
        __m512i even[2], odd[2];
        for (int h = 0; h < 2; ++h) {
            alignas(64) int tags[16];
            for (int i = 0; i < 16; ++i)
                tags[i] = 32 * h + 2 * i;
            even[h] = _mm512_load_si512(tags);
            odd[h] = _mm512_add_epi32(even[h], _mm512_set1_epi32(1));
        }
        alignas(64) BYTE packed[64], index[64];
        _mm512_store_si512(packed, Bytes(even, odd));
        for (int i = 0; i < 64; ++i)
            index[packed[i]] = static_cast<BYTE>(i);
        Index = _mm512_load_si512(index);
    }
    __m512i operator()(const __m512i (&even)[2], const __m512i (&odd)[2]) const
    {
        return _mm512_permutexvar_epi8(Index, Bytes(even, odd));
    }
};

// The lanes in mask the reference's way, in double precision: luma as 32-bit integers, the
// chroma bytes as floats.
__attribute__((noinline)) void ReferenceLanes(__mmask16 mask, __m512i luma, __m512 U, __m512 V, __m512i& b,
                                              __m512i& g, __m512i& r)
{
    auto k = [](double x) { return _mm512_set1_pd(x); };
    __m256i bh[2], gh[2], rh[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i y8 = h ? _mm512_extracti64x4_epi64(luma, 1) : _mm512_castsi512_si256(luma);
        const __m512d yy = _mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_sub_epi32(y8, _mm256_set1_epi32(16))), k(1.164));
        const __m512d d = _mm512_sub_pd(_mm512_cvtps_pd(h ? _mm512_extractf32x8_ps(U, 1) : _mm512_castps512_ps256(U)), k(128.0));
        const __m512d e = _mm512_sub_pd(_mm512_cvtps_pd(h ? _mm512_extractf32x8_ps(V, 1) : _mm512_castps512_ps256(V)), k(128.0));
        bh[h] = _mm512_cvttpd_epi32(_mm512_add_pd(yy, _mm512_mul_pd(k(2.017), d)));
        gh[h] = _mm512_cvttpd_epi32(_mm512_sub_pd(_mm512_sub_pd(yy, _mm512_mul_pd(k(0.392), d)), _mm512_mul_pd(k(0.813), e)));
        rh[h] = _mm512_cvttpd_epi32(_mm512_add_pd(yy, _mm512_mul_pd(k(1.596), e)));
    }
    auto join = [](const __m256i (&x)[2]) { return _mm512_inserti64x4(_mm512_castsi256_si512(x[0]), x[1], 1); };
    b = _mm512_mask_blend_epi32(mask, b, join(bh));
    g = _mm512_mask_blend_epi32(mask, g, join(gh));
    r = _mm512_mask_blend_epi32(mask, r, join(rh));
}

void YuvToBgrAvx512(const BYTE* y, const BYTE* u, const BYTE* v, int w, BYTE* out)
{
    static const Interleaver512 interleave;
    static const PairOrder512 order;
    auto k = [](float x) { return _mm512_set1_ps(x); };
    const __m512i low = _mm512_set1_epi32(0xFF);
    // Lanes where a quotient q is a whole number, from above (the sum it divides a multiple of
    // 1000): the reference's rounding decides them. A lane below zero or above 255 may be taken
    // or not, as the saturating packs give it the same byte either way.
    auto exact = [&](__m512 qb, __m512 qg, __m512 qr) {
        auto frac = [](__m512 q) { return _mm512_reduce_ps(q, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); };
        return _mm512_cmp_ps_mask(_mm512_min_ps(_mm512_min_ps(frac(qb), frac(qg)), frac(qr)), k(0.001f), _CMP_LT_OQ);
    };
    auto block = [&](int c, bool stream, int pixels) __attribute__((always_inline)) {
        __m512i b[2][2], g[2][2], r[2][2];  // [parity][half]: one pixel per 32-bit lane
        for (int h = 0; h < 2; ++h) {
            const int px = c + 32 * h;
            const __m512i pairs = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + px)));
            auto chroma = [&](const BYTE* p) {
                return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + px / 2))));
            };
            const __m512 U = chroma(u), V = chroma(v);
            // 1000 x the reference's chroma terms, exactly.
            const __m512 bd = _mm512_sub_ps(_mm512_mul_ps(U, k(2017.0f)), k(258176.0f));
            const __m512 gde = _mm512_sub_ps(_mm512_sub_ps(k(154240.0f), _mm512_mul_ps(U, k(392.0f))),
                                             _mm512_mul_ps(V, k(813.0f)));
            const __m512 re = _mm512_sub_ps(_mm512_mul_ps(V, k(1596.0f)), k(204288.0f));
            for (int j = 0; j < 2; ++j) {
                const __m512i luma = j ? _mm512_srli_epi32(pairs, 8) : _mm512_and_si512(pairs, low);
                const __m512 base = _mm512_sub_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(luma), k(1164.0f)), k(18623.5f));
                const __m512 qb = _mm512_mul_ps(_mm512_add_ps(base, bd), k(0.001f));
                const __m512 qg = _mm512_mul_ps(_mm512_add_ps(base, gde), k(0.001f));
                const __m512 qr = _mm512_mul_ps(_mm512_add_ps(base, re), k(0.001f));
                b[j][h] = _mm512_cvttps_epi32(qb);
                g[j][h] = _mm512_cvttps_epi32(qg);
                r[j][h] = _mm512_cvttps_epi32(qr);
                const __mmask16 reference = exact(qb, qg, qr);
                if (reference)
                    ReferenceLanes(reference, luma, U, V, b[j][h], g[j][h], r[j][h]);
            }
        }
        // Truncated values outside 0..255 are limited by the saturating packs.
        interleave(order(b[0], b[1]), order(g[0], g[1]), order(r[0], r[1]), out + 3 * c, stream, pixels);
    };
    int c = 0;
    const int misalignment = static_cast<int>(reinterpret_cast<uintptr_t>(out) & 63);
    const int lead = ((64 - misalignment) & 63) * 43 & 63;  // 3 x lead = -misalignment (mod 64)
    const bool stream = lead % 2 == 0 && lead + 128 <= w;
    if (stream && lead > 0) {
        block(0, false, lead);
        c = lead;
    }
    for (; c + 64 <= w; c += 64)
        block(c, stream, 64);
    if (stream)
        _mm_sfence();
    if (c < w)
        block(c, false, w - c);
}

// The edge enhancement of the AVX2 form over 32 pixels per step.
void EdgesAvx512(const BYTE* above, const BYTE* here, const BYTE* below, int w, int thd, int k, BYTE* out)
{
    int c = 0;
    if (k <= 127) {
        auto bytes16 = [](const BYTE* p) {
            return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        };
        auto add = [](__m512i a, __m512i b) { return _mm512_add_epi16(a, b); };
        const __m512i vk = _mm512_set1_epi16(static_cast<short>(k)), vthd = _mm512_set1_epi16(static_cast<short>(thd));
        const __m512i negThd = _mm512_set1_epi16(static_cast<short>(-thd));
        const __m512i maxF = _mm512_set1_epi16(256), minF = _mm512_set1_epi16(-256), zero = _mm512_setzero_si512();
        for (; c + 32 <= w; c += 32) {
            const __m512i t = bytes16(here + c);
            __m512i sum = add(add(bytes16(above + c - 1), bytes16(above + c)), add(bytes16(above + c + 1), bytes16(here + c - 1)));
            sum = add(sum, add(add(bytes16(here + c + 1), bytes16(below + c - 1)), add(bytes16(below + c), bytes16(below + c + 1))));
            const __m512i L = _mm512_sub_epi16(_mm512_slli_epi16(t, 3), sum);
            const __mmask32 rising = _mm512_cmpge_epi16_mask(L, vthd);
            const __mmask32 falling = _mm512_cmple_epi16_mask(L, negThd) & ~rising;
            __m512i f = _mm512_mask_sub_epi16(zero, rising, L, vthd);
            f = _mm512_mask_add_epi16(f, falling, L, vthd);
            f = _mm512_max_epi16(_mm512_min_epi16(f, maxF), minF);
            const __m512i v = _mm512_max_epi16(_mm512_add_epi16(t, _mm512_mullo_epi16(f, vk)), zero);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), _mm512_cvtusepi16_epi8(v));
        }
    }
    EdgesRange(above, here, below, c, w, thd, k, out);
}

// The colour matrix of the AVX2 form over 64 pixels per step: B, G, R as 16-bit lanes of the
// even and the odd pixels.
//
// Narrow matrices (in each row the positive entries add up to at most 128 and the negative
// ones to at least -128, as the device's usual matrices do) keep every sum within 16 bits:
// 255 x 128 fits, and a 16-bit sum that wraps on the way still ends at the exact value.
// Their rows run in 16-bit lanes, twice as many per step; U and V are then at most 512 in
// magnitude, so a UV gain product fits 32 bits and its sixty-fourth 16 bits again.
struct Matrix512 {
    __m512i RG[3], B[3], G1, G2, G3, G4;
    __m512i M16[9], Gains12, Gains34;
    bool UvGain, Narrow = true;
    explicit Matrix512(const YuvRowParameters& p) : UvGain(p.UvGain)
    {
        for (int k = 0; k < 3; ++k) {
            long long positive = 0, negative = 0;
            for (int i = 0; i < 3; ++i)
                (p.M[3 * k + i] > 0 ? positive : negative) += p.M[3 * k + i];
            Narrow = Narrow && positive <= 128 && negative >= -128;
        }
        for (int i = 0; i < 9; ++i)
            M16[i] = _mm512_set1_epi16(static_cast<short>(p.M[i]));
        auto words = [](int a, int b) {
            return _mm512_set1_epi32(static_cast<int>((static_cast<unsigned>(b) << 16) | (static_cast<unsigned>(a) & 0xFFFF)));
        };
        Gains12 = words(p.G1, p.G2);
        Gains34 = words(p.G3, p.G4);
        auto pair = [](int a, int b) {
            return _mm512_set1_epi32(
                static_cast<int>((static_cast<unsigned>(b) << 16) | (static_cast<unsigned>(a) & 0xFFFF)));
        };
        const int* m = p.M;
        for (int k = 0; k < 3; ++k) {
            RG[k] = pair(m[3 * k], m[3 * k + 1]);
            B[k] = pair(m[3 * k + 2], 0);
        }
        G1 = _mm512_set1_epi32(p.G1);
        G2 = _mm512_set1_epi32(p.G2);
        G3 = _mm512_set1_epi32(p.G3);
        G4 = _mm512_set1_epi32(p.G4);
    }

    void operator()(const __m512i (&b)[2], const __m512i (&g)[2], const __m512i (&r)[2], BYTE* y, BYTE* u,
                    BYTE* v) const
    {
        if (Narrow)
            Narrow16(b, g, r, y, u, v);
        else
            Wide32(b, g, r, y, u, v);
    }

    void Narrow16(const __m512i (&b)[2], const __m512i (&g)[2], const __m512i (&r)[2], BYTE* y, BYTE* u,
                  BYTE* v) const
    {
        const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi16(255), bias = _mm512_set1_epi16(128);
        __m512i Y[2], U[2], V[2];  // [parity]
        for (int j = 0; j < 2; ++j) {
            auto row = [&](int k) {
                const __m512i sum = _mm512_add_epi16(
                    _mm512_add_epi16(_mm512_mullo_epi16(r[j], M16[3 * k]), _mm512_mullo_epi16(g[j], M16[3 * k + 1])),
                    _mm512_mullo_epi16(b[j], M16[3 * k + 2]));
                return _mm512_srai_epi16(sum, 6);
            };
            Y[j] = row(0);
            U[j] = row(1);
            V[j] = row(2);
        }
        // Y: limited to 255 above, kept modulo 256 below.
        StorePixels512(y, _mm512_and_si512(_mm512_min_epi16(Y[0], top), _mm512_set1_epi16(0x00FF)),
                       _mm512_min_epi16(Y[1], top));
        auto halve = [](__m512i s) { return _mm512_srai_epi16(_mm512_sub_epi16(s, _mm512_srai_epi16(s, 15)), 1); };
        auto chroma = [&](BYTE* out, __m512i sum) {
            const __m512i x = _mm512_add_epi16(halve(sum), bias);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtusepi16_epi8(_mm512_max_epi16(x, zero)));
        };
        if (UvGain) {
            // (ga U + gb V) >> 6 of one parity, in 16-bit lanes.
            auto gained = [&](__m512i gains, int j) {
                const __m512i lo = _mm512_madd_epi16(_mm512_unpacklo_epi16(U[j], V[j]), gains);
                const __m512i hi = _mm512_madd_epi16(_mm512_unpackhi_epi16(U[j], V[j]), gains);
                return _mm512_packs_epi32(_mm512_srai_epi32(lo, 6), _mm512_srai_epi32(hi, 6));
            };
            chroma(u, _mm512_add_epi16(gained(Gains12, 0), gained(Gains12, 1)));
            chroma(v, _mm512_add_epi16(gained(Gains34, 0), gained(Gains34, 1)));
        } else {
            chroma(u, _mm512_add_epi16(U[0], U[1]));
            chroma(v, _mm512_add_epi16(V[0], V[1]));
        }
    }

    void Wide32(const __m512i (&b)[2], const __m512i (&g)[2], const __m512i (&r)[2], BYTE* y, BYTE* u,
                BYTE* v) const
    {
        const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi32(255), bias = _mm512_set1_epi32(128);
        auto halve = [](__m512i s) { return _mm512_srai_epi32(_mm512_sub_epi32(s, _mm512_srai_epi32(s, 31)), 1); };
        auto chroma = [&](BYTE* out, __m512i lo, __m512i hi) {
            const __m512i words = _mm512_packs_epi32(_mm512_add_epi32(lo, bias), _mm512_add_epi32(hi, bias));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm512_cvtusepi16_epi8(_mm512_max_epi16(words, zero)));
        };
        __m512i Y[2][2], U[2][2], V[2][2];  // [parity][lo/hi]
        for (int j = 0; j < 2; ++j) {
            const __m512i rg[2] = {_mm512_unpacklo_epi16(r[j], g[j]), _mm512_unpackhi_epi16(r[j], g[j])};
            const __m512i b0[2] = {_mm512_unpacklo_epi16(b[j], zero), _mm512_unpackhi_epi16(b[j], zero)};
            for (int i = 0; i < 2; ++i) {
                auto row = [&](int k) {
                    return _mm512_srai_epi32(
                        _mm512_add_epi32(_mm512_madd_epi16(rg[i], RG[k]), _mm512_madd_epi16(b0[i], B[k])), 6);
                };
                Y[j][i] = row(0);
                U[j][i] = row(1);
                V[j][i] = row(2);
            }
        }
        __m512i words[2];
        for (int j = 0; j < 2; ++j)
            words[j] = _mm512_packus_epi32(_mm512_and_si512(_mm512_min_epi32(Y[j][0], top), top),
                                           _mm512_and_si512(_mm512_min_epi32(Y[j][1], top), top));
        StorePixels512(y, words[0], words[1]);
        __m512i uo[2], vo[2];
        for (int i = 0; i < 2; ++i) {
            if (UvGain) {
                auto gained = [&](__m512i ga, __m512i gb, int j) {
                    return _mm512_srai_epi32(
                        _mm512_add_epi32(_mm512_mullo_epi32(ga, U[j][i]), _mm512_mullo_epi32(gb, V[j][i])), 6);
                };
                uo[i] = halve(_mm512_add_epi32(gained(G1, G2, 0), gained(G1, G2, 1)));
                vo[i] = halve(_mm512_add_epi32(gained(G3, G4, 0), gained(G3, G4, 1)));
            } else {
                uo[i] = halve(_mm512_add_epi32(U[0][i], U[1][i]));
                vo[i] = halve(_mm512_add_epi32(V[0][i], V[1][i]));
            }
        }
        chroma(u, uo[0], uo[1]);
        chroma(v, vo[0], vo[1]);
    }
};

void RgbToYuvAvx512(const BYTE* const bgr[3], int w, const YuvRowParameters& p, BYTE* y, BYTE* u, BYTE* v)
{
    const Matrix512 matrix(p);
    int c = 0;
    for (; c + 64 <= w; c += 64) {
        __m512i B[2], G[2], R[2];
        Split512(bgr[0] + c, B[0], B[1]);
        Split512(bgr[1] + c, G[0], G[1]);
        Split512(bgr[2] + c, R[0], R[1]);
        matrix(B, G, R, y + c, u + c / 2, v + c / 2);
    }
    RgbToYuvAvx2From(bgr, c, w, p, y, u, v);
}

// The demosaicing of the AVX2 form over 32 pixel pairs per step.
struct ColumnSums512 {
    __m512i V0[6], V1[6], V2[6];
};

inline void Sums512(const BYTE* const* win, int c, ColumnSums512& s)
{
    auto positions = [&](const BYTE* row, __m512i (&v)[6]) {
        Split512(row + c - 2, v[0], v[1]);
        Split512(row + c, v[2], v[3]);
        Split512(row + c + 2, v[4], v[5]);
    };
    __m512i a[6], b[6];
    positions(win[2], s.V0);
    positions(win[1], a);
    positions(win[3], b);
    for (int i = 0; i < 6; ++i)
        s.V1[i] = _mm512_add_epi16(a[i], b[i]);
    positions(win[0], a);
    positions(win[4], b);
    for (int i = 0; i < 6; ++i)
        s.V2[i] = _mm512_add_epi16(a[i], b[i]);
}

struct Estimates512 {
    __m512i Own, GreenAtColour, GreenAtGreen, Horizontal, Vertical, Diagonal;
};

inline void Estimate512(const ColumnSums512& s, int P, bool colourSite, Estimates512& e)
{
    auto add = [](__m512i a, __m512i b) { return _mm512_add_epi16(a, b); };
    auto mul = [](__m512i a, int k) { return _mm512_mullo_epi16(a, _mm512_set1_epi16(static_cast<short>(k))); };
    auto v0 = [&](int dx) { return s.V0[P + dx + 2]; };
    auto v1 = [&](int dx) { return s.V1[P + dx + 2]; };
    auto v2 = [&](int dx) { return s.V2[P + dx + 2]; };
    const __m512i edge0 = add(v0(-2), v0(2));
    if (colourSite) {
        e.Own = add(add(mul(v0(0), 36), mul(add(v2(0), edge0), 6)), add(v2(-2), v2(2)));
        e.GreenAtColour = add(mul(add(v1(0), add(v0(-1), v0(1))), 14), add(add(v2(-1), v2(1)), add(v1(-2), v1(2))));
        e.Diagonal = add(v1(-1), v1(1));
    } else {
        e.GreenAtGreen = add(add(mul(v0(0), 24), mul(add(v1(-1), v1(1)), 8)), mul(add(v2(0), edge0), 2));
        e.Horizontal = add(mul(add(v0(-1), v0(1)), 24), mul(add(v2(-1), v2(1)), 4));
        e.Vertical = add(mul(v1(0), 24), mul(add(v1(-2), v1(2)), 4));
    }
}

void DemosaicPairAvx512(const BYTE* const rows[6], int w, BYTE* const top[3], BYTE* const bottom[3])
{
    auto shr = [](__m512i x, int n) { return n == 6 ? _mm512_srli_epi16(x, 6) : _mm512_srli_epi16(x, 2); };
    int c = 0;
    for (; c + 64 <= w; c += 64) {
        ColumnSums512 s;
        Estimates512 even, odd;
        Sums512(rows, c, s);
        Estimate512(s, 0, true, even);
        Estimate512(s, 1, false, odd);
        StorePixels512(top[0] + c, shr(even.Own, 6), shr(odd.Horizontal, 6));
        StorePixels512(top[1] + c, shr(even.GreenAtColour, 6), shr(odd.GreenAtGreen, 6));
        StorePixels512(top[2] + c, shr(even.Diagonal, 2), shr(odd.Vertical, 6));
        Sums512(rows + 1, c, s);
        Estimate512(s, 0, false, even);
        Estimate512(s, 1, true, odd);
        StorePixels512(bottom[0] + c, shr(even.Vertical, 6), shr(odd.Diagonal, 2));
        StorePixels512(bottom[1] + c, shr(even.GreenAtGreen, 6), shr(odd.GreenAtColour, 6));
        StorePixels512(bottom[2] + c, shr(even.Horizontal, 6), shr(odd.Own, 6));
    }
    DemosaicPairAvx2From(rows, c, w, top, bottom);
}

// 64 pixels (128 bytes) per step: the even bytes are Y, bytes 4k + 1 are U and 4k + 3 are V.
void SplitYuy2Vbmi(const BYTE* src, int w, BYTE* y, BYTE* u, BYTE* v)
{
    struct Indexes {
        alignas(64) BYTE Luma[64];
        alignas(64) BYTE Chroma[64];  // U in the low half, V in the high half
        Indexes()
        {
            for (int i = 0; i < 64; ++i) {
                Luma[i] = static_cast<BYTE>(2 * i);
                Chroma[i] = static_cast<BYTE>(i < 32 ? 4 * i + 1 : 4 * (i - 32) + 3);
            }
        }
    };
    static const Indexes indexes;
    const __m512i luma = _mm512_load_si512(indexes.Luma), chroma = _mm512_load_si512(indexes.Chroma);
    int c = 0;
    for (; c + 64 <= w; c += 64) {
        const __m512i a = _mm512_loadu_si512(src + 2 * c), b = _mm512_loadu_si512(src + 2 * c + 64);
        _mm512_storeu_si512(y + c, _mm512_permutex2var_epi8(a, luma, b));
        const __m512i uv = _mm512_permutex2var_epi8(a, chroma, b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + c / 2), _mm512_castsi512_si256(uv));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + c / 2), _mm512_extracti64x4_epi64(uv, 1));
    }
    SplitYuy2Range(src, c, w, y, u, v);
}

}  // namespace

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void AddVectorRowKernels(std::vector<const RawChainRowKernels*>& sets)
{
    if (!__builtin_cpu_supports("avx2"))
        return;
    static const RawChainRowKernels avx2 = {PortableRowKernels().FrontEnd, DemosaicPairAvx2, InterleaveAvx2,
                                            RgbToYuvAvx2, EdgesAvx2, YuvToBgrAvx2, PortableRowKernels().SplitYuy2,
                                            "avx2"};
    sets.push_back(&avx2);
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512dq") || !__builtin_cpu_supports("avx512vbmi"))
        return;
    static const RawChainRowKernels avx512 = {FrontEndVbmi, DemosaicPairAvx512, InterleaveAvx512,
                                              RgbToYuvAvx512, EdgesAvx512, YuvToBgrAvx512, SplitYuy2Vbmi,
                                              "avx512"};
    sets.push_back(&avx512);
}

#else

void AddVectorRowKernels(std::vector<const RawChainRowKernels*>&) {}

#endif
