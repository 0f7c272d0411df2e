// The scanner's 3x3 colour-conversion matrix as it lives in its registers: the two register maps,
// the encoding of an entry into register bytes and back, and the column-wise colour balance.
// Pure functions; any thread.
//
// Row 0 (luminance) entries are unsigned bytes; rows 1 and 2 are signed values of 10 bits on the
// standard map and 11 bits on the alternative map, each split into a high and a low register.
#pragma once

#include <array>

#include "platform/ScannerRegisters.h"
#include "platform/WinTypes.h"

constexpr int ColorMatrixRegisterCount = 15;
// The commit register as the tool windows write it; the main window's register access sends it
// to the alternative map's own commit register on that map.
constexpr WORD ColorMatrixCommitRegister = StandardScannerMap.MatrixCommit;

using ColorMatrix = std::array<int, 9>;  // row-major; rows Y, U, V; columns R, G, B

// The fifteen registers in the order they are read and written: [0][0], [0][1], [0][2], then
// high and low of [1][0], [1][1], [1][2], [2][0], [2][1], [2][2].
const std::array<WORD, ColorMatrixRegisterCount>& ColorMatrixRegisters(bool altRegisterMap);

// The range an entry of `row` can hold on the map.
int ColorMatrixEntryMin(int row, bool altRegisterMap);
int ColorMatrixEntryMax(int row, bool altRegisterMap);

// Register bytes of a matrix, in register order (entries are taken by their low bits).
std::array<BYTE, ColorMatrixRegisterCount> EncodeColorMatrix(const ColorMatrix& matrix, bool altRegisterMap);
// The matrix the register bytes hold.
ColorMatrix DecodeColorMatrix(const std::array<BYTE, ColorMatrixRegisterCount>& bytes, bool altRegisterMap);

// Column c of base scaled by 1 + gain[c] / 32 (truncated toward zero), then held within the
// row's range, so what the registers receive is the matrix that is mirrored to the processing.
ColorMatrix BalanceColorMatrix(const ColorMatrix& base, int rGain, int gGain, int bGain, bool altRegisterMap);
