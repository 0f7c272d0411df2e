// The bilinear enlargement of the store: the reference form and the banded one.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "pictures/ResizeRows.h"
#include "pictures/StoreImageThread.h"
#include "processing/WorkerPool.h"

namespace {

using Tap = ResizeTap;

// Computes in double and cuts the fraction off: p = 10, n = 20, f = 0.25 gives 5 + 7.5 = 12.5,
// stored as 12. The row kernels follow the same expression, so a change of rounding here has to be
// made there too.
BYTE Blend(BYTE p, BYTE n, double f)
{
    return static_cast<BYTE>(static_cast<int>(n * f + p * (1 - f)));
}

// Spreads the taps out to one entry per target byte. A copy tap becomes weights 0 and 1 with N
// equal to P, so a kernel needs no branch for it and does not read past the row's last pixel.
AcrossPlan PlanAcross(int sw, const std::vector<Tap>& across)
{
    AcrossPlan plan;
    const size_t count = across.size() * 3;
    plan.SourceBytes = sw * 3;
    plan.P.resize(count);
    plan.N.resize(count);
    plan.F.resize(count);
    plan.G.resize(count);
    for (size_t j = 0; j < across.size(); ++j)
        for (int c = 0; c < 3; ++c) {
            const Tap& t = across[j];
            const size_t i = 3 * j + c;
            plan.P[i] = 3 * t.d + c;
            plan.N[i] = t.copy ? plan.P[i] : plan.P[i] + 3;
            plan.F[i] = t.copy ? 0.0 : t.f;
            plan.G[i] = t.copy ? 1.0 : 1 - t.f;
        }
    const size_t blocks = count / 64;
    plan.Base.resize(blocks);
    plan.BlockP.resize(blocks * 64);
    plan.BlockN.resize(blocks * 64);
    plan.BlocksFit = true;
    for (size_t b = 0; b < blocks && plan.BlocksFit; ++b) {
        // The lowest P need not come first: block 1 starts at the second byte of pixel 21 (3d +
        // 1), and pixel 22 may use the same source column and start at 3d.
        const int base = *std::min_element(plan.P.begin() + 64 * b, plan.P.begin() + 64 * b + 64);
        plan.Base[b] = base;
        for (size_t i = 64 * b; i < 64 * b + 64; ++i) {
            // Offsets must stay below 128, the window a block kernel can look into. A strong
            // reduction spreads 64 target bytes wider than that; one such block turns the block
            // form off for the whole plan.
            if (plan.P[i] < base || plan.N[i] - base >= 128 || plan.P[i] - base >= 128) {
                plan.BlocksFit = false;
                break;
            }
            plan.BlockP[i] = static_cast<BYTE>(plan.P[i] - base);
            plan.BlockN[i] = static_cast<BYTE>(plan.N[i] - base);
        }
    }
    return plan;
}

bool Valid(const BYTE* source, const BYTE* target, int sw, int sh, int tw, int th)
{
    return source != nullptr && target != nullptr && sw > 0 && sh > 0 && tw > 0 && th > 0;
}

// One source row across to tw pixels, through the horizontal taps.
void AcrossRow(const BYTE* row, const std::vector<Tap>& across, BYTE* out)
{
    for (const Tap& t : across) {
        const BYTE* p = row + static_cast<size_t>(t.d) * 3;
        for (int c = 0; c < 3; ++c)
            out[c] = t.copy ? p[c] : Blend(p[c], p[c + 3], t.f);
        out += 3;
    }
}

}  // namespace

// Cuts fractions after each pass, so the order, across and then down, is part of the result. If
// the intermediate picture cannot be allocated, the target is left untouched.
BOOL ResizeBilinearReference(const BYTE* source, BYTE* target, int sw, int sh, int tw, int th)
{
    if (!Valid(source, target, sw, sh, tw, th))
        return FALSE;
    std::unique_ptr<BYTE[]> middle(new (std::nothrow) BYTE[static_cast<size_t>(sh) * tw * 3]);
    if (!middle)
        return FALSE;
    // Horizontal: each source row into a row of tw pixels.
    const std::vector<Tap> across = ResizeTaps(sw, tw);
    for (int r = 0; r < sh; ++r)
        AcrossRow(source + static_cast<size_t>(r) * sw * 3, across, middle.get() + static_cast<size_t>(r) * tw * 3);
    // Vertical: each target row from two rows of the intermediate picture.
    const std::vector<Tap> down = ResizeTaps(sh, th);
    const size_t rowBytes = static_cast<size_t>(tw) * 3;
    for (int j = 0; j < th; ++j) {
        const Tap& t = down[j];
        const BYTE* p = middle.get() + static_cast<size_t>(t.d) * rowBytes;
        BYTE* out = target + static_cast<size_t>(j) * rowBytes;
        // The last target row has t.d = sh - 1, with no intermediate row below it to blend with.
        if (t.copy) {
            std::memcpy(out, p, rowBytes);
            continue;
        }
        const BYTE* n = p + rowBytes;
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = Blend(p[i], n[i], t.f);
    }
    return TRUE;
}

BOOL ResizeBilinear(const BYTE* source, BYTE* target, int sw, int sh, int tw, int th)
{
    if (!Valid(source, target, sw, sh, tw, th))
        return FALSE;
    return ResizeBilinearWith(BestResizeRowKernels(), source, target, sw, sh, tw, th);
}

BOOL ResizeBilinearWith(const ResizeRowKernels& kernels, const BYTE* source, BYTE* target, int sw, int sh, int tw,
                        int th)
{
    if (!Valid(source, target, sw, sh, tw, th))
        return FALSE;
    const ResizePlan plan = MakeResizePlan(sw, sh, tw, th);
    const size_t rowBytes = static_cast<size_t>(tw) * 3;
    const int threads = WorkerPool::Concurrency();
    // About four bands per thread, but at least 16 rows each. With th = 1080 and 8 threads: 1080 /
    // 32 + 1 = 34 rows, 32 bands, the last one holding 26 rows.
    const int bandRows = std::max(16, th / (threads * 4) + 1);
    const int bands = (th + bandRows - 1) / bandRows;
    std::atomic<bool> failed{false};
    WorkerPool::ParallelFor(bands, [&](int band) {
        // Each band has its own row holder, because the two held rows change with every step down
        // the picture.
        CResizeRows rows(kernels, plan, source, true);
        if (!rows.Ok()) {
            failed = true;
            return;
        }
        const int end = std::min(th, (band + 1) * bandRows);
        for (int j = band * bandRows; j < end; ++j)
            rows.Row(j, target + static_cast<size_t>(j) * rowBytes);
    });
    return failed ? FALSE : TRUE;
}

// Maps the first and last target positions exactly onto the first and last source ones. From 3 to
// 5, x runs 0, 0.5, 1, 1.5, 2, so d is 0, 0, 1, 1, 2 and f is 0 or 0.5.
std::vector<ResizeTap> ResizeTaps(int from, int to)
{
    std::vector<ResizeTap> taps(static_cast<size_t>(to));
    for (int j = 0; j < to; ++j) {
        const double x = to > 1 ? static_cast<double>(from - 1) * j / (to - 1) : 0.0;
        const int d = static_cast<int>(x);
        // The copy flag also covers d + 1 >= from, so a source of one row or column is never
        // blended with a neighbour it lacks.
        taps[j] = {d, x - d, j == 0 || j == to - 1 || d + 1 >= from};
    }
    return taps;
}

ResizePlan MakeResizePlan(int sw, int sh, int tw, int th)
{
    ResizePlan plan;
    plan.Sw = sw;
    plan.Sh = sh;
    plan.Tw = tw;
    plan.Th = th;
    plan.Down = ResizeTaps(sh, th);
    plan.Across = PlanAcross(sw, ResizeTaps(sw, tw));
    return plan;
}

// Held is sized from RowBytes, so RowBytes must stay declared before it in the class. A failed
// allocation leaves Held null.
CResizeRows::CResizeRows(const ResizeRowKernels& kernels, const ResizePlan& plan, const BYTE* source, bool toMemory)
    : Kernels(kernels), Plan(plan), Source(source), ToMemory(toMemory), RowBytes(static_cast<size_t>(plan.Tw) * 3),
      Held(new (std::nothrow) BYTE[2 * RowBytes])
{
}

// Returns source row r at target width, computing it only if neither held row is r. The pointer
// stays good until a later call overwrites that slot.
const BYTE* CResizeRows::Across(int r, int keep)
{
    for (int s = 0; s < 2; ++s)
        if (HeldRow[s] == r)
            return Held.get() + s * RowBytes;
    // Spares the slot holding `keep`. With rows 4 and 5 held in slots 0 and 1, asking for 6 while
    // keeping 5 overwrites slot 0.
    const int s = HeldRow[0] == keep ? 1 : 0;
    Kernels.Across(Source + static_cast<size_t>(r) * Plan.Sw * 3, Plan.Across, Held.get() + s * RowBytes);
    HeldRow[s] = r;
    return Held.get() + s * RowBytes;
}

void CResizeRows::Row(int j, BYTE* out)
{
    const Tap& t = Plan.Down[j];
    const BYTE* p = Across(t.d, t.copy ? -1 : t.d + 1);
    if (t.copy) {
        std::memcpy(out, p, RowBytes);
        return;
    }
    // Keeping t.d here is what leaves p valid while its neighbour is computed.
    const BYTE* n = Across(t.d + 1, t.d);
    (ToMemory ? Kernels.DownToMemory : Kernels.Down)(p, n, t.f, RowBytes, out);
}

// Blends at source width first and then goes across, so `middle` needs Sw * 3 bytes and nothing is
// held between calls. Fractions are cut in the other order than in CResizeRows::Row, so bytes may
// differ slightly.
void ResizeRowDownFirst(const ResizeRowKernels& kernels, const ResizePlan& plan, const BYTE* source, int j,
                        BYTE* middle, BYTE* out)
{
    const Tap& t = plan.Down[j];
    const size_t rowBytes = static_cast<size_t>(plan.Sw) * 3;
    const BYTE* p = source + static_cast<size_t>(t.d) * rowBytes;
    if (t.copy)
        std::memcpy(middle, p, rowBytes);
    else
        kernels.Down(p, p + rowBytes, t.f, rowBytes, middle);
    kernels.Across(middle, plan.Across, out);
}
