// The main window's scan-mode control: device mode, type and quality buttons, the holder poll,
// the control states and the register access they go through.
#include <QAbstractButton>
#include <mutex>

#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "device/ReadWriteASIC.h"
#include "platform/MessageBox.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "resources/DialogBuilder.h"
#include "resources/StringTable.h"

BOOL CVistrelDlg::ReadAsic(WORD address, BYTE* value)
{
    IBaseFilter* source = SourceFilter;
    if (!source)
        return FALSE;
    source->AddRef();
    const BOOL result = ReadFromASIC(&source, address, value);
    source->Release();
    return result;
}

BOOL CVistrelDlg::WriteAsic(WORD address, BYTE value)
{
    IBaseFilter* source = SourceFilter;
    if (!source)
        return FALSE;
    // The alternative map commits its colour matrix at 0x08D4.
    if (AltRegisterMap && address == 0x0A00)
        address = 0x08D4;
    source->AddRef();
    const BOOL result = WriteToASIC(address, value, &source);
    source->Release();
    return result;
}

bool CVistrelDlg::ReadHolderStatus(DWORD* status)
{
    return SourceFilter && ReadAsicByte(HolderStatusAddress, status, SourceFilter);
}

void CVistrelDlg::DeriveDeviceMode(UINT productIdResource)
{
    BYTE value = 3;
    if (productIdResource == 123 || productIdResource == 121 || productIdResource == 128)
        ReadAsic(ModeRegister(AltRegisterMap), &value);
    DeviceMode = DeviceModeFromRegister(productIdResource, value);
    ::DeviceMode = DeviceMode;  // the still intake's copy
    UpdateQualityTooltips();
}

void CVistrelDlg::UpdateQualityTooltips()
{
    for (int quality = 0; quality < 2; ++quality)
        if (QWidget* button = GetDlgItem(this, quality == 0 ? IDC_DPI_1800 : IDC_DPI_3600))
            button->setToolTip(QString::fromStdString(QualityTooltip(DeviceMode, CropActive ? CurrentType : 0, quality)));
}

void CVistrelDlg::SyncColorDialogFromDevice()
{
    if (ColorDlg)
        ColorDlg->SyncFromDevice();
}

void CVistrelDlg::SetControlsEnabled(const int* ids, int count, bool enable)
{
    for (int i = 0; i < count; ++i)
        if (QWidget* control = GetDlgItem(this, ids[i]))
            control->setEnabled(enable);
}

void CVistrelDlg::UpdateControlState(int state)
{
    const ControlStateEffect effect = ControlStateRule(state, DeviceMode);
    if (effect.HolderPoll == TimerChange::Start)
        Timer2.start(100);
    else if (effect.HolderPoll == TimerChange::Stop)
        Timer2.stop();
    if (effect.TypeButtons != Change::Unchanged)
        SetControlsEnabled(TypeButtonIds, 5, effect.TypeButtons == Change::Enable);
    if (effect.OtherControls != Change::Unchanged)
        SetControlsEnabled(OtherControlIds, 11, effect.OtherControls == Change::Enable);
}

void CVistrelDlg::SetCheckQuietly(int id, bool checked)
{
    // Disable, change the check, enable: the button announces no click of its own.
    if (auto* button = GetDlgItemAs<QAbstractButton>(this, id)) {
        button->setEnabled(false);
        button->setChecked(checked);
        button->setEnabled(true);
    }
}

void CVistrelDlg::OnTypeButton(int buttonId)
{
    EndRunSummary();
    const ScanType* type = FindScanType(buttonId);
    if (!type)
        return;
    // When the device cannot tell, the user's choice stands: the status is preset to what the
    // chosen type needs, so an unreadable holder never refuses it.
    DWORD status = type->NeedsHolder ? 0 : 1;
    ReadHolderStatus(&status);
    const bool holderInserted = (status & 1) == 0;
    if (holderInserted != type->NeedsHolder) {
        SetCheckQuietly(buttonId, false);
        MessageBox(LoadStringResource(type->NeedsHolder ? IDS_INSERT_HOLDER : IDS_REMOVE_HOLDER), MB_OK);
        return;
    }
    SelectType(*type);
}

void CVistrelDlg::SelectType(const ScanType& type)
{
    CropActive = 1;
    CropKind = type.Crop;
    CurrentType = type.ButtonId;
    (type.NeedsHolder ? RememberedFilmType : RememberedPhotoType) = type.ButtonId;
    RememberChoices();
    UpdateQualityTooltips();
    if (RawSettings) {
        std::lock_guard<std::mutex> guard(RawSettings->SettingsLock);
        RawSettings->ReverseGamma = type.ReverseGamma;
        RawSettings->Monochrome = type.Monochrome;
    }
    const TypeRegisters registers = TypeRegistersOf(AltRegisterMap);
    WriteAsic(registers.Type, type.TypeCode);
    if (!WriteAsic(registers.Apply, 1))
        MessageBox(type.FailureMessage, MB_ICONINFORMATION);
    Timer1.start(100);
}

void CVistrelDlg::OnQualityButton(int buttonId)
{
    EndRunSummary();
    if (buttonId == IDC_DPI_1800)
        ScanQuality = 0;
    else if (buttonId == IDC_DPI_3600)
        ScanQuality = 1;
    RememberChoices();
}

void CVistrelDlg::PollHolder()
{
    DWORD status = 0;
    // A tick whose read delivers nothing is skipped rather than acted on.
    if (!ReadHolderStatus(&status))
        return;
    if ((status & 1) == 0) {
        if (HolderState == 1)
            return;
        HolderState = 1;
        SetCheckQuietly(IDC_PHOTO, false);
        SetCheckQuietly(IDC_BUSINESS_CARD, false);
        // The film type chosen last (Negative at first).
        SetCheckQuietly(RememberedFilmType, true);
        OnTypeButton(RememberedFilmType);
    } else {
        if (HolderState == 2)
            return;
        HolderState = 2;
        SetCheckQuietly(IDC_NEGATIVE, false);
        SetCheckQuietly(IDC_SLIDE, false);
        SetCheckQuietly(IDC_BW, false);
        SetCheckQuietly(RememberedPhotoType, true);
        OnTypeButton(RememberedPhotoType);
    }
}
