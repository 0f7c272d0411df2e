#include "RawChainFast.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "RawUtil.h"
#include "WorkerPool.h"

namespace {

int Mod(int i, int n)
{
    return ((i % n) + n) % n;
}

// Front-end tables per Bayer phase, taken from the reference front end itself applied to
// every level, so both can never disagree: blue, green in a blue row, green in a red row, red.
void FrontEndTables(RawUtil& u, BYTE (&tables)[4][256])
{
    BYTE probe[2][512];
    for (int p = 0; p < 256; ++p)
        probe[0][2 * p] = probe[0][2 * p + 1] = probe[1][2 * p] = probe[1][2 * p + 1] = static_cast<BYTE>(p);
    const DWORD w = u.Width, h = u.Height;
    BYTE* raw = u.RawData;
    u.Width = 512;
    u.Height = 2;
    u.RawData = &probe[0][0];
    u.ApplyFrontEnd();
    u.Width = w;
    u.Height = h;
    u.RawData = raw;
    for (int p = 0; p < 256; ++p) {
        tables[0][p] = probe[0][2 * p];
        tables[1][p] = probe[0][2 * p + 1];
        tables[2][p] = probe[1][2 * p];
        tables[3][p] = probe[1][2 * p + 1];
    }
}

struct Chain {
    const RawChainRowKernels& K;
    int W = 0, H = 0;
    BYTE* Raw = nullptr;
    BYTE* Rgb = nullptr;
    BYTE Tables[4][256];
    bool Yuv = false;
    YuvRowParameters YuvParameters{};
    bool EdgesOn = false;
    int Thd = 0, K_ = 0;
    const BYTE* Gamma = nullptr;  // null: no Y gamma
    bool KeepU = true, KeepV = true;
    int BandRows = 0, Bands = 0;
    static constexpr int SnapshotRows = 4;  // rows each side of a band that its windows reach
    const BYTE* Snapshot = nullptr;         // raw rows next to each band, taken before any band runs

    explicit Chain(const RawChainRowKernels& k) : K(k) {}

    void RunBand(int band) const;
};

// One band's rolling rows.
struct RollingRows {
    int W;
    int MosaicStride, PlaneStride, LumaStride, ChromaStride;
    int MosaicRow[6];
    BYTE* Mosaic;   // 6 padded corrected mosaic rows
    BYTE* Planes;   // planar B, G, R of the two rows of a pair
    BYTE* Luma;     // 4 padded Y rows
    BYTE* Chroma;   // 4 U and 4 V rows
    BYTE* Scratch;  // two rows of working luma, a row of neutral chroma

    // The memory stays with the thread from picture to picture.
    explicit RollingRows(int w)
        : W(w), MosaicStride(w + 4 + RowSlack), PlaneStride(w + RowSlack), LumaStride(w + 2 + RowSlack),
          ChromaStride(w / 2 + RowSlack)
    {
        const size_t total = size_t(6) * MosaicStride + size_t(6) * PlaneStride + size_t(4) * LumaStride +
                             size_t(8) * ChromaStride + size_t(2) * PlaneStride + ChromaStride;
        thread_local std::vector<BYTE> memory;
        if (memory.size() < total)
            memory.assign(total, 0);
        Mosaic = memory.data();
        Planes = Mosaic + size_t(6) * MosaicStride;
        Luma = Planes + size_t(6) * PlaneStride;
        Chroma = Luma + size_t(4) * LumaStride;
        Scratch = Chroma + size_t(8) * ChromaStride;
        std::fill(Scratch + 2 * PlaneStride, Scratch + 2 * PlaneStride + ChromaStride, BYTE(128));
        std::fill(std::begin(MosaicRow), std::end(MosaicRow), -1000);
    }
    BYTE* MosaicSlot(int row) { return Mosaic + size_t(Mod(row, 6)) * MosaicStride + 2; }
    BYTE* Plane(int half, int channel) { return Planes + size_t(half * 3 + channel) * PlaneStride; }
    BYTE* LumaRow(int row) { return Luma + size_t(Mod(row, 4)) * LumaStride + 1; }
    BYTE* URow(int row) { return Chroma + size_t(Mod(row, 4)) * ChromaStride; }
    BYTE* VRow(int row) { return Chroma + size_t(4 + Mod(row, 4)) * ChromaStride; }
    BYTE* Work(int i) { return Scratch + size_t(i) * PlaneStride; }
    BYTE* Neutral() { return Scratch + size_t(2) * PlaneStride; }
};

void Chain::RunBand(int band) const
{
    const int r0 = band * BandRows;
    const int r1 = std::min(H, r0 + BandRows);
    const int w = W;
    RollingRows rows(w);
    const BYTE* snapshot = Snapshot + size_t(band) * 2 * SnapshotRows * w;

    auto rawRow = [&](int i) -> const BYTE* {
        if (i >= r0 && i < r1)
            return Raw + size_t(i) * w;
        if (i < r0)
            return snapshot + size_t(i - (r0 - SnapshotRows)) * w;
        return snapshot + size_t(SnapshotRows + i - r1) * w;
    };
    // Corrects real row i into its ring slot (writing the band's own rows back to the mosaic,
    // as the reference front end does in place), or copies the real row a border row mirrors.
    auto loadRow = [&](int i) {
        const int slot = Mod(i, 6);
        if (rows.MosaicRow[slot] == i)
            return;
        BYTE* dst = rows.MosaicSlot(i);
        if (i >= 0 && i < H) {
            const BYTE* src = rawRow(i);
            K.FrontEnd(src, dst, w, Tables[(i & 1) * 2], Tables[(i & 1) * 2 + 1]);
            if (i + 8 < r1) {
                const BYTE* ahead = Raw + size_t(i + 8) * w;
                for (int c = 0; c < w; c += 64)
                    __builtin_prefetch(ahead + c);
            }
            dst[-1] = dst[0];
            dst[-2] = dst[1];
            dst[w] = dst[w - 1];
            dst[w + 1] = dst[w - 2];
            if (i >= r0 && i < r1)
                std::memcpy(Raw + size_t(i) * w, dst, w);
        } else {
            const int m = i < 0 ? -1 - i : 2 * H - 1 - i;
            std::memcpy(dst - 2, rows.MosaicSlot(m) - 2, w + 4);
        }
        rows.MosaicRow[slot] = i;
    };

    // With the YUV stage, edges need the luma row on each side of the band: one more pair
    // before and after it.
    const int firstPair = Yuv && r0 > 0 ? r0 - 2 : r0;
    const int endPair = Yuv && r1 < H ? r1 + 2 : r1;
    for (int p = firstPair; p < endPair; p += 2) {
        for (int i = p - 2; i <= p + 3; ++i)
            if (i >= 0 && i < H)
                loadRow(i);
        for (int i = p - 2; i <= p + 3; ++i)
            if (i < 0 || i >= H)
                loadRow(i);
        const BYTE* window[6];
        for (int i = 0; i < 6; ++i)
            window[i] = rows.MosaicSlot(p - 2 + i);
        BYTE* top[3] = {rows.Plane(0, 0), rows.Plane(0, 1), rows.Plane(0, 2)};
        BYTE* bottom[3] = {rows.Plane(1, 0), rows.Plane(1, 1), rows.Plane(1, 2)};
        K.DemosaicPair(window, w, top, bottom);

        if (!Yuv) {
            K.Interleave(top, w, Rgb + size_t(p) * 3 * w);
            K.Interleave(bottom, w, Rgb + size_t(p + 1) * 3 * w);
            continue;
        }
        for (int half = 0; half < 2; ++half) {
            const int r = p + half;
            BYTE* y = rows.LumaRow(r);
            K.RgbToYuv(half ? bottom : top, w, YuvParameters, y, rows.URow(r), rows.VRow(r));
            y[-1] = y[1];
            y[w] = y[w - 2];
        }
        auto finish = [&](int r) {
            if (r < r0 || r >= r1)
                return;
            const BYTE* y = rows.LumaRow(r);
            if (EdgesOn) {
                const int above = r == 0 ? 1 : r - 1;
                const int below = r == H - 1 ? H - 2 : r + 1;
                K.Edges(rows.LumaRow(above), y, rows.LumaRow(below), w, Thd, K_, rows.Work(0));
                y = rows.Work(0);
            }
            if (Gamma) {
                K.FrontEnd(y, rows.Work(1), w, Gamma, Gamma);
                y = rows.Work(1);
            }
            K.YuvToBgr(y, KeepU ? rows.URow(r) : rows.Neutral(), KeepV ? rows.VRow(r) : rows.Neutral(), w,
                       Rgb + size_t(H - 1 - r) * 3 * w);
        };
        finish(p - 1);
        finish(p);
        if (p + 2 == H)
            finish(p + 1);
    }
}

}  // namespace

const RawChainRowKernels& BestRowKernels()
{
    return *RowKernelSets().back();
}

bool RunBandedChain(RawUtil& u, const RawChainRowKernels& kernels)
{
    const RawProcessSettings& s = u.Active;
    if (u.RawData == nullptr || u.RgbData == nullptr || u.Width < 2 || u.Height < 2 || u.Width % 2 || u.Height % 2 ||
        u.Width > (1u << 24) || u.Height > (1u << 24))
        return false;
    Chain chain(kernels);
    chain.W = static_cast<int>(u.Width);
    chain.H = static_cast<int>(u.Height);
    chain.Raw = u.RawData;
    chain.Rgb = u.RgbData;
    chain.Yuv = s.YUVProcEnable != 0;
    if (chain.Yuv) {
        // Within these bounds every sum of the colour conversion fits 32 bits in every form
        // of the row kernels.
        for (int m : s.OutputColorMatrix)
            if (m < -32767 || m > 32767)
                return false;
        std::copy(std::begin(s.OutputColorMatrix), std::end(s.OutputColorMatrix), chain.YuvParameters.M);
        // The identity gains (64 on the diagonal: (64 u) >> 6 is u) give the bytes of no gain.
        const bool identity = s.UVGain1 == 64 && s.UVGain2 == 0 && s.UVGain3 == 0 && s.UVGain4 == 64;
        chain.YuvParameters.UvGain = s.UVGainEn != 0 && !identity;
        chain.YuvParameters.G1 = s.UVGain1;
        chain.YuvParameters.G2 = s.UVGain2;
        chain.YuvParameters.G3 = s.UVGain3;
        chain.YuvParameters.G4 = s.UVGain4;
        chain.EdgesOn = s.YEdgeEnhanceEn != 0;
        chain.Thd = s.YEdgeThd;
        chain.K_ = static_cast<BYTE>(s.YEdgeGain >> 5);
        chain.Gamma = s.YGammaEnable != 0 ? u.YGammaTable : nullptr;
        const int channel = s.Monochrome ? 1 : s.YUVDisplayChannel;
        chain.KeepU = channel != 1 && channel != 3;
        chain.KeepV = channel != 1 && channel != 2;
    }
    FrontEndTables(u, chain.Tables);

    // Bands of at least 8 rows, so that the mirrored border rows of the picture lie inside
    // the first and last band and every other row a band's windows reach lies in a neighbour.
    const int threads = WorkerPool::Concurrency();
    const int h = chain.H, w = chain.W;
    int bandRows = h;
    if (threads > 1 && h >= 32) {
        bandRows = std::max(8, (h / (threads * 4) + 1) & ~1);
    }
    chain.BandRows = bandRows;
    chain.Bands = (h + bandRows - 1) / bandRows;
    const int snap = Chain::SnapshotRows;
    // The calling thread's snapshot memory stays with it from picture to picture.
    thread_local std::vector<BYTE> snapshot;
    if (snapshot.size() < size_t(chain.Bands) * 2 * snap * w)
        snapshot.resize(size_t(chain.Bands) * 2 * snap * w);
    chain.Snapshot = snapshot.data();
    for (int b = 0; b < chain.Bands; ++b) {
        const int r0 = b * bandRows, r1 = std::min(h, r0 + bandRows);
        BYTE* dst = snapshot.data() + size_t(b) * 2 * snap * w;
        for (int i = 0; i < 2 * snap; ++i) {
            const int row = i < snap ? r0 - snap + i : r1 + i - snap;
            if (row >= 0 && row < h)
                std::memcpy(dst + size_t(i) * w, u.RawData + size_t(row) * w, w);
        }
    }
    WorkerPool::ParallelFor(chain.Bands, [&chain](int band) { chain.RunBand(band); });
    return true;
}
