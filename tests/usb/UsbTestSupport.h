// Shared pieces of the USB backend's tests: a fake bus with a still-only scanner plugged in, and
// the provider that lists it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/usb/UsbDeviceProvider.h"
#include "platform/usb/UsbSourceFilter.h"
#include "platform/usb/fake/FakeUsbSystem.h"

namespace usb_test {

// A clock for the preview's watchdog that stands still until the test moves it on.
class ManualClock {
public:
    CaptureLoop::Clock Function() const
    {
        return [start = std::chrono::steady_clock::now(), elapsed = elapsed] {
            return start + std::chrono::milliseconds(elapsed->load());
        };
    }
    void Advance(std::chrono::milliseconds by) { *elapsed += by.count(); }
    std::chrono::milliseconds Elapsed() const { return std::chrono::milliseconds(elapsed->load()); }

private:
    std::shared_ptr<std::atomic<long long>> elapsed = std::make_shared<std::atomic<long long>>(0);
};

struct UsbRig {
    explicit UsbRig(const SimOptions& options = {}, std::chrono::milliseconds interval = std::chrono::milliseconds(5))
        : UsbRig(StillOnlyProfileForScanner(options), options, interval)
    {
    }
    UsbRig(const FakeUvcProfile& profile, const SimOptions& options, std::chrono::milliseconds interval)
    {
        system.SetFrameInterval(interval);
        camera = system.Plug(profile, options);
        provider = std::make_shared<CUsbDeviceProvider>(system, BackendPreference::Automatic);
    }
    // Opens the first listed camera; null (with the result in *hr) when that fails.
    UsbSourceFilter* Open(HRESULT* hr = nullptr)
    {
        const auto devices = provider->Devices();
        IBaseFilter* filter = nullptr;
        const HRESULT r = devices.empty() ? VFW_E_NOT_FOUND : devices.front().CreateFilter(&filter);
        if (hr != nullptr)
            *hr = r;
        return static_cast<UsbSourceFilter*>(filter);
    }

    FakeUsbSystem system;
    int camera = 0;
    std::shared_ptr<CUsbDeviceProvider> provider;
};

}  // namespace usb_test
