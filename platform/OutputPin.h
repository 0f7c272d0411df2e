// What every output pin of a device's source filter shares: it is a pin and a stream
// configuration, it lives as long as its filter (whose reference count it uses), it is an output
// of one category, and its capabilities are 128-byte VIDEO_STREAM_CONFIG_CAPS records.
// The device's pin adds its formats and its stream.
#pragma once

#include "CaptureSource.h"
#include "PinThread.h"

class COutputPin : public IPin, public IAMStreamConfig {
public:
    // `filter` is the pin's filter as an interface of its own.
    COutputPin(IUnknown& filter, const GUID& category) : filter(filter), category(category) {}

    const GUID& Category() const { return category; }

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
    ULONG AddRef() override { return filter.AddRef(); }
    ULONG Release() override { return filter.Release(); }

    HRESULT QueryDirection(PIN_DIRECTION* direction) override
    {
        if (direction == nullptr)
            return E_POINTER;
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
    HRESULT QueryPinCategory(GUID* out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = category;
        return S_OK;
    }
    HRESULT GetNumberOfCapabilities(int* count, int* size) override
    {
        if (count == nullptr || size == nullptr)
            return E_POINTER;
        *count = CapabilityCount();
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }

protected:
    ~COutputPin() = default;
    virtual int CapabilityCount() const = 0;

private:
    IUnknown& filter;
    const GUID category;
};
