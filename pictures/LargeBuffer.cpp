#include "pictures/LargeBuffer.h"

#include <sys/mman.h>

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
        auto best = Free.end();
        for (auto it = Free.begin(); it != Free.end(); ++it)
            if (it->Capacity >= bytes && (best == Free.end() || it->Capacity < best->Capacity))
                best = it;
        if (best != Free.end()) {
            Buffer buffer = std::move(*best);
            Free.erase(best);
            return buffer;
        }
        // None fits: a free one that is too small only holds memory the new one needs.
        if (!Free.empty())
            Free.erase(Free.begin());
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
    if (Free.size() < MaxFree)
        Free.push_back(std::move(buffer));
}
