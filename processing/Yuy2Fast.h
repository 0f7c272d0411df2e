// The YUY2 still conversion in row bands over the worker pool with the row kernels of the raw
// chain: the bytes of Yuy2ToRgb24, which stays the reference.
#pragma once

#include "RawChainRows.h"

// Converts packed YUY2 (Y0 U Y1 V) of width x height pixels to B, G, R rows of 3 x width
// bytes, the first source row becoming the last row in memory, exactly as Yuy2ToRgb24 does.
void Yuy2ToRgb24Fast(BYTE* destination, int width, const BYTE* source, int height);

// The same with a given kernel set (for the tests).
void Yuy2ToRgb24Banded(BYTE* destination, int width, const BYTE* source, int height,
                       const RawChainRowKernels& kernels);
