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
    if (FAILED(hr) && *category == PIN_CATEGORY_PREVIEW)
        hr = FindPin(filter, PIN_CATEGORY_CAPTURE, 0, &pin);
    if (FAILED(hr))
        return E_NOINTERFACE;
    hr = pin->QueryInterface(riid, ppv);
    pin->Release();
    return hr;
}
