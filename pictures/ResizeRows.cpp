/*
 * Does the per-row arithmetic of the bilinear resize: across kernels stretch one source row to the
 * target width from a per-byte plan, and down kernels blend two rows with a single weight. The
 * vector forms work in blocks and finish the rest of a row with a narrower form or with byte
 * masks. They follow the scalar blend in double with the fraction cut off, and the table form
 * replaces that arithmetic by lookups where it can. ResizeRowKernelSets lists the sets the running
 * processor supports, the preferred one last, and BestResizeRowKernels takes that last one.
 */
#include "pictures/ResizeRows.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Needs no case for copied pixels: the plan gives them F = 0 and G = 1, which returns the source
// byte unchanged.
void AcrossPortable(const BYTE* row, const AcrossPlan& plan, BYTE* out)
{
    const std::size_t count = plan.P.size();
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<BYTE>(static_cast<int>(row[plan.N[i]] * plan.F[i] + row[plan.P[i]] * plan.G[i]));
}

// Also finishes the rows of DownAvx2, where count is 0 to 7; a count of 0 writes nothing.
void DownPortable(const BYTE* p, const BYTE* n, double f, std::size_t count, BYTE* out)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<BYTE>(static_cast<int>(n[i] * f + p[i] * (1 - f)));
}

#if defined(__x86_64__) && defined(__GNUC__)

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// The same operations lane by lane: both products, their sum, truncation (no contraction).
void DownAvx2(const BYTE* p, const BYTE* n, double f, std::size_t count, BYTE* out)
{
    const __m256d vf = _mm256_set1_pd(f), vg = _mm256_set1_pd(1 - f);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i r[2];
        for (int h = 0; h < 2; ++h) {
            int pb, nb;
            // Copies exactly four bytes, so neither alignment nor bytes beyond the block matter.
            __builtin_memcpy(&pb, p + i + 4 * h, 4);
            __builtin_memcpy(&nb, n + i + 4 * h, 4);
            const __m256d pd = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(pb)));
            const __m256d nd = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(nb)));
            r[h] = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(nd, vf), _mm256_mul_pd(pd, vg)));
        }
        // Both packing steps saturate, but blends of two bytes already lie in 0..255, so they only
        // narrow. The store then writes the low 8 bytes and nothing beyond them.
        const __m128i words = _mm_packs_epi32(r[0], r[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
    DownPortable(p + i, n + i, f, count - i, out + i);
}

#ifdef __clang__
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi"))), apply_to = function)
#else
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
#endif
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// 64 target bytes per step: both sources gathered from a 128-byte window by byte
// permutations, then the reference's double operations lane by lane.
void AcrossVbmi(const BYTE* row, const AcrossPlan& plan, BYTE* out)
{
    const std::size_t count = plan.P.size();
    // Without fitting blocks the count is 0, Base, BlockP and BlockN are not read, and the scalar
    // loop at the end does the whole row.
    const std::size_t blocks = plan.BlocksFit ? count / 64 : 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const int base = plan.Base[b];
        const int left = plan.SourceBytes - base;
        // The masks keep the two loads inside the source row. With SourceBytes = 300 and base =
        // 200, left is 100: the first load takes 64 bytes, the second 36. Full masks are a case of
        // their own because shifting a 64-bit value by 64 is undefined.
        const __mmask64 m0 = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        const __mmask64 m1 = left >= 128 ? ~__mmask64(0) : left <= 64 ? 0 : (__mmask64(1) << (left - 64)) - 1;
        const __m512i w0 = _mm512_maskz_loadu_epi8(m0, row + base);
        const __m512i w1 = _mm512_maskz_loadu_epi8(m1, row + base + 64);
        // Each index uses seven bits: the low six pick a byte and the next one picks w0 or w1.
        // That is why PlanAcross demands offsets below 128.
        const __m512i p = _mm512_permutex2var_epi8(w0, _mm512_loadu_si512(&plan.BlockP[64 * b]), w1);
        const __m512i n = _mm512_permutex2var_epi8(w0, _mm512_loadu_si512(&plan.BlockN[64 * b]), w1);
        const double* f = &plan.F[64 * b];
        const double* g = &plan.G[64 * b];
        alignas(64) BYTE pb[64], nb[64];
        _mm512_store_si512(pb, p);
        _mm512_store_si512(nb, n);
        for (int q = 0; q < 4; ++q) {
            const __m512i p32 = _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(pb + 16 * q)));
            const __m512i n32 = _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(nb + 16 * q)));
            __m256i r[2];
            for (int h = 0; h < 2; ++h) {
                const __m256i ph = h ? _mm512_extracti64x4_epi64(p32, 1) : _mm512_castsi512_si256(p32);
                const __m256i nh = h ? _mm512_extracti64x4_epi64(n32, 1) : _mm512_castsi512_si256(n32);
                // Position of these eight bytes within the block, which also finds their weights:
                // q = 2, h = 1 gives 40.
                const int at = 16 * q + 8 * h;
                r[h] = _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(nh), _mm512_loadu_pd(f + at)),
                                                         _mm512_mul_pd(_mm512_cvtepi32_pd(ph), _mm512_loadu_pd(g + at))));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64 * b + 16 * q),
                             _mm512_cvtepi32_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(r[0]), r[1], 1)));
        }
    }
    // Bytes after the last whole block: a target of 100 pixels has 300 bytes, 4 blocks cover 256
    // and 44 are done here.
    for (std::size_t i = 64 * blocks; i < count; ++i)
        out[i] = static_cast<BYTE>(static_cast<int>(row[plan.N[i]] * plan.F[i] + row[plan.P[i]] * plan.G[i]));
}

void DownAvx512(const BYTE* p, const BYTE* n, double f, std::size_t count, BYTE* out)
{
    const __m512d vf = _mm512_set1_pd(f), vg = _mm512_set1_pd(1 - f);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i p32 = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        const __m512i n32 = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i)));
        const __m256i lo = _mm512_cvttpd_epi32(
            _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(n32)), vf),
                          _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(p32)), vg)));
        const __m256i hi = _mm512_cvttpd_epi32(
            _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(n32, 1)), vf),
                          _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(p32, 1)), vg)));
        // A blend of two bytes stays within 0..255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm512_cvtepi32_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1)));
    }
    // At most 15 bytes are left; DownAvx2 takes eight of them if it can and passes the rest to
    // DownPortable.
    DownAvx2(p + i, n + i, f, count - i, out + i);
}

// With f fixed for the row, the blend is p + floor((n - p) x f) for every pair whose
// (n - p) x f lies farther from a whole number than the double arithmetic can err (a few
// units of 2^-45 below 256). The row's steps up and down then come from two 256-byte tables
// by byte permutations, and n == p from a third that keeps the reference's rounding of
// p x f + p x (1 - f). A row where some difference lands on a whole number (f of a small
// denominator, a handful of rows per picture) takes the arithmetic form.
struct StepTables {
    // Each table has 256 byte entries in four registers, indexed by the size of the difference for
    // Up and Down and by the byte value itself for Same.
    __m512i Up[4], Down[4], Same[4];
    bool SameRounds;
};

// A two-register permutation reaches only 128 entries, so both halves are looked up and the top
// bit of each index chooses. Index 200 has low bits 72, which is byte 8 of table[3], entry 128 +
// 64 + 8.
__m512i Look(const __m512i* table, __m512i at)
{
    const __m512i lo = _mm512_permutex2var_epi8(table[0], at, table[1]);
    const __m512i hi = _mm512_permutex2var_epi8(table[2], at, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(at), lo, hi);
}

// The saturating differences make at least one of the two lookups hit entry 0, which is 0, so one
// expression serves both directions. With p = 100, n = 90, f = 0.2503, Down[10] is 2 + 1 = 3 and
// the result 97, as 97.497 cut off. Bytes outside m are not read, and the caller must mask its
// store alike.
__m512i BlendBlock(const StepTables& t, const BYTE* p, const BYTE* n, __mmask64 m)
{
    const __m512i vp = _mm512_maskz_loadu_epi8(m, p);
    const __m512i vn = _mm512_maskz_loadu_epi8(m, n);
    const __m512i r = _mm512_sub_epi8(_mm512_add_epi8(vp, Look(t.Up, _mm512_subs_epu8(vn, vp))),
                                      Look(t.Down, _mm512_subs_epu8(vp, vn)));
    // For equal bytes v x f + v x (1 - f) can come out just under v and be cut to v - 1; Same then
    // holds -1, which the wrapping byte addition applies.
    return t.SameRounds ? _mm512_mask_add_epi8(r, _mm512_cmpeq_epi8_mask(vp, vn), r, Look(t.Same, vp)) : r;
}

__mmask64 FirstBytes(std::size_t bytes)
{
    // 5 bytes give binary 11111; 64 or more need the full mask, since a shift by 64 is undefined.
    return bytes >= 64 ? ~__mmask64(0) : (__mmask64(1) << bytes) - 1;
}

// ToMemory: for a target far larger than the caches, whole lines go straight to memory; a band
// the next step reads at once stays in the caches.
template <bool ToMemory>
void DownVbmiTable(const BYTE* p, const BYTE* n, double f, std::size_t count, BYTE* out)
{
    // The tables, eight entries at a time: up[e] = trunc(e x f), down[e] = up[e] + 1, both 0 for
    // e = 0, and same[v] = trunc(v x f + v x (1 - f)) - v, each as the scalar expression gives it.
    alignas(64) BYTE up[256], down[256], same[256];
    const __m512d vf = _mm512_set1_pd(f), vg = _mm512_set1_pd(1 - f);
    // The margin of 2^-40 is wider than the possible error of the products, so a fraction between
    // the two limits has a reliable whole part.
    const __m512d near = _mm512_set1_pd(0x1p-40), far = _mm512_set1_pd(1 - 0x1p-40);
    __m512d at = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    const auto bytes = [](__m256i v) { return _mm512_cvtepi32_epi8(_mm512_zextsi256_si512(v)); };
    __mmask8 landsOnWhole = 0;
    __m256i sameAny = _mm256_setzero_si256();
    for (int e = 0; e < 256; e += 8, at = _mm512_add_pd(at, _mm512_set1_pd(8))) {
        const __m512d x = _mm512_mul_pd(at, vf);
        const __m512d whole = _mm512_roundscale_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m512d frac = _mm512_sub_pd(x, whole);
        // Entry 0 is exempt, its product being 0 for any f. With f = 0.5, entry 2 gives exactly 1
        // and sends the row to the arithmetic form, as f = 0 does through every other entry.
        landsOnWhole |= static_cast<__mmask8>(_mm512_cmp_pd_mask(frac, near, _CMP_LE_OQ) |
                                              _mm512_cmp_pd_mask(frac, far, _CMP_GE_OQ)) &
                        static_cast<__mmask8>(e == 0 ? 0xFE : 0xFF);
        const __m256i steps = _mm512_cvttpd_epi32(x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(up + e), bytes(steps));
        // A step down is one more than the truncated product because flooring a negative fraction
        // goes away from zero. With f below 1 the product stays under 255, so the sum still fits a
        // byte.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(down + e), bytes(_mm256_add_epi32(steps, _mm256_set1_epi32(1))));
        const __m256i rounds = _mm256_sub_epi32(
            _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_mul_pd(at, vf), _mm512_mul_pd(at, vg))), _mm512_cvttpd_epi32(at));
        sameAny = _mm256_or_si256(sameAny, rounds);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(same + e), bytes(rounds));
    }
    if (landsOnWhole) {
        DownAvx512(p, n, f, count, out);
        return;
    }
    // The loop left 1 in down[0]; BlendBlock reads that entry wherever n >= p, and each such byte
    // would come out one too low.
    up[0] = down[0] = 0;
    StepTables t;
    // When no value needs the correction, BlendBlock skips the third lookup for the whole row.
    t.SameRounds = !_mm256_testz_si256(sameAny, sameAny);
    for (int k = 0; k < 4; ++k) {
        t.Up[k] = _mm512_load_si512(up + 64 * k);
        t.Down[k] = _mm512_load_si512(down + 64 * k);
        t.Same[k] = _mm512_load_si512(same + 64 * k);
    }
    std::size_t i = 0;
    if (ToMemory) {
        // Bytes up to the next 64-byte boundary, which the streaming store requires: an address 40
        // past a boundary gives 24, an aligned one 0. A row shorter than that is finished by this
        // masked store alone.
        i = std::min(count, (64 - (reinterpret_cast<std::uintptr_t>(out) & 63)) & 63);
        if (i)
            _mm512_mask_storeu_epi8(out, FirstBytes(i), BlendBlock(t, p, n, FirstBytes(i)));
        for (; i + 64 <= count; i += 64)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), BlendBlock(t, p + i, n + i, ~__mmask64(0)));
    } else {
        for (; i + 64 <= count; i += 64)
            _mm512_storeu_si512(out + i, BlendBlock(t, p + i, n + i, ~__mmask64(0)));
    }
    if (i < count)
        _mm512_mask_storeu_epi8(out + i, FirstBytes(count - i), BlendBlock(t, p + i, n + i, FirstBytes(count - i)));
    // Streaming stores are weakly ordered; the fence makes them visible before any later store,
    // such as one telling another thread that the row is done.
    if (ToMemory)
        _mm_sfence();
}

#pragma GCC diagnostic pop
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

}  // namespace

// Built once, on the first call. The sets are static, so the pointers in the list stay valid for
// the rest of the program.
const std::vector<const ResizeRowKernels*>& ResizeRowKernelSets()
{
    static const std::vector<const ResizeRowKernels*> sets = [] {
        static const ResizeRowKernels portable = {AcrossPortable, DownPortable, DownPortable, "portable"};
        std::vector<const ResizeRowKernels*> all{&portable};
#if defined(__x86_64__) && defined(__GNUC__)
        static const ResizeRowKernels avx2 = {AcrossPortable, DownAvx2, DownAvx2, "avx2"};
        static const ResizeRowKernels avx512 = {AcrossVbmi, DownAvx512, DownAvx512, "avx512"};
        static const ResizeRowKernels avx512Table = {AcrossVbmi, DownVbmiTable<false>, DownVbmiTable<true>,
                                                     "avx512-table"};
        // Asked at run time, because the vector functions are compiled in whatever the machine and
        // must not be called where their instructions are missing. The AVX-512 test sits inside
        // the AVX2 one since DownAvx512 ends its rows with DownAvx2.
        if (__builtin_cpu_supports("avx2")) {
            all.push_back(&avx2);
            if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512vbmi")) {
                all.push_back(&avx512);
                // Must stay the last entry to remain the one BestResizeRowKernels picks.
                all.push_back(&avx512Table);
            }
        }
#endif
        return all;
    }();
    return sets;
}

// The list is never empty, as the portable set goes in without a condition.
const ResizeRowKernels& BestResizeRowKernels()
{
    return *ResizeRowKernelSets().back();
}
