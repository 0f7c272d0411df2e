// The plain 24-bit BMP in which the program stores a picture for later: a 14-byte file header
// and a 40-byte info header (24 bits, BI_RGB, positive height, every other field 0), then the
// picture's rows in buffer order.
//
// A picture that is to be enlarged to twice its width and height before it is used (the store
// keeps a 3600 DPI picture at the size of its 1800 DPI step, a fourth of the bytes) says so in the
// file header's first reserved field: the bytes 'X', '2'. Readers of the format ignore that
// field and read the picture as it is in the file; earlier stores leave it 0 and hold the
// picture at its final size.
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
// The enlargements a stored picture may ask for: none, or twice its width and height.
enum class StoreEnlargement { None = 1, Double = 2 };
// The 54 header bytes for a width x height picture.
void StoreBitmapHeaders(int width, int height, BYTE (&headers)[StoreBitmapHeaderSize],
                        StoreEnlargement enlargement = StoreEnlargement::None);
// True when `headers` are exactly what StoreBitmapHeaders writes for some positive width and
// height and an enlargement, which it then gives.
bool IsStoreBitmapHeaders(const BYTE (&headers)[StoreBitmapHeaderSize], int& width, int& height,
                          StoreEnlargement* enlargement = nullptr);
// The enlargement a file's first bytes ask for: Double only for the reserved field's 'X', '2'.
StoreEnlargement StoreBitmapEnlargement(const BYTE* fileStart, std::size_t length);
// Writes all bytes to a file descriptor, retrying short writes; false on any failure.
bool WriteAllBytes(int fd, const BYTE* data, std::size_t length);
// Reads exactly `length` bytes, retrying short reads; false on any failure or an early end.
bool ReadAllBytes(int fd, BYTE* data, std::size_t length);
// Writes headers and rows to an open file descriptor, checking every write for its full
// length; FALSE on any failure (a full disk included).
BOOL WriteStoreBitmap(int fd, const BYTE* pixels, int width, int height,
                      StoreEnlargement enlargement = StoreEnlargement::None);
