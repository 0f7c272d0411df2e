// The scan session's type selection, free of any window: the device mode read from the model's
// mode register, the holder check, the type and type-apply writes on the model's register map,
// the holder poll's choice of type, and the scan quality. Everything goes through the
// register-access interface; CSourceRegisters is its implementation on a camera's source filter
// (ReadWriteASIC), with the alternative map's colour-matrix commit.
//
// Threads: neither class locks. Each belongs to the thread that drives the session (the window's
// user-interface thread, or the scan session's callers, which it serialises); the register
// calls run synchronously on it while the camera streams.
#pragma once

#include "device/ScanTypes.h"
#include "platform/CaptureSource.h"
#include "platform/WinTypes.h"

class RawUtil;

// A film type was chosen while the holder is out, or a photo type while it is in: nothing was
// written or changed.
constexpr HRESULT E_HOLDER_NOT_INSERTED = static_cast<HRESULT>(0x80041010u);
constexpr HRESULT E_HOLDER_INSERTED = static_cast<HRESULT>(0x80041011u);
// The type is chosen (crop, settings, remembered type) but the device refused its apply write.
constexpr HRESULT E_TYPE_NOT_APPLIED = static_cast<HRESULT>(0x80041012u);

// One-byte access to the scanner's registers.
class IRegisterAccess {
public:
    // FALSE when the device did not answer (or there is no device); *value is then untouched.
    virtual BOOL ReadAsic(WORD address, BYTE* value) = 0;
    // FALSE when the device refused the write or there is no device.
    virtual BOOL WriteAsic(WORD address, BYTE value) = 0;
    // The holder-status register by the holder's own route (ReadAsicByte): only bit 0 is meant.
    // false when no route delivered a value.
    virtual bool ReadHolderStatus(DWORD* status) = 0;
    // True for the third model's alternative register map.
    virtual bool AltRegisterMap() const = 0;

protected:
    ~IRegisterAccess() = default;
};

// The registers of the camera whose source filter it holds (one reference while set).
class CSourceRegisters final : public IRegisterAccess {
public:
    CSourceRegisters() = default;
    ~CSourceRegisters() { SetSource(nullptr, false); }
    CSourceRegisters(const CSourceRegisters&) = delete;
    CSourceRegisters& operator=(const CSourceRegisters&) = delete;

    // The camera and its register map (true: the third model's alternative map); null lets go.
    void SetSource(IBaseFilter* source, bool altRegisterMap);
    IBaseFilter* Source() const { return source; }
    bool AltRegisterMap() const override { return altRegisterMap; }

    BOOL ReadAsic(WORD address, BYTE* value) override;
    // On the alternative map the colour matrix's commit (0x0A00) goes to that map's commit.
    BOOL WriteAsic(WORD address, BYTE value) override;
    bool ReadHolderStatus(DWORD* status) override;

private:
    IBaseFilter* source = nullptr;
    bool altRegisterMap = false;
};

class CScanModeControl {
public:
    // `registers` (whose register map the type writes use) must outlive the control.
    explicit CScanModeControl(IRegisterAccess& registers) : registers(registers) { }
    IRegisterAccess& Registers() const { return registers; }

    // Reads the mode register of the model whose product id is string resource
    // productIdResource (a ScannerModelResource; anything else: another camera) and keeps the
    // device mode, also as the still intake's copy (::DeviceMode). Returns it.
    int DeriveDeviceMode(UINT productIdResource);
    // DeviceModeNone until derived.
    int DeviceMode() const { return deviceMode; }
    // Sets the mode without reading the device (discovery before the other-camera question;
    // tests), the still intake's copy with it.
    void SetDeviceMode(int mode);

    // The raw processing that follows the type (ReverseGamma, Monochrome) and whose settings
    // ReloadSettings loads; none before it is set.
    void SetRawSettings(RawUtil* settings) { raw = settings; }
    RawUtil* RawSettings() const { return raw; }

    // The holder check of a type: S_OK when the holder is as the type needs it, or cannot be
    // read (the user's choice then stands); E_HOLDER_NOT_INSERTED / E_HOLDER_INSERTED when it
    // is not; E_INVALIDARG for no type.
    HRESULT CheckHolder(int typeId);
    // The holder check, then SelectType: what a press of a type button does.
    HRESULT ChooseType(int typeId);
    // Takes the type without a holder check: the crop (CropActive, CropKind), the current and
    // remembered type, the raw settings' ReverseGamma and Monochrome, then the type code and 1
    // to the type and apply registers. S_OK; E_TYPE_NOT_APPLIED when the device refused the
    // apply write (the type is taken all the same); E_INVALIDARG for no type.
    HRESULT SelectType(int typeId);
    // After a type change the device needs about 100 ms to load that type's processing
    // registers; then this reads them into the raw settings. FALSE without raw settings.
    BOOL ReloadSettings();

    // One tick of the holder poll: reads the holder and, when it changed from what the poll saw
    // last (HolderState), returns the type to choose for it (the film or photo type chosen
    // last); 0 when nothing is to be done, also when the read delivered nothing.
    int PollHolder();

    // The type last taken (0 before any): what the pictures are of.
    int CurrentType() const { return currentType; }
    // The film and photo types the holder poll chooses: the ones chosen last.
    int RememberedFilmType = IDC_NEGATIVE;
    int RememberedPhotoType = IDC_PHOTO;

    // 0 "1800 DPI" or 1 "3600 DPI"; E_INVALIDARG for anything else (the quality stays).
    HRESULT SetQuality(int quality);
    int Quality() const { return quality; }

private:
    IRegisterAccess& registers;
    RawUtil* raw = nullptr;
    int deviceMode = DeviceModeNone;
    int currentType = 0;
    int quality = Quality1800;
};
