/*
 * Looks up pins and interfaces on a camera filter and walks the formats a pin offers.
 * FindInterface builds on FindPin to reach a pin's interfaces, and references taken along the way
 * are released here, so the caller owns just what it is handed.
 */
#include "CaptureSource.h"

HRESULT FindPin(IBaseFilter* filter, const GUID& category, int index, IPin** pin)
{
    if (filter == nullptr || pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    int seen = 0;
    const int count = filter->GetPinCount();
    for (int i = 0; i < count; ++i) {
        IPin* candidate = nullptr;
        if (FAILED(filter->GetPin(i, &candidate)) || candidate == nullptr)
            continue;
        PIN_DIRECTION direction = PINDIR_INPUT;
        GUID pinCategory = GUID_NULL;
        const bool match = SUCCEEDED(candidate->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
                           SUCCEEDED(candidate->QueryPinCategory(&pinCategory)) && pinCategory == category;
        // seen advances only on matching pins: for index 1 the first match compares 0 and is
        // released, the second compares 1 and is returned with its reference.
        if (match && seen++ == index) {
            *pin = candidate;
            return S_OK;
        }
        candidate->Release();
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FindInterface(const GUID* category, IBaseFilter* filter, REFIID riid, void** ppv)
{
    if (filter == nullptr || ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (category == nullptr)
        return filter->QueryInterface(riid, ppv);

    IPin* pin = nullptr;
    HRESULT hr = FindPin(filter, *category, 0, &pin);
    // Only a missing preview pin has a substitute; other categories fail straight away.
    if (FAILED(hr) && *category == PIN_CATEGORY_PREVIEW)
        hr = FindPin(filter, PIN_CATEGORY_CAPTURE, 0, &pin);
    if (FAILED(hr))
        return E_NOINTERFACE;
    hr = pin->QueryInterface(riid, ppv);
    // The interface obtained holds its own reference, so the pin's can go.
    pin->Release();
    return hr;
}

bool ForEachStreamCap(IPin* pin, const std::function<void(int index, const AM_MEDIA_TYPE& mt)>& visit)
{
    auto* config = QueryInterfaceAs<IAMStreamConfig>(pin, IID_IAMStreamConfig);
    if (config == nullptr)
        return false;
    int count = 0, size = 0;
    config->GetNumberOfCapabilities(&count, &size);
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        BYTE caps[128];
        // Compared with S_OK because S_FALSE, the answer past the end, would pass a SUCCEEDED
        // test.
        if (config->GetStreamCaps(i, &mt, caps) != S_OK || mt == nullptr) {
            DeleteMediaType(mt);
            continue;
        }
        visit(i, *mt);
        DeleteMediaType(mt);
    }
    config->Release();
    return true;
}
