// Buffers for full-size pictures (up to 7392 x 4928 x 3 bytes). Taken in large pages where the
// system offers them on request: the first touch of a fresh 100 MB buffer in small pages costs
// tens of thousands of page faults, more than reading or encoding the picture it holds.
// Any thread.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "platform/WinTypes.h"

struct LargeBufferFree {
    void operator()(BYTE* p) const { std::free(p); }
};
using LargeBuffer = std::unique_ptr<BYTE[], LargeBufferFree>;

// Uninitialised bytes, or null when memory ran out.
LargeBuffer AllocateLargeBuffer(std::size_t bytes);
