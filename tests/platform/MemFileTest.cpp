/*
 * Checks the in-memory file in its two states: owning a buffer that grows as it is written, and
 * working inside a buffer lent by the caller, which keeps its size. Attach and Detach move between
 * them, and one position serves both reading and writing, so the tests seek back before reading
 * what they wrote.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/MemFile.h"

namespace {

std::vector<BYTE> Contents(const CMemFile& file)
{
    return std::vector<BYTE>(file.Data(), file.Data() + file.GetLength());
}

TEST(MemFile, GrowsInStepsAndReadsBack)
{
    CMemFile file(1024);
    EXPECT_EQ(file.GetLength(), 0u);
    std::vector<BYTE> data(3000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(i * 7);
    // Thirty writes of 100 bytes pass the 1024 step in mid-write, at bytes 1000 to 1099, so
    // growing must keep what is already there.
    for (std::size_t off = 0; off < data.size(); off += 100)
        ASSERT_TRUE(file.Write(data.data() + off, 100));
    EXPECT_EQ(file.GetLength(), 3000u);
    EXPECT_EQ(file.GetPosition(), 3000u);
    EXPECT_EQ(Contents(file), data);

    file.SeekToBegin();
    std::vector<BYTE> back(4000, 0xEE);
    EXPECT_EQ(file.Read(back.data(), back.size()), 3000u);  // short read at the end
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(file.Read(back.data(), 10), 0u);
}

TEST(MemFile, SeekAndOverwriteKeepTheLength)
{
    CMemFile file;
    const char text[] = "0123456789";
    ASSERT_TRUE(file.Write(text, 10));
    EXPECT_EQ(file.Seek(2, CMemFile::begin), 2);
    ASSERT_TRUE(file.Write("ab", 2));
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.Seek(-1, CMemFile::end), 9);
    EXPECT_EQ(file.Seek(-3, CMemFile::current), 6);
    EXPECT_EQ(file.Seek(-7, CMemFile::current), -1);  // before the start: refused
    EXPECT_EQ(file.GetPosition(), 6u);
    EXPECT_EQ(std::memcmp(file.Data(), "01ab456789", 10), 0);

    // Past the end: the gap reads as zeros.
    EXPECT_EQ(file.Seek(4, CMemFile::end), 14);
    ASSERT_TRUE(file.Write("Z", 1));
    // Ten bytes, a gap of four and the Z make 15.
    ASSERT_EQ(file.GetLength(), 15u);
    EXPECT_EQ(std::memcmp(file.Data() + 10, "\0\0\0\0Z", 5), 0);
}

TEST(MemFile, AttachedBufferIsUsedInPlaceNeverGrownAndHandedBack)
{
    BYTE outside[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CMemFile file(1024);
    file.Attach(outside, sizeof outside);
    EXPECT_EQ(file.GetLength(), 8u);
    BYTE buf[8] = {};
    EXPECT_EQ(file.Read(buf, 8), 8u);
    EXPECT_EQ(std::memcmp(buf, outside, 8), 0);

    file.SeekToBegin();
    EXPECT_TRUE(file.Write("xy", 2));
    EXPECT_EQ(outside[0], 'x');
    file.Seek(7, CMemFile::begin);
    EXPECT_FALSE(file.Write("ab", 2));  // would run past the outside buffer
    // The write needs 7 + 2 = 9 bytes and fails as a whole; not even the byte that would fit is
    // stored.
    EXPECT_EQ(outside[7], 8);
    EXPECT_FALSE(file.SetLength(9));

    // The lent buffer comes back as the same pointer and is not the file's to free: outside is on
    // the stack.
    EXPECT_EQ(file.Detach(), outside);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_FALSE(file.IsAttached());
    // After detaching, the file is an ordinary growable one again.
    EXPECT_TRUE(file.Write("abc", 3));
    EXPECT_EQ(file.GetLength(), 3u);
}

TEST(MemFile, DetachedOwnMemoryBelongsToTheCaller)
{
    CMemFile file;
    ASSERT_TRUE(file.Write("hello", 5));
    BYTE* memory = file.Detach();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(std::memcmp(memory, "hello", 5), 0);
    EXPECT_EQ(file.GetLength(), 0u);
    delete[] memory;  // the sanitizer build checks the new[]/delete[] pairing
}

TEST(MemFile, SetLengthTruncatesAndZeroFills)
{
    CMemFile file;
    ASSERT_TRUE(file.Write("abcdef", 6));
    ASSERT_TRUE(file.SetLength(3));
    EXPECT_EQ(Contents(file), (std::vector<BYTE>{'a', 'b', 'c'}));
    // Growing after a cut must clear bytes 3 and 4, or the old d and e would come back.
    ASSERT_TRUE(file.SetLength(5));
    EXPECT_EQ(Contents(file), (std::vector<BYTE>{'a', 'b', 'c', 0, 0}));
}

}  // namespace
