/*
 * Keeps a process-wide list of device providers and turns it into COM-style enumerators.
 * CreateClassEnumerator asks the registered providers for their devices through
 * EnumerateVideoInputDevices, moves the result into a CDeviceEnum, and Next then wraps one entry
 * after another in a CDeviceMoniker, whose BindToObject creates the filter. The lock covers just
 * the provider list; an enumerator works on its own snapshot, so later registrations don't change
 * it. Enumerators and monikers start with one reference that belongs to the caller and delete
 * themselves on the last Release.
 */
#include "DeviceEnumerator.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace {

std::mutex ProvidersLock;
std::vector<std::shared_ptr<IVideoDeviceProvider>> Providers;  // guarded by ProvidersLock

// Reference counting and IUnknown for the enumerator's own objects.
template <class Derived, class Interface>
class CRefCounted : public Interface {
public:
    // Answers IID_IUnknown alone. Even a request for the object's own moniker or enumerator
    // interface gets E_NOINTERFACE, with *ppv set to null.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // The count is kept in a local because the object, and refs with it, may be gone by the
        // return.
        const ULONG left = --refs;
        // Deleting through Derived is needed because the interfaces have protected, non-virtual
        // destructors. The derived classes keep theirs private and befriend this base, so Release
        // is the way to destroy them.
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

private:
    // Starts at 1, the creator's reference, so new objects are handed out without a further
    // AddRef.
    std::atomic<ULONG> refs{1};
};

// Holds its own copy of the device entry, so it stays usable after the enumerator is released.
class CDeviceMoniker final : public CRefCounted<CDeviceMoniker, IMoniker> {
public:
    explicit CDeviceMoniker(VideoInputDevice device) : device(std::move(device)) {}


    HRESULT GetDisplayName(std::string* displayName) override
    {
        if (displayName == nullptr)
            return E_POINTER;
        *displayName = device.DisplayName;
        return S_OK;
    }
    HRESULT BindToObject(IBaseFilter** filter) override
    {
        if (filter == nullptr)
            return E_POINTER;
        *filter = nullptr;
        const HRESULT hr = device.CreateFilter(filter);
        // A device that reports success but delivers no filter is turned into a failure, so on
        // success the caller can rely on a non-null *filter.
        if (SUCCEEDED(hr) && *filter == nullptr)
            return E_FAIL;
        return hr;
    }

private:
    friend class CRefCounted<CDeviceMoniker, IMoniker>;
    ~CDeviceMoniker() = default;
    VideoInputDevice device;
};

// A cursor over a fixed device list. Next moves position forward and Reset sets it back to 0
// without asking the providers again.
class CDeviceEnum final : public CRefCounted<CDeviceEnum, IEnumMoniker> {
public:
    explicit CDeviceEnum(std::vector<VideoInputDevice> devices) : devices(std::move(devices)) {}


    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override
    {
        if (fetched != nullptr)
            *fetched = 0;
        // With count above 1 a short result can only be told from fetched, so it is required
        // there; for a single moniker the return code is enough.
        if (monikers == nullptr || (count > 1 && fetched == nullptr))
            return E_POINTER;
        ULONG done = 0;
        while (done < count) {
            if (position >= devices.size())
                break;
            // The position moves on before the gap test, so a gap cannot stop the walk. With A,
            // gap, B, Next(3) stores A and returns HRESULT_ERROR_NO_DEVICE with fetched 1; the
            // following Next(3) stores B and returns S_FALSE with fetched 1.
            const VideoInputDevice& device = devices[position++];
            if (device.IsGap()) {
                // The position is used up; the caller sees why nothing came.
                if (fetched != nullptr)
                    *fetched = done;
                return HRESULT_ERROR_NO_DEVICE;
            }
            IMoniker* moniker = new (std::nothrow) CDeviceMoniker(device);
            if (moniker == nullptr) {
                if (fetched != nullptr)
                    *fetched = done;
                return E_OUTOFMEMORY;
            }
            // Monikers stored before a gap or a failed allocation stay with the caller, who must
            // release the first *fetched entries even when the call returns an error.
            monikers[done++] = moniker;
        }
        if (fetched != nullptr)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        position = 0;
        return S_OK;
    }

private:
    friend class CRefCounted<CDeviceEnum, IEnumMoniker>;
    ~CDeviceEnum() = default;
    const std::vector<VideoInputDevice> devices;
    std::size_t position = 0;
};

}  // namespace

void RegisterVideoDeviceProvider(std::shared_ptr<IVideoDeviceProvider> provider)
{
    if (!provider)
        return;
    std::lock_guard guard(ProvidersLock);
    // Duplicates are not filtered: a provider registered twice lists its devices twice.
    Providers.push_back(std::move(provider));
}

void UnregisterVideoDeviceProvider(const std::shared_ptr<IVideoDeviceProvider>& provider)
{
    std::lock_guard guard(ProvidersLock);
    // Compares by pointer and removes every registration of this provider; an unknown one changes
    // nothing.
    Providers.erase(std::remove(Providers.begin(), Providers.end(), provider), Providers.end());
}

void ClearVideoDeviceProviders()
{
    std::lock_guard guard(ProvidersLock);
    Providers.clear();
}

std::vector<VideoInputDevice> EnumerateVideoInputDevices()
{
    std::vector<std::shared_ptr<IVideoDeviceProvider>> providers;
    {
        std::lock_guard guard(ProvidersLock);
        // Copying the shared_ptrs keeps each provider alive until the loop ends, even if it is
        // unregistered meanwhile.
        providers = Providers;
    }
    // Asked outside the lock: a provider may take its time (or enumerate in turn).
    std::vector<VideoInputDevice> all;
    for (const auto& provider : providers) {
        for (VideoInputDevice& device : provider->Devices()) {
            // Replaces whatever Index the provider set. If the first provider lists two positions,
            // gaps included, the second provider's first device gets Index 2.
            device.Index = static_cast<int>(all.size());
            all.push_back(std::move(device));
        }
    }
    return all;
}

HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD /*flags*/)
{
    if (enumerator == nullptr)
        return E_POINTER;
    *enumerator = nullptr;
    if (category != CLSID_VideoInputDeviceCategory)
        return E_INVALIDARG;
    std::vector<VideoInputDevice> devices = EnumerateVideoInputDevices();
    // S_FALSE passes SUCCEEDED, so callers must also look at the pointer. A list made up of gaps
    // is not empty and does get an enumerator.
    if (devices.empty())
        return S_FALSE;
    *enumerator = new (std::nothrow) CDeviceEnum(std::move(devices));
    return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}
