// The save run's buffer pool: each size a run asks for comes back to the same request.
#include <gtest/gtest.h>

#include "pictures/LargeBuffer.h"

namespace {

TEST(BufferPool, ReusesBuffersBySizeAndKeepsTheLargestWhenFull)
{
    constexpr std::size_t Small = 26u << 20, Large = 104u << 20;
    CBufferPool pool;
    CBufferPool::Buffer small = pool.Take(Small), large = pool.Take(Large);
    ASSERT_TRUE(small.Data && large.Data);
    BYTE* const smallAt = small.Data.get();
    BYTE* const largeAt = large.Data.get();
    pool.Give(std::move(large));
    // Only the large one is free: a small request gets a buffer of its own and leaves the large
    // one for the next enlargement.
    CBufferPool::Buffer second = pool.Take(Small);
    EXPECT_NE(second.Data.get(), largeAt);
    EXPECT_EQ(second.Capacity, Small);
    CBufferPool::Buffer again = pool.Take(Large);
    EXPECT_EQ(again.Data.get(), largeAt);
    pool.Give(std::move(small));
    EXPECT_EQ(pool.Take(Small - 100).Data.get(), smallAt);  // a little smaller still fits

    // A full pool gives up its smallest buffer for a larger one coming back.
    std::vector<CBufferPool::Buffer> many;
    for (std::size_t i = 0; i < CBufferPool::MaxFree; ++i)
        many.push_back(pool.Take(1u << 20));
    for (auto& b : many)
        pool.Give(std::move(b));
    pool.Give(std::move(again));
    EXPECT_EQ(pool.Take(Large).Data.get(), largeAt);
}

}  // namespace
