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
