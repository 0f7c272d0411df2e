// The pin thread's rule: a stream that ends from its own callback is not joined by itself; the
// next start joins it, and a helper destroyed on its own thread lets the thread go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>

#include "platform/PinThread.h"

namespace {

using namespace std::chrono_literals;

TEST(PinThread, AStreamThatEndsItselfIsJoinedByTheNextStart)
{
    std::mutex lock;
    CPinThread thread;
    std::atomic<int> runs{0};
    HRESULT fromItself = E_FAIL;
    std::unique_lock guard(lock);
    thread.Start(guard, [&] {
        std::unique_lock inner(lock);
        fromItself = thread.Join(inner);  // the callback stops its own pin
        ++runs;
    });
    guard.unlock();
    while (runs.load() == 0)
        std::this_thread::sleep_for(1ms);
    guard.lock();
    thread.Start(guard, [&] { ++runs; });  // joins the first thread before the second starts
    EXPECT_EQ(thread.Join(guard), S_OK);
    EXPECT_EQ(fromItself, S_FALSE);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(thread.Join(guard), S_OK);  // nothing runs
}

TEST(PinThread, DestroyedOnItsOwnThreadItLetsTheThreadGo)
{
    std::mutex lock;
    auto thread = std::make_shared<CPinThread>();
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;
    {
        std::unique_lock guard(lock);
        // The last reference goes away inside the thread's own work.
        thread->Start(guard, [holder = thread, &doneLock, &doneWake, &done]() mutable {
            holder.reset();
            std::lock_guard finished(doneLock);
            done = true;
            doneWake.notify_all();
        });
    }
    thread.reset();
    std::unique_lock wait(doneLock);
    EXPECT_TRUE(doneWake.wait_for(wait, 5s, [&] { return done; }));
}

}  // namespace
