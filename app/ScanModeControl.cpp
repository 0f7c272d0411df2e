// The main window's scan-mode control: the type and quality buttons, the holder poll and the
// control states, as thin adapters over the scan session's type selection (CScanModeControl).
#include <QAbstractButton>

#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "capture/ScanSession.h"
#include "platform/MessageBox.h"
#include "resources/DialogBuilder.h"
#include "resources/StringTable.h"

BOOL CVistrelDlg::ReadAsic(WORD address, BYTE* value)
{
    return Session->Registers().ReadAsic(address, value);
}

BOOL CVistrelDlg::WriteAsic(WORD address, BYTE value)
{
    return Session->Registers().WriteAsic(address, value);
}

IBaseFilter* CVistrelDlg::CaptureSource() const
{
    return Session->Registers().Source();
}

int CVistrelDlg::TuningDeviceMode() const
{
    return Session->ScanMode().DeviceMode();
}

bool CVistrelDlg::TuningAltRegisterMap() const
{
    return Session->Registers().AltRegisterMap();
}

// Words both tooltips anew from the device mode and the current type. While no crop is active it
// passes 0 instead of a type, to get the general sentence rather than a frame size.
void CVistrelDlg::UpdateQualityTooltips()
{
    const CScanModeControl& mode = Session->ScanMode();
    for (int quality = 0; quality < 2; ++quality)
        if (QWidget* button = GetDlgItem(this, quality == 0 ? IDC_DPI_1800 : IDC_DPI_3600))
            button->setToolTip(QString::fromStdString(
                QualityTooltip(mode.DeviceMode(), CropActive ? mode.CurrentType() : 0, quality)));
}

void CVistrelDlg::SyncColorDialogFromDevice()
{
    if (ColorDlg)
        ColorDlg->SyncFromDevice();
}

// Ids with no control in the dialog are skipped, so a table may name more controls than the dialog
// has.
void CVistrelDlg::SetControlsEnabled(const int* ids, int count, bool enable)
{
    for (int i = 0; i < count; ++i)
        if (QWidget* control = GetDlgItem(this, ids[i]))
            control->setEnabled(enable);
}

// ControlStateRule decides what a state means for the current device mode; this only carries it
// out. A part reported as unchanged is not touched, so the look of the dialog can depend on the
// states that came before.
void CVistrelDlg::UpdateControlState(int state)
{
    const ControlStateEffect effect = ControlStateRule(state, Session->ScanMode().DeviceMode());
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
        // The button ends up enabled, even if it was disabled on entry.
        button->setEnabled(true);
    }
}

// Serves both a click and PollHolder. If the holder does not fit the type, the button is
// unchecked, the user is told, and nothing is remembered. If the type was chosen but not applied,
// it is remembered all the same, and timer 1 starts after the message.
void CVistrelDlg::OnTypeButton(int buttonId)
{
    EndRunSummary();
    const ScanType* type = FindScanType(buttonId);
    if (!type)
        return;
    const HRESULT hr = Session->ScanMode().ChooseType(buttonId);
    if (hr == E_HOLDER_NOT_INSERTED || hr == E_HOLDER_INSERTED) {
        SetCheckQuietly(buttonId, false);
        MessageBox(LoadStringResource(hr == E_HOLDER_NOT_INSERTED ? IDS_INSERT_HOLDER : IDS_REMOVE_HOLDER), MB_OK);
        return;
    }
    // Comes after ChooseType because it writes the types held by the scan mode, not the button id.
    RememberChoices();
    UpdateQualityTooltips();
    if (hr == E_TYPE_NOT_APPLIED)
        MessageBox(type->FailureMessage, MB_ICONINFORMATION);
    // The device loads the type's processing registers meanwhile; timer 1 reads them.
    Timer1.start(100);
}

// An id other than the two quality buttons leaves the quality alone; the choices are still
// written.
void CVistrelDlg::OnQualityButton(int buttonId)
{
    EndRunSummary();
    if (buttonId == IDC_DPI_1800 || buttonId == IDC_DPI_3600)
        Session->ScanMode().SetQuality(buttonId == IDC_DPI_3600 ? Quality3600 : Quality1800);
    RememberChoices();
}

// Lets the type buttons follow the film holder. A result of 0 means there is nothing to change;
// any other is the id of the button to select.
void CVistrelDlg::PollHolder()
{
    const int type = Session->ScanMode().PollHolder();
    if (type == 0)
        return;
    // Clears the group that no longer fits: with the holder in, the photo types, otherwise the
    // three film types. The button to select is then in the other group.
    if (HolderState == HolderInserted) {
        SetCheckQuietly(IDC_PHOTO, false);
        SetCheckQuietly(IDC_BUSINESS_CARD, false);
    } else {
        SetCheckQuietly(IDC_NEGATIVE, false);
        SetCheckQuietly(IDC_SLIDE, false);
        SetCheckQuietly(IDC_BW, false);
    }
    // The film (or photo) type chosen last (Negative, Photo at first).
    SetCheckQuietly(type, true);
    // The quiet check raised no click, so the click's work is started here by hand.
    OnTypeButton(type);
}
