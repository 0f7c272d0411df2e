// Row kernels of the banded resize: the same double-precision blend as the reference, one row
// at a time, portable and in vector forms chosen at run time. Every form gives the same bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/WinTypes.h"

// One source row across to the target width, per target byte i:
// out[i] = trunc(row[N[i]] x F[i] + row[P[i]] x G[i]), where G = 1 - F; a copied sample has
// F = 0, G = 1 and N = P. Blocks of 64 target bytes whose sources lie within 128 bytes from
// Base carry their offsets relative to it, for the vector form.
struct AcrossPlan {
    std::vector<int> P, N;
    std::vector<double> F, G;
    int SourceBytes = 0;
    std::vector<int> Base;            // per block
    std::vector<BYTE> BlockP, BlockN;  // 64 per block
    bool BlocksFit = false;
};

struct ResizeRowKernels {
    void (*Across)(const BYTE* row, const AcrossPlan& plan, BYTE* out);
    // out[i] = trunc(n[i] x f + p[i] x (1 - f)) for i < count.
    void (*Down)(const BYTE* p, const BYTE* n, double f, std::size_t count, BYTE* out);
    // The same, for a target far larger than the caches that nothing reads soon.
    void (*DownToMemory)(const BYTE* p, const BYTE* n, double f, std::size_t count, BYTE* out);
    const char* Name;
};

// Every set this processor can run, the portable one first and the best one last.
const std::vector<const ResizeRowKernels*>& ResizeRowKernelSets();
const ResizeRowKernels& BestResizeRowKernels();

// ResizeBilinear (StoreImageThread.h) with the given kernels.
BOOL ResizeBilinearWith(const ResizeRowKernels& kernels, const BYTE* source, BYTE* target, int sw, int sh, int tw,
                        int th);

// Where target position j of `to` samples falls between source samples 0 .. from-1:
// x = (from - 1) * j / (to - 1); the two ends copy the source's ends.
struct ResizeTap {
    int d;      // truncate(x)
    double f;   // x - d
    bool copy;  // an end, or no right-hand neighbour: take sample d as it is
};
std::vector<ResizeTap> ResizeTaps(int from, int to);

// Everything a resize from sw x sh to tw x th needs but the pixels.
struct ResizePlan {
    int Sw = 0, Sh = 0, Tw = 0, Th = 0;
    std::vector<ResizeTap> Down;
    AcrossPlan Across;
};
ResizePlan MakeResizePlan(int sw, int sh, int tw, int th);

// Target rows of one resize, any of them in any order, each the bytes ResizeBilinear writes
// there: a row blends two source rows taken across, and the last two taken across are kept
// for the rows after it. toMemory: the rows go to a whole picture far larger than the caches,
// not to a band read at once. One thread; the plan and the source outlive it.
class CResizeRows {
public:
    CResizeRows(const ResizeRowKernels& kernels, const ResizePlan& plan, const BYTE* source, bool toMemory = false);
    bool Ok() const { return Held != nullptr; }  // false when memory ran out
    void Row(int j, BYTE* out);

private:
    const BYTE* Across(int r, int keep);

    const ResizeRowKernels& Kernels;
    const ResizePlan& Plan;
    const BYTE* Source;
    const bool ToMemory;
    std::size_t RowBytes;
    std::unique_ptr<BYTE[]> Held;
    int HeldRow[2] = {-1, -1};
};

// Row j of a resize made the other way round, down first and then across. With T the
// transpose, row j of T(ResizeBilinear(P, tw, th)) is this row of T(P) under the plan
// MakeResizePlan(sh, sw, th, tw): each of its bytes comes from the same two bytes by the same
// blend as in the resize of P. `middle` holds plan.Sw pixels.
void ResizeRowDownFirst(const ResizeRowKernels& kernels, const ResizePlan& plan, const BYTE* source, int j,
                        BYTE* middle, BYTE* out);
