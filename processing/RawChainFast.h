// The raw chain in row bands over the worker pool, fused: each band corrects its mosaic rows
// into a few rolling rows, demosaics them, and (with the YUV stage) takes every row through
// the colour matrix, edges, Y gamma and the conversion back to B, G, R in one pass, without
// full-picture scratch buffers. The result in RgbData and the corrected mosaic in RawData are
// the bytes of the stages of RawUtil, which stay the reference; the working planes (YPlane,
// UPlane, VPlane, Yuy2Data) are not used.
//
// Runs on the caller's thread (the still pin's streaming thread) and the pool's threads.
#pragma once

#include "RawChainRows.h"

class RawUtil;

// The fastest row kernels this processor supports.
const RawChainRowKernels& BestRowKernels();

// Runs front end, demosaicing and, when enabled, the YUV stage for util's buffers and Active
// settings; the tone tables must have been built. Returns false without touching anything
// when these settings or this geometry lie outside what the banded chain reproduces exactly;
// the caller then runs the reference stages.
bool RunBandedChain(RawUtil& util, const RawChainRowKernels& kernels);
