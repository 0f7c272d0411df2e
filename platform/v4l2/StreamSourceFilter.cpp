/*
 * Serves the filter's COM interfaces by passing the work on: still triggers go to the engine,
 * extension-unit properties to xu, and pins are handed out by index. Whether the device has
 * vanished is kept in the engine alone; Failed sets it from an errno, and KsProperty and SetMode
 * ask for it before they do anything with the device. The object starts with one reference and
 * deletes itself when the last is released.
 */
#include "StreamSourceFilter.h"

#include <cerrno>

// The callback given to xu leads to Failed, so an unplug first noticed by an extension-unit
// request also marks the engine vanished.
StreamSourceFilter::StreamSourceFilter(const char* backend, std::unique_ptr<CaptureLoop> engine,
                                       ExtensionUnitControl::Query query)
    : engine(std::move(engine)),
      xu(backend, std::move(query), [this](int negativeErrno) { return Failed(negativeErrno, V4l2Call::ExtensionUnit); })
{
}

HRESULT StreamSourceFilter::Failed(int negativeErrno, V4l2Call call)
{
    if (negativeErrno == -ENODEV || negativeErrno == -ENXIO)
        engine->MarkVanished();
    return HresultFromErrno(-negativeErrno, call);
}

// ---- IUnknown, IBaseFilter ----

HRESULT StreamSourceFilter::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // The casts matter, since each base sits at its own address in the object. IUnknown goes
    // through IBaseFilter every time, because COM compares that pointer to tell whether two
    // interfaces are one object.
    if (riid == IID_IUnknown || riid == IID_IBaseFilter)
        *ppv = static_cast<IBaseFilter*>(this);
    else if (riid == IID_IKsControl)
        *ppv = static_cast<IKsControl*>(this);
    else if (riid == IID_IAMVideoControl)
        *ppv = static_cast<IAMVideoControl*>(this);
    else if (riid == IID_IAMVideoProcAmp && HasBrightness())
        *ppv = static_cast<IAMVideoProcAmp*>(this);
    else if (riid == IID_IStillCaptureSettings)
        *ppv = static_cast<IStillCaptureSettings*>(this);
    if (*ppv == nullptr)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG StreamSourceFilter::AddRef()
{
    return ++refs;
}

ULONG StreamSourceFilter::Release()
{
    // Kept in a local, as the member no longer exists after the delete.
    const ULONG left = --refs;
    if (left == 0)
        delete this;
    return left;
}

int StreamSourceFilter::GetPinCount()
{
    return stillPin ? 2 : 1;
}

HRESULT StreamSourceFilter::GetPin(int index, IPin** pin)
{
    if (pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    // Without a still pin the count is 1, so index 1 is refused here and the null pointer is not
    // reached. The caller owns the reference added below.
    if (index < 0 || index >= GetPinCount())
        return VFW_E_NOT_FOUND;
    *pin = index == 0 ? capturePin.get() : stillPin.get();
    (*pin)->AddRef();
    return S_OK;
}

// ---- Extension unit ----

HRESULT StreamSourceFilter::KsProperty(KSPROPERTY* property, ULONG propertyLength, void* propertyData,
                                       ULONG dataLength, ULONG* bytesReturned)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    return xu.KsProperty(property, propertyLength, propertyData, dataLength, bytesReturned);
}

// ---- Still trigger ----

HRESULT StreamSourceFilter::GetCaps(IPin* pin, LONG* capsFlags)
{
    if (capsFlags == nullptr)
        return E_POINTER;
    *capsFlags = stillPin && pin == stillPin.get() ? VideoControlFlag_Trigger : 0;
    return S_OK;
}

HRESULT StreamSourceFilter::SetMode(IPin* pin, LONG mode)
{
    if (Vanished())
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (pin == nullptr)
        return E_POINTER;
    if (!stillPin || pin != static_cast<IPin*>(stillPin.get()))
        return E_INVALIDARG;
    if (mode & VideoControlFlag_Trigger) {
        // Read once as a copy, so the check and the trigger work on the same format even if the
        // pin's changes.
        const V4l2Format format = stillPin->Format();
        if (const HRESULT hr = StillRefusal(format); hr != S_OK)
            return hr;
        return engine->TriggerStill(format, stillFrames, stillSkip);
    }
    return S_OK;
}

HRESULT StreamSourceFilter::GetMode(IPin* pin, LONG* mode)
{
    if (pin == nullptr || mode == nullptr)
        return E_POINTER;
    *mode = 0;
    // A trigger is a single event, not a mode that stays set, so there is nothing to report.
    return S_OK;
}
