// Shared pieces of the V4L2 tests: a fake camera system with a scanner plugged in, a sample
// collector that waits with a limit, and a watchdog for loops that must never hang.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/v4l2/V4l2SourceFilter.h"
#include "platform/v4l2/fake/FakeUvcSystem.h"

namespace v4l2_test {

using namespace std::chrono_literals;

// Samples of a running pin, kept as copies. The samples live in a state the callback shares, so a
// test that fails with a pin still running ends with a failure, not with a callback into a
// collector that has gone.
class Collector {
public:
    SampleCallback Callback()
    {
        return [state = state](double, BYTE* buffer, LONG length) {
            std::lock_guard<std::mutex> guard(state->lock);
            state->frames.emplace_back(buffer, buffer + length);
            state->arrived.notify_all();
        };
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock<std::mutex> guard(state->lock);
        return state->arrived.wait_for(guard, limit, [&] { return state->frames.size() >= count; });
    }
    std::vector<std::vector<BYTE>> Frames()
    {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->frames;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->frames.size();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<std::vector<BYTE>> frames;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

// A fake system with one camera plugged in, and the provider that lists it.
struct FakeRig {
    explicit FakeRig(const SimOptions& options = {}, std::chrono::milliseconds interval = 5ms)
        : FakeRig(FakeProfileForScanner(options), options, interval)
    {
    }
    FakeRig(const FakeUvcProfile& profile, const SimOptions& options, std::chrono::milliseconds interval = 5ms)
    {
        system.SetFrameInterval(interval);
        camera = system.Plug(profile, options);
        provider = std::make_shared<CV4l2DeviceProvider>(system, std::shared_ptr<IV4l2NodeLister>(&system, [](auto*) {}));
    }
    // Opens the first listed camera; null (with the result in *hr) when that fails.
    V4l2SourceFilter* Open(HRESULT* hr = nullptr)
    {
        const auto devices = provider->Devices();
        IBaseFilter* filter = nullptr;
        const HRESULT r = devices.empty() ? VFW_E_NOT_FOUND : devices.front().CreateFilter(&filter);
        if (hr != nullptr)
            *hr = r;
        return static_cast<V4l2SourceFilter*>(filter);
    }

    FakeUvcSystem system;
    int camera = 0;
    std::shared_ptr<CV4l2DeviceProvider> provider;
};

// Runs `body` on a thread of its own and fails the test when it has not returned in time.
template <class F>
bool FinishesWithin(std::chrono::milliseconds limit, F&& body)
{
    auto done = std::async(std::launch::async, std::forward<F>(body));
    if (done.wait_for(limit) == std::future_status::ready)
        return true;
    ADD_FAILURE() << "did not finish within " << limit.count() << " ms";
    done.wait();  // hanging here shows the culprit in a debugger; the test has failed anyway
    return false;
}

inline IPin* PinOf(IBaseFilter* filter, const GUID& category)
{
    IPin* pin = nullptr;
    FindPin(filter, category, 0, &pin);
    return pin;
}

}  // namespace v4l2_test
