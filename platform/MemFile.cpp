/*
 * Implements a growable or attached byte buffer with a file position. Write and SetLength go
 * through Reserve, the one place where memory grows and where an attached buffer refuses to.
 * Length is the file's size, Capacity the memory behind it, and Position may lie beyond both after
 * a Seek. Clear is the shared way back to the empty state for Attach, Detach and the destructor.
 */
#include "MemFile.h"

#include <cstring>
#include <limits>
#include <new>

CMemFile::CMemFile(UINT growBytes) : GrowBytes(growBytes == 0 ? 1024 : growBytes) {}

CMemFile::CMemFile(BYTE* buffer, std::size_t size)
{
    // The member defaults have already set Buffer to null, so the Clear inside Attach has nothing
    // to free.
    Attach(buffer, size);
}

CMemFile::~CMemFile()
{
    Clear();
}

void CMemFile::Clear()
{
    if (!Attached)
        delete[] Buffer;
    Buffer = nullptr;
    Capacity = Length = Position = 0;
    Attached = false;
}

void CMemFile::Attach(BYTE* buffer, std::size_t size)
{
    // Runs before the new buffer is taken over, so that buffer must not be memory this object
    // owns.
    Clear();
    Buffer = buffer;
    Capacity = Length = buffer != nullptr ? size : 0;
    Attached = true;
}

BYTE* CMemFile::Detach()
{
    BYTE* buffer = Buffer;
    Buffer = nullptr;  // handed out: Clear must not free it
    Attached = false;
    Clear();
    return buffer;
}

BOOL CMemFile::Reserve(std::size_t needed)
{
    if (needed <= Capacity)
        return TRUE;
    // Reached only when more than the attached size is needed.
    if (Attached)
        return FALSE;
    // Round up to the growth step, and grow by at least half the current size so that a file
    // written in many small pieces is not copied over and over.
    std::size_t step = GrowBytes;
    std::size_t target = needed;
    if (target < Capacity + Capacity / 2)
        target = Capacity + Capacity / 2;
    // Keeps the rounding below from overflowing. For example, with Capacity 1024, step 1024 and
    // 1500 bytes needed, the target is first raised to 1536 and then rounded up to 2048.
    if (target > std::numeric_limits<std::size_t>::max() - step)
        return FALSE;
    target = (target + step - 1) / step * step;
    BYTE* grown = new (std::nothrow) BYTE[target];
    if (grown == nullptr)
        return FALSE;
    if (Length != 0)
        std::memcpy(grown, Buffer, Length);
    // The old block goes only after the new one is allocated and filled, so a failed allocation
    // leaves the file intact.
    delete[] Buffer;
    Buffer = grown;
    Capacity = target;
    return TRUE;
}

std::size_t CMemFile::Read(void* buffer, std::size_t count)
{
    if (Position >= Length || count == 0)
        return 0;
    std::size_t available = Length - Position;
    if (count > available)
        count = available;
    std::memcpy(buffer, Buffer + Position, count);
    Position += count;
    return count;
}

BOOL CMemFile::Write(const void* buffer, std::size_t count)
{
    // Writing nothing succeeds even past the end, and neither fills the gap nor changes the
    // length.
    if (count == 0)
        return TRUE;
    if (count > std::numeric_limits<std::size_t>::max() - Position)
        return FALSE;
    std::size_t endPosition = Position + count;
    if (!Reserve(endPosition))
        return FALSE;
    // Memory past Length is uninitialised or left over from a longer file, so the gap is cleared.
    // With Length 10 and Position 16, a 4-byte write zeroes bytes 10 to 15 and makes Length 20.
    if (Position > Length)
        std::memset(Buffer + Length, 0, Position - Length);
    std::memcpy(Buffer + Position, buffer, count);
    Position = endPosition;
    if (endPosition > Length)
        Length = endPosition;
    return TRUE;
}

std::int64_t CMemFile::Seek(std::int64_t offset, SeekPosition from)
{
    std::int64_t base = 0;
    if (from == current)
        base = static_cast<std::int64_t>(Position);
    else if (from == end)
        base = static_cast<std::int64_t>(Length);
    // base is taken as non-negative, so adding a negative offset cannot overflow; for a positive
    // one the limit is tested before the addition.
    if ((offset < 0 && base + offset < 0) ||
        (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset))
        return -1;
    Position = static_cast<std::size_t>(base + offset);
    return static_cast<std::int64_t>(Position);
}

std::uint64_t CMemFile::SeekToEnd()
{
    Position = Length;
    return Position;
}

BOOL CMemFile::SetLength(std::uint64_t length)
{
    if (length > std::numeric_limits<std::size_t>::max())
        return FALSE;
    std::size_t newLength = static_cast<std::size_t>(length);
    if (!Reserve(newLength))
        return FALSE;
    if (newLength > Length)
        std::memset(Buffer + Length, 0, newLength - Length);
    // Shortening keeps the memory and Capacity, so an attached file can be lengthened again up to
    // its original size. Position may now lie past the end, where Read returns 0.
    Length = newLength;
    return TRUE;
}
