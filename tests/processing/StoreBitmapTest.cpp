/*
 * Checks a bitmap writer by its bytes: small images go through a temporary file and are read back,
 * so headers, padding and row order are compared as stored. A device that refuses writes covers
 * the failure path. The header builder and recogniser are then run against each other without
 * pixels.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "processing/StoreBitmap.h"

namespace {

std::vector<BYTE> WriteToTempFile(const std::vector<BYTE>& pixels, int w, int h)
{
    char path[] = "/tmp/store-bitmap-XXXXXX";
    // mkstemp fills in the X's in place and opens for reading and writing, so path must be a
    // writable array and one descriptor serves both steps.
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(WriteStoreBitmap(fd, pixels.data(), w, h));
    std::vector<BYTE> contents(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    EXPECT_EQ(pread(fd, contents.data(), contents.size(), 0), static_cast<ssize_t>(contents.size()));
    close(fd);
    unlink(path);
    return contents;
}

uint32_t Le32(const std::vector<BYTE>& b, size_t at)
{
    // The top byte is widened to unsigned first, because a BYTE promotes to int and 0x80 << 24
    // does not fit in a signed 32-bit int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(StoreBitmap, HeadersToTheByte)
{
    const int w = 4, h = 3;
    std::vector<BYTE> pixels(w * h * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<BYTE>(i);
    const auto file = WriteToTempFile(pixels, w, h);
    ASSERT_EQ(file.size(), 54u + 36);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // File size is 54 + 3 rows of 12 bytes = 90. Offset 26 reads two 16-bit fields at once: 1
    // plane below, 24 bits per pixel above.
    const std::pair<size_t, uint32_t> fields[] = {{2, 90}, {6, 0}, {10, 54}, {14, 40}, {18, 4}, {22, 3},
                                                  {26, 1 | 24 << 16}, {30, 0}, {34, 0}, {38, 0}, {42, 0},
                                                  {46, 0}, {50, 0}};
    for (auto [offset, value] : fields)
        EXPECT_EQ(Le32(file, offset), value) << "offset " << offset;
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 54)) << "rows in buffer order";
}

TEST(StoreBitmap, RowsOfOddLengthArePaddedToFourBytes)
{
    const int w = 2, h = 2;  // 6-byte rows
    const std::vector<BYTE> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto file = WriteToTempFile(pixels, w, h);
    ASSERT_EQ(file.size(), 54u + 16);
    EXPECT_EQ(Le32(file, 2), 70u);
    const std::vector<BYTE> rows(file.begin() + 54, file.end());
    EXPECT_EQ(rows, (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
}

TEST(StoreBitmap, AFullDiskIsAFailure)
{
    // On Linux this device opens normally and fails writes with ENOSPC.
    const int fd = open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    const std::vector<BYTE> pixels(64 * 64 * 3, 7);
    EXPECT_FALSE(WriteStoreBitmap(fd, pixels.data(), 64, 64));
    close(fd);
}

TEST(StoreBitmap, ItsOwnHeadersAreKnownAgainAndNothingElse)
{
    BYTE h[StoreBitmapHeaderSize];
    StoreBitmapHeaders(3696, 2464, h);
    int w = 0, hh = 0;
    ASSERT_TRUE(IsStoreBitmapHeaders(h, w, hh));
    EXPECT_EQ(w, 3696);
    EXPECT_EQ(hh, 2464);
    // Any other byte (a resolution, another depth, a file size that does not fit) is not ours.
    for (int at : {0, 2, 10, 14, 26, 28, 30, 38, 53}) {
        BYTE changed[StoreBitmapHeaderSize];
        std::copy(std::begin(h), std::end(h), changed);
        // One flipped bit is enough: at byte 2 the size 54 + 11088 * 2464 = 27320886 becomes
        // 27320887 and no longer matches the dimensions.
        changed[at] ^= 1;
        EXPECT_FALSE(IsStoreBitmapHeaders(changed, w, hh)) << "byte " << at;
    }
    StoreBitmapHeaders(5, -3, h);  // a top-down height is never stored
    EXPECT_FALSE(IsStoreBitmapHeaders(h, w, hh));
}

}  // namespace
