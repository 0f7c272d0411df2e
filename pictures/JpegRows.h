// A JPEG encoder fed a band of rows at a time that writes exactly the bytes TurboJPEG's
// tjCompress2 writes for the same picture (B, G, R pixels, 4:2:0 sampling, the quality given,
// no flags): the same library under the same settings, with rows handed over as they are made.
// So a picture turned or mirrored on its way to the file never has to exist whole.
//
// Threads: any thread; every call has its own encoder.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/WinTypes.h"

// Rows per band: a multiple of the 16-row height of a 4:2:0 block row.
constexpr int JpegRowBand = 64;

// Fills rows[0 .. count-1] with rows first .. first + count - 1 of the picture, counted from the
// top; the rows must stay valid until the next call.
using JpegRowFeed = std::function<void(int first, int count, const BYTE** rows)>;

// Whether EncodeJpegRows writes what tjCompress2 would: TurboJPEG's environment switches
// (TJ_OPTIMIZE, TJ_ARITHMETIC, TJ_RESTART, TJ_PROGRESSIVE) change its files and are not
// followed here, so with one of them set the caller encodes with tjCompress2 itself.
bool JpegRowsMatchTurboJpeg();

// Encodes width x height pixels into out (capacity bytes; tjBufSize is always enough); false on
// any failure, the output then being meaningless.
bool EncodeJpegRows(int width, int height, int quality, const JpegRowFeed& feed, BYTE* out, std::size_t capacity,
                    std::size_t& size);
