// The eight rotate/flip codes of a picture, as the image list records them per picture:
// code c is (c mod 4) quarter turns clockwise followed, for c >= 4, by a horizontal flip.
// 0 RotateNoneFlipNone, 1 Rotate90FlipNone, 2 Rotate180FlipNone, 3 Rotate270FlipNone,
// 4 RotateNoneFlipX, 5 Rotate90FlipX, 6 Rotate180FlipX, 7 Rotate270FlipX.
// Pure functions; any thread.
#pragma once

#include <vector>

#include "platform/WinTypes.h"

constexpr int RotateNoneFlipNone = 0;
constexpr int Rotate90FlipNone = 1;
constexpr int RotateNoneFlipX = 4;

// The code of `stored` followed by `step`.
int ComposeOrientation(int step, int stored);

// Turns a 24-bit B, G, R picture stored bottom-up (rows of 3 x width bytes) as it is seen:
// returns the turned rows, also bottom-up, and sets width and height to the new size.
std::vector<BYTE> RotateFlipPicture(const BYTE* pixels, int& width, int& height, int code);

// The size of a width x height picture turned by `code`.
void TurnedSize(int width, int height, int code, int& turnedWidth, int& turnedHeight);
// Rows firstRow .. firstRow + rowCount - 1 (counted from the top as seen) of the picture turned
// by `code`, into `out` top row first, 3 x turned width bytes each: what an encoder reading the
// turned picture from the top takes, without the whole turned picture ever being made.
void RotateFlipSeenRows(const BYTE* pixels, int width, int height, int code, int firstRow, int rowCount, BYTE* out);

