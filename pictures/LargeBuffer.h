// Buffers for full-size pictures (up to 7392 x 4928 x 3 bytes). Taken in large pages where the
// system offers them on request: the first touch of a fresh 100 MB buffer in small pages costs
// tens of thousands of page faults, more than reading or encoding the picture it holds. A run
// over several pictures keeps its buffers in a pool, so only its first pictures pay even that.
// Any thread.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WinTypes.h"

struct LargeBufferFree {
    void operator()(BYTE* p) const { std::free(p); }
};
using LargeBuffer = std::unique_ptr<BYTE[], LargeBufferFree>;

// Uninitialised bytes, or null when memory ran out.
LargeBuffer AllocateLargeBuffer(std::size_t bytes);

// Buffers handed out and taken back by the threads of one run; everything is freed with it.
// At most MaxFree buffers wait for reuse; when more come back, the smallest go.
class CBufferPool {
public:
    struct Buffer {
        LargeBuffer Data;
        std::size_t Capacity = 0;
    };
    static constexpr std::size_t MaxFree = 4;

    // A buffer of at least `bytes`: the smallest free one that fits and is at most twice as
    // large, else a new one (Data null when memory ran out).
    Buffer Take(std::size_t bytes);
    void Give(Buffer buffer);

private:
    std::mutex Lock;
    std::vector<Buffer> Free;  // guarded by Lock
};
