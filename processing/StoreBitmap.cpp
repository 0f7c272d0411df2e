/*
 * Builds the 54 header bytes of a stored picture, recognises them again, and writes headers and
 * rows to a file descriptor. StoreBitmapHeaders alone fixes the layout: the writer sends out its
 * bytes, and the recogniser rebuilds them from the size it has read and compares the two. Reading
 * and writing share one loop that carries on after a partial transfer.
 */
#include "StoreBitmap.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/MediaTypes.h"

namespace {

void Put16(BYTE* p, unsigned v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE* p, std::uint32_t v)
{
    // Lowest byte first whatever the machine's own byte order: 300 (0x12C) is stored as 2C 01 00
    // 00.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

namespace {

// Repeats a read or write until all bytes have moved; false on an error or an early end.
template <class Pointer, class Transfer>
bool TransferAll(Pointer data, std::size_t length, Transfer transfer)
{
    while (length > 0) {
        const ssize_t n = transfer(data, length);
        // A signal came before any byte moved, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file for a read; for a write, stopping here keeps the loop from
        // spinning without progress.
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteAllBytes(int fd, const BYTE* data, std::size_t length)
{
    return TransferAll(data, length, [fd](const BYTE* p, std::size_t n) { return ::write(fd, p, n); });
}

bool ReadAllBytes(int fd, BYTE* data, std::size_t length)
{
    return TransferAll(data, length, [fd](BYTE* p, std::size_t n) { return ::read(fd, p, n); });
}

std::size_t StoreBitmapRowBytes(int width)
{
    // Rounds up to a multiple of 4: width 5 gives 15 bytes, stored as 16, while width 4 gives 12
    // and stays 12.
    return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

void StoreBitmapHeaders(int width, int height, BYTE (&h)[StoreBitmapHeaderSize], StoreEnlargement enlargement)
{
    std::memset(h, 0, sizeof h);
    h[0] = 'B';
    h[1] = 'M';
    if (enlargement == StoreEnlargement::Double) {
        h[6] = 'X';
        h[7] = '2';
    }
    // The size of the whole file: a 5 x 2 picture gives 54 + 16 x 2 = 86.
    Put32(h + 2, static_cast<std::uint32_t>(StoreBitmapHeaderSize + StoreBitmapRowBytes(width) * height));
    Put32(h + 10, StoreBitmapHeaderSize);
    Put32(h + 14, sizeof(BITMAPINFOHEADER));
    Put32(h + 18, static_cast<std::uint32_t>(width));
    Put32(h + 22, static_cast<std::uint32_t>(height));
    Put16(h + 26, 1);
    Put16(h + 28, 24);
}

StoreEnlargement StoreBitmapEnlargement(const BYTE* fileStart, std::size_t length)
{
    return length >= 8 && fileStart[0] == 'B' && fileStart[1] == 'M' && fileStart[6] == 'X' && fileStart[7] == '2'
               ? StoreEnlargement::Double
               : StoreEnlargement::None;
}

bool IsStoreBitmapHeaders(const BYTE (&headers)[StoreBitmapHeaderSize], int& width, int& height,
                          StoreEnlargement* enlargement)
{
    const auto get32 = [&headers](int at) {
        return static_cast<std::int32_t>(headers[at] | (headers[at + 1] << 8) | (headers[at + 2] << 16) |
                                         (static_cast<std::uint32_t>(headers[at + 3]) << 24));
    };
    const std::int32_t w = get32(18), h = get32(22);
    if (w <= 0 || h <= 0)
        return false;
    const StoreEnlargement asked = StoreBitmapEnlargement(headers, sizeof headers);
    BYTE expected[StoreBitmapHeaderSize];
    // Comparing against freshly built headers also checks the file size, the bit depth and the
    // fields that must be 0.
    StoreBitmapHeaders(w, h, expected, asked);
    if (std::memcmp(headers, expected, sizeof expected) != 0)
        return false;
    width = w;
    height = h;
    if (enlargement)
        *enlargement = asked;
    return true;
}

BOOL WriteStoreBitmap(int fd, const BYTE* pixels, int width, int height, StoreEnlargement enlargement)
{
    if (fd < 0 || pixels == nullptr || width <= 0 || height <= 0)
        return FALSE;
    BYTE headers[StoreBitmapHeaderSize];
    StoreBitmapHeaders(width, height, headers, enlargement);
    if (!WriteAllBytes(fd, headers, sizeof headers))
        return FALSE;
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    const std::size_t stored = StoreBitmapRowBytes(width);
    if (row == stored)
        return WriteAllBytes(fd, pixels, row * height) ? TRUE : FALSE;
    // One buffer serves every row: the copy covers only the first 3 x width bytes, so the padding
    // behind them stays zero.
    std::vector<BYTE> padded(stored, 0);
    for (int r = 0; r < height; ++r) {
        std::memcpy(padded.data(), pixels + row * r, row);
        if (!WriteAllBytes(fd, padded.data(), stored))
            return FALSE;
    }
    return TRUE;
}
