/*
 * Turns a KsProperty call into one control request of the unit, sent through the backend's
 * `query`. The property's flags, set, id and data length are checked before anything is sent;
 * CheckControl then compares the request with what the control reports. A request that fails is
 * traced and its errno goes to `failed`, which decides the HRESULT.
 */
#include "ExtensionUnitControl.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include "V4l2Errors.h"
#include "platform/ProductConfig.h"
#include "platform/Trace.h"

ExtensionUnitControl::ExtensionUnitControl(std::string backend, Query query, Failed failed)
    : backend(std::move(backend)), query(std::move(query)), failed(std::move(failed))
{
}

void ExtensionUnitControl::SetUnit(int unitId, std::vector<BYTE> bmControls)
{
    unit = unitId;
    controls = std::move(bmControls);
}

HRESULT ExtensionUnitControl::QueryFailed(const char* what, int selector, int negativeErrno)
{
    Trace("%s: extension unit %d selector %d %s: %s\n", backend.c_str(), unit, selector, what,
          ErrnoName(-negativeErrno));
    return failed(negativeErrno);
}

HRESULT ExtensionUnitControl::CheckControl(int selector, ULONG dataLength, bool set)
{
    // A control exists only for a bit of the unit's bmControls that is set.
    const std::size_t bit = static_cast<std::size_t>(selector - 1);
    // Selector 10 is bit 9: byte 1, mask 0x02. A selector beyond the end of the array counts as
    // absent.
    if (bit / 8 >= controls.size() || !(controls[bit / 8] & (1u << (bit % 8)))) {
        Trace("%s: extension unit %d has no control %d (its bmControls bit is clear)\n", backend.c_str(), unit,
              selector);
        return HRESULT_ERROR_NOT_FOUND;
    }
    // Held across both queries, so two threads using a control for the first time do not both ask
    // for its length and info.
    std::lock_guard<std::mutex> guard(lock);
    auto it = checked.find(selector);
    if (it == checked.end()) {
        BYTE len[2] = {};
        // A failure here or in GET_INFO returns before anything is stored, so the next call asks
        // the device again.
        if (const int r = query(UVC_GET_LEN, selector, len, sizeof(len)); r < 0)
            return QueryFailed("GET_LEN", selector, r);
        BYTE flags = 0;
        if (const int r = query(UVC_GET_INFO, selector, &flags, 1); r < 0)
            return QueryFailed("GET_INFO", selector, r);
        // The length arrives low byte first: 0x04, 0x01 gives 260.
        const int length = len[0] | (len[1] << 8);
        Trace("%s: extension unit %d selector %d: length %d, info 0x%02x\n", backend.c_str(), unit, selector, length,
              flags);
        it = checked.emplace(selector, std::make_pair(length, static_cast<int>(flags))).first;
    }
    const auto [length, flags] = it->second;
    // The length must match exactly; a larger buffer is refused as well as a smaller one.
    if (static_cast<ULONG>(length) != dataLength)
        return E_INVALIDARG;
    if (!(flags & (set ? UVC_CONTROL_CAP_SET : UVC_CONTROL_CAP_GET)))
        return HRESULT_ERROR_NOT_SUPPORTED;
    return S_OK;
}

HRESULT ExtensionUnitControl::KsProperty(KSPROPERTY* property, ULONG propertyLength, void* propertyData,
                                         ULONG dataLength, ULONG* bytesReturned)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    // The size check must come before the cast to KSP_NODE below, which reads NodeId behind the
    // plain property.
    if (property == nullptr || propertyLength < sizeof(KSP_NODE) || !(property->Flags & KSPROPERTY_TYPE_TOPOLOGY))
        return E_INVALIDARG;
    if (property->Set != PROPSETID_ASIC_XU || unit == 0)
        return HRESULT_ERROR_SET_NOT_FOUND;
    // When both the set and the get flag are present, the request is a set.
    const bool set = (property->Flags & KSPROPERTY_TYPE_SET) != 0;
    if (!set && !(property->Flags & KSPROPERTY_TYPE_GET))
        return E_INVALIDARG;
    // Refusing 0 also keeps `selector - 1` in CheckControl from wrapping round.
    if (property->Id == 0 || property->Id > 255)
        return HRESULT_ERROR_NOT_FOUND;
    // The request's length is a WORD: without the upper limit 0x10002 bytes would be cut to 2 in
    // the cast.
    if (propertyData == nullptr || dataLength == 0 || dataLength > 0xFFFF)
        return E_INVALIDARG;
    const auto* node = reinterpret_cast<const KSP_NODE*>(property);
    Trace("%s: KsProperty node %u -> unit %d selector %u %s\n", backend.c_str(), node->NodeId, unit, property->Id,
          set ? "SET_CUR" : "GET_CUR");
    const int selector = static_cast<int>(property->Id);
    if (const HRESULT hr = CheckControl(selector, dataLength, set); FAILED(hr))
        return hr;
    if (const int r = query(set ? UVC_SET_CUR : UVC_GET_CUR, selector, static_cast<BYTE*>(propertyData),
                            static_cast<WORD>(dataLength));
        r < 0)
        return QueryFailed(set ? "SET_CUR" : "GET_CUR", selector, r);
    // Reported only now that the query has moved all the bytes; each failure after the argument's
    // reset leaves 0.
    if (bytesReturned != nullptr)
        *bytesReturned = dataLength;
    return S_OK;
}
