/*
 * Moves one byte to or from a register by offering the request to one route and turning to the
 * other when the first refuses. On the extension unit a 4-byte buffer carries address and data; on
 * the vendor sets a 40-byte record does. A read takes two steps on either route: a Set that names
 * the address, then a Get that carries no address and relies on that Set. No lock is held here, so
 * callers must keep other register access from falling between the two steps. ReadFromASIC and
 * WriteToASIC begin with the extension unit, ReadAsicByte with the vendor sets.
 */
#include "ReadWriteASIC.h"

#include "platform/ProductConfig.h"
#include "platform/Trace.h"

namespace {

constexpr ULONG kXuPropertyId = 1;
constexpr ULONG kSetFlags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000002
constexpr ULONG kGetFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000001

// Taking the buffer as a reference to an array keeps sizeof(buffer) at 4; a plain pointer
// parameter would send the size of a pointer.
HRESULT XuRequest(IKsControl* control, ULONG flags, ULONG node, BYTE (&buffer)[4])
{
    KSP_NODE request = MakeAsicNodeRequest(flags, node);
    ULONG returned = 0;
    // The length covers the whole KSP_NODE although the pointer is to its first member, because
    // the node id follows the property header.
    return control->KsProperty(&request.Property, sizeof(request), buffer, sizeof(buffer), &returned);
}

// Vendor Set on REG_1, then on REG_2 when the first fails. `traced` emits "hr = %x" after each.
HRESULT VendorSet(IKsPropertySet* props, DWORD id, AsicRegRequest& request, bool traced)
{
    HRESULT hr = props->Set(PROPSETID_ASIC_REG_1, id, &request, sizeof(request), &request, sizeof(request));
    if (traced)
        Trace("hr = %x", static_cast<unsigned>(hr));
    // The second result replaces the first, so the caller learns how the last set tried answered.
    if (FAILED(hr)) {
        hr = props->Set(PROPSETID_ASIC_REG_2, id, &request, sizeof(request), &request, sizeof(request));
        if (traced)
            Trace("hr = %x", static_cast<unsigned>(hr));
    }
    return hr;
}

// Vendor read-back on REG_1, then REG_2, into `request` (a fresh record with word 5 = 1).
HRESULT VendorGet(IKsPropertySet* props, AsicRegRequest& request)
{
    DWORD returned = 0;
    // The record is both request and reply: the answer overwrites it in place.
    HRESULT hr = props->Get(PROPSETID_ASIC_REG_1, AsicPropertyRead, &request, sizeof(request), &request,
                            sizeof(request), &returned);
    if (FAILED(hr))
        hr = props->Get(PROPSETID_ASIC_REG_2, AsicPropertyRead, &request, sizeof(request), &request,
                        sizeof(request), &returned);
    return hr;
}

}  // namespace

KSP_NODE MakeAsicNodeRequest(ULONG flags, ULONG node)
{
    KSP_NODE request{};
    request.Property.Set = PROPSETID_ASIC_XU;
    request.Property.Id = kXuPropertyId;
    request.Property.Flags = flags;
    request.NodeId = node;
    request.Reserved = 0;
    return request;
}

AsicRegRequest MakeAsicRegRequest(DWORD direction, WORD address, DWORD data)
{
    // All ten words are sent, so the ones not assigned below have to be zeroed here.
    AsicRegRequest request{};
    request.Words[5] = direction;
    request.Words[6] = address;
    request.Words[7] = data;
    return request;
}

namespace {

// The extension-unit control with its trace line; null when the filter has none.
IKsControl* QueryKsControl(IBaseFilter* filter)
{
    void* p = nullptr;
    const HRESULT hr = filter->QueryInterface(IID_IKsControl, &p);
    Trace("QueryInterface(IID_IKsControl):0x%08x\n", static_cast<unsigned>(hr));
    // The caller owns the returned reference and must release it on every path.
    return FAILED(hr) ? nullptr : static_cast<IKsControl*>(p);
}

// The set step on node 1, traced.
HRESULT XuSetStep(IKsControl* control, BYTE (&buffer)[4])
{
    const HRESULT hr = XuRequest(control, kSetFlags, 1, buffer);
    Trace("IKsControl->KsProperty(Set):0x%08x\n", static_cast<unsigned>(hr));
    return hr;
}

}  // namespace

BOOL ReadFromASIC(IBaseFilter** filter, WORD address, BYTE* value)
{
    Trace("ReadFromASIC=>\n");
    if (filter == nullptr || *filter == nullptr)
        return FALSE;

    IKsControl* control = QueryKsControl(*filter);
    if (control == nullptr)
        return FALSE;

    // The address goes low byte first: 0x1234 becomes 34 12 00 FF. The last byte is 0xFF for a
    // read and 0x00 in WriteToASIC.
    BYTE buffer[4] = {static_cast<BYTE>(address & 0xFF), static_cast<BYTE>(address >> 8), 0x00, 0xFF};
    HRESULT hr = XuSetStep(control, buffer);

    BOOL result = FALSE;
    // An accepted Set settles the route: if the Get then fails, the result is FALSE and the vendor
    // sets are not tried.
    if (SUCCEEDED(hr)) {
        buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0;
        hr = XuRequest(control, kGetFlags, 1, buffer);
        Trace("IKsControl->KsProperty(Get):0x%08x\n", static_cast<unsigned>(hr));
        // The register's byte comes back in byte 2, the place WriteToASIC uses for the value it
        // sends.
        if (SUCCEEDED(hr)) {
            *value = buffer[2];
            result = TRUE;
        }
        control->Release();
        return result;
    }

    // The extension unit refused the request: the vendor property sets.
    auto* props = QueryInterfaceAs<IKsPropertySet>(*filter, IID_IKsPropertySet);
    if (props != nullptr) {
        AsicRegRequest latch = MakeAsicRegRequest(AsicRequestSet, address, 0);
        // This Set uses the read property id, so it latches the address and writes no register
        // data.
        if (SUCCEEDED(VendorSet(props, AsicPropertyRead, latch, true))) {
            // The address stays 0 because the latch has already named the register.
            AsicRegRequest reply = MakeAsicRegRequest(AsicRequestGet, 0, 0);
            if (SUCCEEDED(VendorGet(props, reply))) {
                *value = static_cast<BYTE>(reply.Words[7] & 0xFF);
                Trace("ReadFromASIC Asic data = %x", static_cast<unsigned>(*value));
                result = TRUE;
            }
        }
        props->Release();
    }
    control->Release();
    return result;
}

BOOL WriteToASIC(WORD address, BYTE value, IBaseFilter** filter)
{
    Trace("WriteToASIC=>\n");
    if (filter == nullptr || *filter == nullptr)
        return FALSE;

    IKsControl* control = QueryKsControl(*filter);
    if (control == nullptr)
        return FALSE;

    // Writing 0x5A to 0x1234 sends 34 12 5A 00.
    BYTE buffer[4] = {static_cast<BYTE>(address & 0xFF), static_cast<BYTE>(address >> 8), value, 0x00};
    HRESULT hr = XuSetStep(control, buffer);
    control->Release();
    if (SUCCEEDED(hr))
        return TRUE;

    Trace("AsicData = %x, AsicAddr = %x", static_cast<unsigned>(value), static_cast<unsigned>(address));
    auto* props = QueryInterfaceAs<IKsPropertySet>(*filter, IID_IKsPropertySet);
    if (props == nullptr)
        return FALSE;
    // The same write as a vendor record has word 5 = 2, word 6 = 0x1234 and word 7 = 0x5A.
    AsicRegRequest request = MakeAsicRegRequest(AsicRequestSet, address, value);
    hr = VendorSet(props, AsicPropertyWrite, request, true);
    props->Release();
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

bool ReadAsicByte(WORD address, DWORD* value, IBaseFilter* filter)
{
    if (filter == nullptr)
        return false;

    // The vendor route: latch the address, then read it back.
    auto vendorLatch = [&]() {
        // The interface is queried and released within each call, so the latch can be tried again
        // further down.
        auto* props = QueryInterfaceAs<IKsPropertySet>(filter, IID_IKsPropertySet);
        if (props == nullptr)
            return false;
        AsicRegRequest latch = MakeAsicRegRequest(AsicRequestSet, address, 0);
        const HRESULT hr = VendorSet(props, AsicPropertyRead, latch, false);
        props->Release();
        return SUCCEEDED(hr);
    };
    // Returns whether a read-back call succeeded; `reply` holds what it delivered (0 if none).
    auto vendorReadBack = [&](AsicRegRequest& reply) {
        reply = MakeAsicRegRequest(AsicRequestGet, 0, 0);
        auto* props = QueryInterfaceAs<IKsPropertySet>(filter, IID_IKsPropertySet);
        if (props == nullptr)
            return false;
        const HRESULT hr = VendorGet(props, reply);
        props->Release();
        return SUCCEEDED(hr);
    };

    if (vendorLatch()) {
        // This route stores the whole of word 7 in *value, even when the read-back fails; the
        // later routes replace the low byte alone.
        AsicRegRequest reply{};
        const bool ok = vendorReadBack(reply);
        *value = reply.Words[7];
        return ok;
    }

    // No vendor route: the extension unit, node 1 then node 2.
    auto* control = QueryInterfaceAs<IKsControl>(filter, IID_IKsControl);
    if (control == nullptr)
        return false;

    bool delivered = false;
    BYTE buffer[4] = {static_cast<BYTE>(address & 0xFF), static_cast<BYTE>(address >> 8), 0x00, 0xFF};
    ULONG node = 1;
    HRESULT hr = XuRequest(control, kSetFlags, node, buffer);
    if (FAILED(hr)) {
        node = 2;
        // The buffer is filled again because the refused call had it as writable memory and may
        // have changed it.
        buffer[0] = static_cast<BYTE>(address & 0xFF);
        buffer[1] = static_cast<BYTE>(address >> 8);
        buffer[2] = 0x00;
        buffer[3] = 0xFF;
        hr = XuRequest(control, kSetFlags, node, buffer);
    }
    if (SUCCEEDED(hr)) {
        buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0;
        // The Get must go to the node that accepted the Set. With *value at 0x12345678 and a byte
        // of 0xA5, the result is 0x123456A5.
        if (SUCCEEDED(XuRequest(control, kGetFlags, node, buffer))) {
            *value = (*value & 0xFFFFFF00u) | buffer[2];
            delivered = true;
        }
    } else if (vendorLatch()) {
        // Reached when both nodes refused but a second latch succeeded; a failed read-back here
        // leaves *value as it was.
        AsicRegRequest reply{};
        if (vendorReadBack(reply)) {
            *value = (*value & 0xFFFFFF00u) | (reply.Words[7] & 0xFF);
            delivered = true;
        }
    }
    control->Release();
    return delivered;
}
