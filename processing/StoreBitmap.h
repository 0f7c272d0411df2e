// The plain 24-bit BMP in which the program stores a picture for later: a 14-byte file header
// and a 40-byte info header (24 bits, BI_RGB, positive height, every other field 0), then the
// picture's rows in buffer order.
//
// Rows of 3 x width bytes are a multiple of 4 for every width the store produces, so they are
// written as they are. For other widths each row is padded with zeros to 4 bytes, as readers
// of the format require, and the file size counts the padding.
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

constexpr std::size_t StoreBitmapHeaderSize = 54;

// Bytes of one stored row, padding included.
std::size_t StoreBitmapRowBytes(int width);
// The 54 header bytes for a width x height picture.
void StoreBitmapHeaders(int width, int height, BYTE (&headers)[StoreBitmapHeaderSize]);
// True when `headers` are exactly what StoreBitmapHeaders writes for some positive width and
// height, which it then gives.
bool IsStoreBitmapHeaders(const BYTE (&headers)[StoreBitmapHeaderSize], int& width, int& height);
// Writes all bytes to a file descriptor, retrying short writes; false on any failure.
bool WriteAllBytes(int fd, const BYTE* data, std::size_t length);
// Reads exactly `length` bytes, retrying short reads; false on any failure or an early end.
bool ReadAllBytes(int fd, BYTE* data, std::size_t length);
// Writes headers and rows to an open file descriptor, checking every write for its full
// length; FALSE on any failure (a full disk included).
BOOL WriteStoreBitmap(int fd, const BYTE* pixels, int width, int height);
