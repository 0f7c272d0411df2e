// Test doubles for the capture side: a camera whose pins are described by the test, a filter that
// hides pins of another camera, a device provider with a fixed list, and a fixture that stands
// in for the main window (a message service with the test thread as the window's thread).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CaptureSource.h"
#include "platform/DeviceEnumerator.h"
#include "platform/MessageBox.h"
#include "platform/MessageService.h"
#include "platform/PinThread.h"
#include "platform/sim/SimDeviceProvider.h"
#include "processing/StillFrame.h"
#include "capture/SampleGrabberCallback.h"

namespace capture_test {

using namespace std::chrono_literals;

// A counted object in the style of the capture-source interfaces.
class CountedBase {
public:
    virtual ~CountedBase() = default;
    ULONG AddRefImpl() { return ++refs; }
    ULONG ReleaseImpl()
    {
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs{1};
};

struct FakeFormat {
    GUID Subtype;
    int Width, Height;
};

class FakeCamera;

// One output pin of a FakeCamera: a format list, and a stream that produces frames from a
// function, either continuously (preview) or one picture per trigger (still).
class FakePin final : public IPin, public IAMStreamConfig {
public:
    using FrameSource = std::function<std::vector<std::vector<BYTE>>(const FakeFormat& format)>;

    FakePin(IUnknown& owner, const GUID& category, std::vector<FakeFormat> formats, FrameSource frames)
        : owner(owner), category(category), formats(std::move(formats)), frames(std::move(frames)),
          current(this->formats.at(0))
    {
    }
    ~FakePin() { Stop(); }

    bool Trigger()
    {
        std::lock_guard guard(lock);
        if (!running)
            return false;
        ++triggers;
        wake.notify_all();
        return true;
    }
    int Delivered() const { return delivered.load(); }
    bool Running()
    {
        std::lock_guard guard(lock);
        return running;
    }
    // Fails ConnectionMediaType: a pin that cannot be connected.
    std::atomic<bool> RefuseConnection{false};

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPin)
            *ppv = static_cast<IPin*>(this);
        else if (riid == IID_IAMStreamConfig)
            *ppv = static_cast<IAMStreamConfig*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return owner.AddRef(); }
    ULONG Release() override { return owner.Release(); }

    HRESULT QueryDirection(PIN_DIRECTION* d) override { return *d = PINDIR_OUTPUT, S_OK; }
    HRESULT QueryPinCategory(GUID* c) override { return *c = category, S_OK; }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override
    {
        if (RefuseConnection)
            return E_FAIL;
        std::lock_guard guard(lock);
        AM_MEDIA_TYPE* made = MakeType(current);
        *mt = *made;
        delete made;  // the contents move to *mt
        return S_OK;
    }
    HRESULT Run(SampleCallback callback) override
    {
        std::unique_lock guard(lock);
        if (running)
            return VFW_E_WRONG_STATE;
        running = true;
        stopping = false;
        triggers = 0;
        thread.Start(guard, [this, cb = std::move(callback)] { Stream(cb); });
        return S_OK;
    }
    HRESULT Stop() override
    {
        std::unique_lock guard(lock);
        stopping = true;
        wake.notify_all();
        return thread.Join(guard);
    }

    HRESULT SetFormat(AM_MEDIA_TYPE* mt) override
    {
        if (mt == nullptr || mt->pbFormat == nullptr || mt->cbFormat < sizeof(VIDEOINFOHEADER))
            return VFW_E_INVALIDMEDIATYPE;
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
        for (const FakeFormat& f : formats) {
            if (f.Subtype == mt->subtype && f.Width == vih->bmiHeader.biWidth && f.Height == vih->bmiHeader.biHeight) {
                std::lock_guard guard(lock);
                current = f;
                return S_OK;
            }
        }
        return VFW_E_INVALIDMEDIATYPE;
    }
    HRESULT GetFormat(AM_MEDIA_TYPE** mt) override
    {
        std::lock_guard guard(lock);
        *mt = MakeType(current);
        return S_OK;
    }
    HRESULT GetNumberOfCapabilities(int* count, int* size) override
    {
        *count = static_cast<int>(formats.size());
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override
    {
        *mt = nullptr;
        if (index < 0 || index >= static_cast<int>(formats.size()))
            return S_FALSE;
        const FakeFormat& f = formats[static_cast<size_t>(index)];
        *mt = MakeType(f);
        VIDEO_STREAM_CONFIG_CAPS vscc{};
        vscc.guid = FORMAT_VideoInfo;
        vscc.InputSize = vscc.MinOutputSize = vscc.MaxOutputSize = {f.Width, f.Height};
        std::memcpy(caps, &vscc, sizeof vscc);
        return S_OK;
    }

private:
    static AM_MEDIA_TYPE* MakeType(const FakeFormat& f)
    {
        const bool mjpg = f.Subtype == MEDIASUBTYPE_MJPG;
        return CreateVideoInfoMediaType(f.Subtype, f.Width, f.Height, mjpg ? 24 : 16, f.Subtype.Data1,
                                        static_cast<DWORD>(f.Width * f.Height * (mjpg ? 3 : 2)));
    }
    void Stream(const SampleCallback& callback)
    {
        const bool still = category == PIN_CATEGORY_STILL;
        std::unique_lock guard(lock);
        for (;;) {
            if (still)
                wake.wait(guard, [&] { return stopping || triggers > 0; });
            else  // a steady preview: a frame every 2 ms until stopped
                wake.wait_for(guard, 2ms, [&] { return stopping; });
            if (stopping)
                break;
            if (still)
                --triggers;
            const FakeFormat format = current;
            guard.unlock();
            for (std::vector<BYTE>& frame : frames(format)) {
                callback(0.0, frame.data(), static_cast<LONG>(frame.size()));
                ++delivered;
            }
            guard.lock();
        }
        running = false;
    }

    IUnknown& owner;
    const GUID category;
    const std::vector<FakeFormat> formats;
    const FrameSource frames;
    std::mutex lock;
    std::condition_variable wake;
    FakeFormat current;          // guarded by lock
    bool running = false;        // guarded by lock
    bool stopping = false;       // guarded by lock
    int triggers = 0;            // guarded by lock
    std::atomic<int> delivered{0};
    CPinThread thread;
};

// A camera with the pins the test gives it, and the still trigger.
class FakeCamera final : public IBaseFilter, public IAMVideoControl, public CountedBase {
public:
    FakeCamera() = default;

    FakePin* AddPin(const GUID& category, std::vector<FakeFormat> formats, FakePin::FrameSource frames)
    {
        pins.push_back(std::make_unique<FakePin>(*static_cast<IBaseFilter*>(this), category, std::move(formats),
                                                 std::move(frames)));
        return pins.back().get();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IBaseFilter)
            *ppv = static_cast<IBaseFilter*>(this);
        else if (riid == IID_IAMVideoControl)
            *ppv = static_cast<IAMVideoControl*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }
    int GetPinCount() override { return static_cast<int>(pins.size()); }
    HRESULT GetPin(int index, IPin** pin) override
    {
        if (index < 0 || index >= GetPinCount())
            return VFW_E_NOT_FOUND;
        *pin = pins[static_cast<size_t>(index)].get();
        (*pin)->AddRef();
        return S_OK;
    }
    HRESULT GetCaps(IPin*, LONG* caps) override { return *caps = VideoControlFlag_Trigger, S_OK; }
    HRESULT SetMode(IPin* pin, LONG mode) override
    {
        for (auto& p : pins)
            if (static_cast<IPin*>(p.get()) == pin && (mode & VideoControlFlag_Trigger))
                return p->Trigger() ? S_OK : VFW_E_NOT_RUNNING;
        return E_INVALIDARG;
    }
    HRESULT GetMode(IPin*, LONG* mode) override { return *mode = 0, S_OK; }

private:
    ~FakeCamera() override
    {
        for (auto& p : pins)
            p->Stop();
    }
    std::vector<std::unique_ptr<FakePin>> pins;
};

// Another camera with only the pins of the categories it keeps; everything else is the inner
// camera's.
class PinHidingFilter final : public IBaseFilter, public CountedBase {
public:
    PinHidingFilter(IBaseFilter* inner, std::vector<GUID> keep) : inner(inner), keep(std::move(keep))
    {
        inner->AddRef();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IBaseFilter) {
            *ppv = static_cast<IBaseFilter*>(this);
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }
    int GetPinCount() override { return static_cast<int>(Kept().size()); }
    HRESULT GetPin(int index, IPin** pin) override
    {
        const std::vector<IPin*> kept = Kept();
        if (index < 0 || index >= static_cast<int>(kept.size()))
            return VFW_E_NOT_FOUND;
        *pin = kept[static_cast<size_t>(index)];
        (*pin)->AddRef();
        return S_OK;
    }

private:
    ~PinHidingFilter() override { inner->Release(); }
    std::vector<IPin*> Kept()
    {
        std::vector<IPin*> kept;
        for (int i = 0; i < inner->GetPinCount(); ++i) {
            IPin* pin = nullptr;
            GUID category{};
            if (FAILED(inner->GetPin(i, &pin)))
                continue;
            pin->QueryPinCategory(&category);
            if (std::find(keep.begin(), keep.end(), category) != keep.end())
                kept.push_back(pin);
            pin->Release();  // the inner camera keeps its pins alive
        }
        return kept;
    }
    IBaseFilter* inner;
    const std::vector<GUID> keep;
};

// A provider with a fixed list; each filter is handed out with a new reference.
class ListProvider final : public IVideoDeviceProvider {
public:
    ~ListProvider() override
    {
        for (IBaseFilter* f : filters)
            if (f != nullptr)
                f->Release();
    }
    // Takes over one reference of `filter` (null: a device whose binding fails).
    void Add(const std::string& displayName, IBaseFilter* filter)
    {
        names.push_back(displayName);
        filters.push_back(filter);
        gaps.push_back(false);
    }
    void AddGap()
    {
        names.emplace_back();
        filters.push_back(nullptr);
        gaps.push_back(true);
    }
    std::vector<VideoInputDevice> Devices() override
    {
        std::vector<VideoInputDevice> devices;
        for (size_t i = 0; i < names.size(); ++i) {
            VideoInputDevice d;
            d.DisplayName = names[i];
            if (!gaps[i]) {
                IBaseFilter* f = filters[i];
                d.CreateFilter = [f](IBaseFilter** out) -> HRESULT {
                    if (f == nullptr)
                        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
                    f->AddRef();
                    *out = f;
                    return S_OK;
                };
            }
            devices.push_back(std::move(d));
        }
        return devices;
    }

private:
    std::vector<std::string> names;
    std::vector<IBaseFilter*> filters;
    std::vector<bool> gaps;
};

inline std::string OtherCameraName(int n)
{
    return "@device:pnp:\\\\?\\usb#vid_5e7d&pid_0a0" + std::to_string(n) + "&mi_00#cam" + std::to_string(n);
}

// The main window's side for the capture tests: a message service whose window belongs to the
// test thread, counters of both hand-overs, the message-box recorder, and clean program-wide
// state before and after.
class CaptureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearVideoDeviceProviders();
        ResetLiveFrame();
        ResetStillFrame();
        previous = SetMessageService(&service);
        window = service.RegisterTarget([this](UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_LIVE_FRAME_READY) {
                ++liveFrames;
                if (OnLiveFrame)
                    OnLiveFrame();
            } else if (message == WM_STILL_IMAGE_READY) {
                ++stills;
                if (StillFramePixels != nullptr)
                    ++stillPictures;
            } else if (message == WM_PREVIEW_ENDED) {
                ++previewEnds;
            }
            return 0;
        });
        MainDialogWindow = window;
    }
    void TearDown() override
    {
        service.UnregisterTarget(window);
        MainDialogWindow = nullptr;
        ClearVideoDeviceProviders();
        ResetLiveFrame();
        ResetStillFrame();
        SetMessageService(previous);
    }

    // Registers the simulated cameras of an option text such as "cameras=other+scanner".
    CSimDeviceProvider& Simulate(const std::string& items)
    {
        SimDeviceSet set;
        std::string error;
        EXPECT_TRUE(ParseSimDeviceSet(items, set, &error)) << error;
        auto provider = std::make_shared<CSimDeviceProvider>(set);
        RegisterVideoDeviceProvider(provider);
        return *provider;
    }

    // Runs the window's messages until `done` holds or the limit passes.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            service.WaitAndDispatch(20);
        }
        return true;
    }
    // Waits, without running the window's messages, until a streaming thread is blocked in a
    // hand-over to the window.
    bool WaitForBlockedSender(std::chrono::milliseconds limit = 60000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (service.WaitingSenders() == 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(1ms);  // polling the condition, not waiting for luck
        }
        return true;
    }

    CThreadMessageService service;
    IMessageService* previous = nullptr;
    HWND window = nullptr;
    CMessageBoxRecorder messages;
    std::atomic<int> liveFrames{0};
    std::atomic<int> stills{0};
    std::atomic<int> previewEnds{0};
    std::atomic<int> stillPictures{0};
    std::function<void()> OnLiveFrame;  // runs inside the live-frame handler (window thread)
};

}  // namespace capture_test
