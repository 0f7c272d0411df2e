// The video input category: every camera the program could open, in a fixed order, listed by
// device providers (the simulated scanner, the system's cameras).
//
// A device has a position in the category (0-based, the providers' lists one after the other),
// a display name shaped like a Windows device moniker's (it carries "vid_XXXX&pid_XXXX" for a
// USB camera), a name a user reads, and a way to create its source filter. A provider may leave
// a position empty: the position counts, but no device can be fetched there.
//
// The moniker side (IMoniker, IEnumMoniker, CreateClassEnumerator) is what device discovery and
// the capture graph walk, call for call, as they would walk the system device enumerator.
//
// Threads: providers are registered and the category enumerated on the user-interface thread;
// the registry itself is locked, so a test thread may also use it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CaptureSource.h"
#include "WinTypes.h"

// {860BB310-5D01-11D0-BD3B-00A0C911CE86}
constexpr CLSID CLSID_VideoInputDeviceCategory = {
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// One position of the category as a provider lists it.
struct VideoInputDevice {
    int Index = -1;            // position in the category (filled in by the enumeration)
    std::string DisplayName;   // moniker-style name with the USB ids
    std::string FriendlyName;  // what a user reads
    // Creates the source filter with one reference for the caller. Empty: the position is a gap.
    std::function<HRESULT(IBaseFilter** filter)> CreateFilter;

    bool IsGap() const { return !CreateFilter; }
};

// A source of video input devices. Devices() is asked anew at every enumeration, so a provider
// may show devices that come and go.
class IVideoDeviceProvider {
public:
    virtual ~IVideoDeviceProvider() = default;
    virtual std::vector<VideoInputDevice> Devices() = 0;
};

// Providers in registration order; their lists follow one another in the category.
void RegisterVideoDeviceProvider(std::shared_ptr<IVideoDeviceProvider> provider);
void UnregisterVideoDeviceProvider(const std::shared_ptr<IVideoDeviceProvider>& provider);
void ClearVideoDeviceProviders();

// Every position of the category (gaps included), with Index set.
std::vector<VideoInputDevice> EnumerateVideoInputDevices();

// ---- The moniker side ----

// One device of the category: its display name and the binding of its source filter.
// Reference counted; the enumerator hands each one out with a reference for the caller.
struct IMoniker : IUnknown {
    // The display name (the device's moniker-style name). E_POINTER for a null out pointer.
    virtual HRESULT GetDisplayName(std::string* displayName) = 0;
    // Creates the source filter with one reference. Fails as the device does (gone, busy).
    virtual HRESULT BindToObject(IBaseFilter** filter) = 0;

protected:
    ~IMoniker() = default;
};

constexpr HRESULT HRESULT_ERROR_NO_DEVICE = static_cast<HRESULT>(0x800703E3u);  // an empty position

// Walks the category one position at a time.
struct IEnumMoniker : IUnknown {
    // Fetches up to `count` monikers from the current position, each with a reference.
    // S_OK when all were fetched, S_FALSE at the end of the category. An empty position is
    // passed over with HRESULT_ERROR_NO_DEVICE and no moniker: the position counts, so the
    // next call fetches the position after it.
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumMoniker() = default;
};

// The system device enumerator's CreateClassEnumerator: an enumerator over the category as it is
// now (a snapshot of the providers' lists). S_FALSE and no enumerator when the category is
// empty; E_INVALIDARG for a category other than CLSID_VideoInputDeviceCategory.
HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD flags);
