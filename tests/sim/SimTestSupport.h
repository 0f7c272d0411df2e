// Helpers for driving the simulated scanner in tests: ownership, sample collection, pins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "device/ReadWriteASIC.h"
#include "platform/sim/SimScanner.h"

struct ReleaseScanner {
    void operator()(SimScanner* s) const { s->Release(); }
};
using ScannerPtr = std::unique_ptr<SimScanner, ReleaseScanner>;

inline ScannerPtr OpenScanner(const SimOptions& options) { return ScannerPtr(SimScanner::Create(options)); }
inline IBaseFilter* AsFilter(const ScannerPtr& scanner) { return scanner.get(); }

// Collects the samples of a pin; the test thread waits for a number of them.
class SampleCollector {
public:
    SampleCallback Callback()
    {
        return [this](double time, BYTE* buffer, LONG length) {
            std::lock_guard<std::mutex> guard(lock);
            samples.emplace_back(buffer, buffer + length);
            times.push_back(time);
            arrived.notify_all();
        };
    }
    // True when at least n samples arrived within the time limit.
    bool WaitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, limit, [&] { return samples.size() >= n; });
    }
    std::vector<std::vector<BYTE>> Samples()
    {
        std::lock_guard<std::mutex> guard(lock);
        return samples;
    }
    std::vector<double> Times()
    {
        std::lock_guard<std::mutex> guard(lock);
        return times;
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::vector<BYTE>> samples;
    std::vector<double> times;
};

// The pin of a category, released when the holder goes.
struct PinRef {
    IPin* pin = nullptr;
    PinRef(IBaseFilter* filter, const GUID& category) { FindPin(filter, category, 0, &pin); }
    ~PinRef()
    {
        if (pin != nullptr) {
            pin->Stop();
            pin->Release();
        }
    }
    IPin* operator->() const { return pin; }
};

inline HRESULT TriggerStill(IBaseFilter* filter, IPin* stillPin)
{
    auto* control = QueryInterfaceAs<IAMVideoControl>(filter, IID_IAMVideoControl);
    if (control == nullptr)
        return E_NOINTERFACE;
    const HRESULT hr = control->SetMode(stillPin, VideoControlFlag_Trigger);
    control->Release();
    return hr;
}

// Writes a film or photo type the way the type commands do: type, then 1 to the apply register.
inline BOOL WriteType(IBaseFilter* filter, int typeCode, bool alternativeMap)
{
    const WORD type = alternativeMap ? 0x0898 : 0x09AE;
    const WORD apply = alternativeMap ? 0x08C8 : 0x09AF;
    WriteToASIC(type, static_cast<BYTE>(typeCode), &filter);
    return WriteToASIC(apply, 1, &filter);
}
