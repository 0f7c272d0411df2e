// Row kernels of the banded raw chain (RawChainFast): the same arithmetic as the stages of
// RawUtil, one picture row (or row pair) at a time, in a portable form and, where the
// processor has it, a vector form chosen at run time. Every kernel yields exactly the bytes
// of the stage it stands for.
#pragma once

#include <vector>

#include "platform/WinTypes.h"

// Row pointers of the demosaicing window point at column 0 of a padded row: two valid
// samples before it and at least RowSlack bytes after the row's end may be read.
// Luma rows carry one valid sample before column 0 and one after the end.
constexpr int RowSlack = 64;

struct YuvRowParameters {
    int M[9];       // OutputColorMatrix
    bool UvGain;
    int G1, G2, G3, G4;
};

struct RawChainRowKernels {
    // Table look-up by column phase, dst[c] = (c even ? even : odd)[src[c]]: the front end
    // of a mosaic row, and the Y gamma with both tables the same.
    void (*FrontEnd)(const BYTE* src, BYTE* dst, int w, const BYTE* even, const BYTE* odd);
    // Demosaics the row pair whose blue row is rows[2]; rows[0..5] are rows -2..+3 around it.
    // Writes planar B, G, R for both rows.
    void (*DemosaicPair)(const BYTE* const rows[6], int w, BYTE* const top[3], BYTE* const bottom[3]);
    // Planar B, G, R to packed B, G, R.
    void (*Interleave)(const BYTE* const bgr[3], int w, BYTE* out);
    // Planar B, G, R to Y (w bytes) and U, V (w / 2 bytes each).
    void (*RgbToYuv)(const BYTE* const bgr[3], int w, const YuvRowParameters& p, BYTE* y, BYTE* u, BYTE* v);
    // Edge enhancement of the middle row.
    void (*Edges)(const BYTE* above, const BYTE* here, const BYTE* below, int w, int thd, int k, BYTE* out);
    // Y, U, V (already gamma-mapped and channel-selected) to packed B, G, R; may read RowSlack
    // bytes of Y and RowSlack / 2 of U and V beyond the row.
    void (*YuvToBgr)(const BYTE* y, const BYTE* u, const BYTE* v, int w, BYTE* out);
    // Packed YUY2 (Y0 U Y1 V) of w pixels, w even, to its Y row (w bytes) and U, V rows
    // (w / 2 bytes each).
    void (*SplitYuy2)(const BYTE* src, int w, BYTE* y, BYTE* u, BYTE* v);
    const char* Name;
};

// The portable kernels, and every set this processor can run, slowest first (the portable
// one first, the best one last).
const RawChainRowKernels& PortableRowKernels();
const std::vector<const RawChainRowKernels*>& RowKernelSets();
// Appends the vector sets the processor supports.
void AddVectorRowKernels(std::vector<const RawChainRowKernels*>& sets);

// Pixel range forms of the portable kernels, for the vector kernels' row ends.
void DemosaicPairRange(const BYTE* const rows[6], int begin, int end, BYTE* const top[3], BYTE* const bottom[3]);
void InterleaveRange(const BYTE* const bgr[3], int begin, int end, BYTE* out);
void RgbToYuvRange(const BYTE* const bgr[3], int begin, int end, const YuvRowParameters& p, BYTE* y, BYTE* u, BYTE* v);
void EdgesRange(const BYTE* above, const BYTE* here, const BYTE* below, int begin, int end, int thd, int k, BYTE* out);
void YuvToBgrRange(const BYTE* y, const BYTE* u, const BYTE* v, int begin, int end, BYTE* out);
void SplitYuy2Range(const BYTE* src, int begin, int end, BYTE* y, BYTE* u, BYTE* v);
