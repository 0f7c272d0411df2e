// A capture source with a register file behind its extension unit, for the register and window
// tests: reads latch an address and read it back, writes land in the file and in a log. Only
// IKsControl is offered, so the holder read takes the extension-unit route.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/CaptureSource.h"
#include "platform/ProductConfig.h"

class FakeScanner : public IBaseFilter, public IKsControl {
public:
    std::map<WORD, BYTE> Registers;
    std::vector<std::pair<WORD, BYTE>> Writes;
    bool RefuseWrites = false;
    bool RefuseReads = false;
    int Refs = 1;

    void SetHolder(bool inserted) { Registers[0x1005] = inserted ? 0x00 : 0x01; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IKsControl) {
            *ppv = static_cast<IKsControl*>(this);
        } else if (riid == IID_IBaseFilter || riid == IID_IUnknown) {
            *ppv = static_cast<IBaseFilter*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ++Refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++Refs; }
    ULONG Release() override { return --Refs; }
    int GetPinCount() override { return 0; }
    HRESULT GetPin(int, IPin**) override { return VFW_E_NOT_FOUND; }

    HRESULT KsProperty(KSPROPERTY* property, ULONG length, void* data, ULONG dataLength, ULONG*) override
    {
        if (length != sizeof(KSP_NODE) || dataLength != 4 || property->Set != PROPSETID_ASIC_XU)
            return E_INVALIDARG;
        auto* bytes = static_cast<BYTE*>(data);
        if (property->Flags & KSPROPERTY_TYPE_SET) {
            const WORD address = static_cast<WORD>(bytes[0] | (bytes[1] << 8));
            if (bytes[3] == 0xFF) {
                if (RefuseReads)
                    return E_FAIL;
                Latched = address;
                return S_OK;
            }
            if (RefuseWrites)
                return HRESULT_ERROR_GEN_FAILURE;
            Registers[address] = bytes[2];
            Writes.emplace_back(address, bytes[2]);
            return S_OK;
        }
        bytes[2] = Registers.count(Latched) ? Registers[Latched] : 0;
        return S_OK;
    }

private:
    WORD Latched = 0;
};
