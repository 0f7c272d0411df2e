/*
 * Turns a choice of film or photo type into program state and register writes, and turns holder
 * readings back into a choice of type. A button press runs ChooseType, which checks the holder
 * before handing over to SelectType; the poll only names a type and leaves the choosing to its
 * caller. Crop state, holder state and a copy of the device mode are globals, whereas the raw
 * settings are changed under their own lock.
 */
#include "device/ScanModeControl.h"

#include <mutex>

#include "device/ReadWriteASIC.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"

void CSourceRegisters::SetSource(IBaseFilter* filter, bool alt)
{
    // The new reference is taken before the old one is dropped, so setting the filter already held
    // cannot destroy it in between.
    if (filter)
        filter->AddRef();
    SafeRelease(source);
    source = filter;
    altRegisterMap = alt;
}

BOOL CSourceRegisters::ReadAsic(WORD address, BYTE* value)
{
    IBaseFilter* filter = source;
    if (!filter)
        return FALSE;
    // The call gets the address of a local pointer with its own reference, so whatever it does to
    // that pointer leaves the member as it was.
    filter->AddRef();
    const BOOL result = ReadFromASIC(&filter, address, value);
    filter->Release();
    return result;
}

BOOL CSourceRegisters::WriteAsic(WORD address, BYTE value)
{
    IBaseFilter* filter = source;
    if (!filter)
        return FALSE;
    // The alternative map commits its colour matrix at a register of its own.
    if (altRegisterMap && address == StandardScannerMap.MatrixCommit)
        address = AlternativeScannerMap.MatrixCommit;
    filter->AddRef();
    const BOOL result = WriteToASIC(address, value, &filter);
    filter->Release();
    return result;
}

bool CSourceRegisters::ReadHolderStatus(DWORD* status)
{
    return source && ReadAsicByte(HolderStatusRegister, status, source);
}

int CScanModeControl::DeriveDeviceMode(UINT productIdResource)
{
    // This preset stands when the read fails or the model is not read at all, and both then end as
    // DeviceModeNone.
    BYTE value = DeviceModeNone;
    if (productIdResource == ScannerModelFirst || productIdResource == ScannerModelSecond ||
        productIdResource == ScannerModelThird)
        registers.ReadAsic(ModeRegister(registers.AltRegisterMap()), &value);
    SetDeviceMode(DeviceModeFromRegister(productIdResource, value));
    return deviceMode;
}

void CScanModeControl::SetDeviceMode(int mode)
{
    deviceMode = mode;
    ::DeviceMode = mode;  // the still intake's copy
}

HRESULT CScanModeControl::CheckHolder(int typeId)
{
    const ScanType* type = FindScanType(typeId);
    if (!type)
        return E_INVALIDARG;
    // When the device cannot tell, the user's choice stands: the status is preset to what the
    // chosen type needs, so an unreadable holder never refuses it.
    DWORD status = type->NeedsHolder ? 0 : 1;
    registers.ReadHolderStatus(&status);
    const bool holderInserted = (status & 1) == 0;
    if (holderInserted == type->NeedsHolder)
        return S_OK;
    return type->NeedsHolder ? E_HOLDER_NOT_INSERTED : E_HOLDER_INSERTED;
}

HRESULT CScanModeControl::ChooseType(int typeId)
{
    const HRESULT hr = CheckHolder(typeId);
    return FAILED(hr) ? hr : SelectType(typeId);
}

HRESULT CScanModeControl::SelectType(int typeId)
{
    const ScanType* type = FindScanType(typeId);
    if (!type)
        return E_INVALIDARG;
    CropActive = 1;
    CropKind = type->Crop;
    currentType = type->ButtonId;
    (type->NeedsHolder ? RememberedFilmType : RememberedPhotoType) = type->ButtonId;
    if (raw) {
        // Both flags change under one lock, so a reader holding it never sees one type's gamma
        // with another's monochrome.
        std::lock_guard<std::mutex> guard(raw->SettingsLock);
        raw->ReverseGamma = type->ReverseGamma;
        raw->Monochrome = type->Monochrome;
    }
    const TypeRegisters typeRegisters = TypeRegistersOf(registers.AltRegisterMap());
    // The type code has to be in its register before the 1 goes to the apply register.
    registers.WriteAsic(typeRegisters.Type, type->TypeCode);
    return registers.WriteAsic(typeRegisters.Apply, 1) ? S_OK : E_TYPE_NOT_APPLIED;
}

BOOL CScanModeControl::ReloadSettings()
{
    if (!raw)
        return FALSE;
    raw->LoadSettingsFromDevice([this](WORD address, BYTE* value) { return registers.ReadAsic(address, value); });
    return TRUE;
}

int CScanModeControl::PollHolder()
{
    DWORD status = 0;
    // A tick whose read delivers nothing is skipped rather than acted on.
    if (!registers.ReadHolderStatus(&status))
        return 0;
    const BYTE now = (status & 1) == 0 ? HolderInserted : HolderRemoved;
    if (HolderState == now)
        return 0;
    // Storing the reading here makes each change count once. HolderUnknown equals neither reading,
    // so the first successful poll returns a type as well.
    HolderState = now;
    return now == HolderInserted ? RememberedFilmType : RememberedPhotoType;
}

HRESULT CScanModeControl::SetQuality(int value)
{
    if (value != Quality1800 && value != Quality3600)
        return E_INVALIDARG;
    quality = value;
    return S_OK;
}
