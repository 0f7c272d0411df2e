#include "pictures/LargeBuffer.h"

#include <sys/mman.h>

#include <algorithm>

LargeBuffer AllocateLargeBuffer(std::size_t bytes)
{
    constexpr std::size_t LargePage = std::size_t{2} << 20;
    if (bytes < LargePage)
        return LargeBuffer(static_cast<BYTE*>(std::malloc(bytes == 0 ? 1 : bytes)));
    const std::size_t rounded = (bytes + LargePage - 1) & ~(LargePage - 1);
    BYTE* p = static_cast<BYTE*>(std::aligned_alloc(LargePage, rounded));
    if (p != nullptr)
        ::madvise(p, rounded, MADV_HUGEPAGE);  // only advice: small pages work the same
    return LargeBuffer(p);
}

CBufferPool::Buffer CBufferPool::Take(std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        // The smallest free one that fits, unless it is more than twice the size: a run asks for
        // a few sizes over and over (a picture as read, the same enlarged, its JPEG), and a small
        // request that took a large buffer would leave the next large one a fresh buffer to touch.
        auto best = Free.end();
        for (auto it = Free.begin(); it != Free.end(); ++it)
            if (it->Capacity >= bytes && it->Capacity / 2 <= bytes &&
                (best == Free.end() || it->Capacity < best->Capacity))
                best = it;
        if (best != Free.end()) {
            Buffer buffer = std::move(*best);
            Free.erase(best);
            return buffer;
        }
    }
    Buffer buffer;
    buffer.Data = AllocateLargeBuffer(bytes);
    buffer.Capacity = buffer.Data ? bytes : 0;
    return buffer;
}

void CBufferPool::Give(Buffer buffer)
{
    if (!buffer.Data)
        return;
    std::lock_guard<std::mutex> guard(Lock);
    if (Free.size() < MaxFree) {
        Free.push_back(std::move(buffer));
        return;
    }
    // Full: the smallest of them all goes, the new one included.
    auto smallest = std::min_element(Free.begin(), Free.end(),
                                     [](const Buffer& a, const Buffer& b) { return a.Capacity < b.Capacity; });
    if (smallest->Capacity < buffer.Capacity)
        *smallest = std::move(buffer);
}
