// Waiting in tests for progress, not for a time. A busy machine may run the code under test at a
// tenth of its usual speed, so a wait gives up only when nothing it can see has moved for a
// generous while, and then says what it waited for and what it saw last.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace test_wait {

// How long a wait puts up with no progress at all.
inline constexpr std::chrono::milliseconds kStall{60000};

// Polls `done` until it holds. `progress` returns any value that changes while the work moves on
// (a count of frames, of reads, a state); the wait fails when `progress` stayed the same for
// `stall`.
template <typename Done, typename Progress>
testing::AssertionResult WaitForProgress(const std::string& what, Done&& done, Progress&& progress,
                                         std::chrono::milliseconds stall = kStall)
{
    auto seen = progress();
    auto moved = std::chrono::steady_clock::now();
    for (;;) {
        if (done())
            return testing::AssertionSuccess();
        const auto now = std::chrono::steady_clock::now();
        auto current = progress();
        if (!(current == seen)) {
            seen = current;
            moved = now;
        } else if (now - moved >= stall) {
            return testing::AssertionFailure()
                << "waited for " << what << ": nothing moved for "
                << std::chrono::duration_cast<std::chrono::seconds>(stall).count() << " s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling, not waiting for luck
    }
}

// Polls `done` until it holds, for work whose progress the test cannot see: it fails after
// `limit`, which is generous for that reason.
template <typename Done>
testing::AssertionResult WaitUntil(const std::string& what, Done&& done, std::chrono::milliseconds limit = kStall)
{
    return WaitForProgress(
        what, done, [] { return 0; }, limit);
}

}  // namespace test_wait
