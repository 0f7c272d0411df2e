// Row kernels of the banded resize: the same double-precision blend as the reference, one row
// at a time, portable and in vector forms chosen at run time. Every form gives the same bytes.
#pragma once

#include <cstddef>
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
    const char* Name;
};

// Every set this processor can run, the portable one first and the best one last.
const std::vector<const ResizeRowKernels*>& ResizeRowKernelSets();
const ResizeRowKernels& BestResizeRowKernels();

// ResizeBilinear (StoreImageThread.h) with the given kernels.
BOOL ResizeBilinearWith(const ResizeRowKernels& kernels, const BYTE* source, BYTE* target, int sw, int sh, int tw,
                        int th);
