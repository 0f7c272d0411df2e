// CMemFile: a seekable file held in memory, the byte container that picture conversion reads
// from and writes into.
//
// The file either owns its memory, which grows as writes go past the end (in multiples of the
// growth step), or has an outside buffer attached, which it reads and overwrites in place but
// never grows, reallocates or frees. Detach hands the memory back and leaves the file empty.
//
// Threads: one object belongs to one thread at a time; there is no internal lock.
// Failures are results, never exceptions: a write that cannot be stored returns FALSE and
// leaves the file as it was, a seek before the start returns -1 and keeps the position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "WinTypes.h"

class CMemFile {
public:
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    // An empty file that owns its memory and grows in steps of growBytes (0 is taken as 1024).
    explicit CMemFile(UINT growBytes = 1024);
    // A file over an outside buffer of size bytes: its length is size, writes stay inside it.
    CMemFile(BYTE* buffer, std::size_t size);
    ~CMemFile();

    CMemFile(const CMemFile&) = delete;
    CMemFile& operator=(const CMemFile&) = delete;

    // Frees or lets go of the current memory, then works over the outside buffer as above.
    void Attach(BYTE* buffer, std::size_t size);
    // Returns the memory (outside or own) and leaves an empty, growable file. Own memory
    // detached this way was allocated with new[] and must be freed with delete[].
    BYTE* Detach();

    // Reads up to count bytes from the position; returns how many were read.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes count bytes at the position, growing own memory as needed (a gap left by a seek
    // past the end reads as zeros). FALSE when the bytes cannot be stored: out of memory, or
    // past the end of an attached buffer.
    BOOL Write(const void* buffer, std::size_t count);

    // Returns the new position, or -1 (position unchanged) for a position before the start.
    // A position past the end is allowed; the next write fills the gap.
    std::int64_t Seek(std::int64_t offset, SeekPosition from);
    void SeekToBegin() { Position = 0; }
    std::uint64_t SeekToEnd();
    std::uint64_t GetPosition() const { return Position; }
    std::uint64_t GetLength() const { return Length; }
    // Shortens or lengthens (zero-filled) the file; FALSE when own memory cannot grow or an
    // attached buffer is too small. The position is kept.
    BOOL SetLength(std::uint64_t length);

    // The file's bytes, valid until the next write, SetLength, Attach or Detach.
    const BYTE* Data() const { return Buffer; }
    UINT GetGrowBytes() const { return GrowBytes; }
    bool IsAttached() const { return Attached; }

private:
    BOOL Reserve(std::size_t needed);
    void Clear();

    BYTE* Buffer = nullptr;
    std::size_t Capacity = 0;
    std::size_t Length = 0;
    std::size_t Position = 0;
    UINT GrowBytes = 1024;
    bool Attached = false;
};
