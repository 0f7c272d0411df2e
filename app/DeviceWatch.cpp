#include "app/DeviceWatch.h"

#include <QAbstractButton>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "app/DeviceOpening.h"
#include "capture/ScanSession.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/DeviceEnumerator.h"
#include "platform/MessageBox.h"
#include "platform/Trace.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"
#include "tuning/ColorBrightnessAjustment.h"

const char* const CameraDisconnectedMessage =
    "The scanner was disconnected.\n"
    "Your pictures stay in the list and can still be saved.\n"
    "Connect the scanner again to go on scanning.";

namespace {

constexpr int kReopenTries = 5;
constexpr int kReopenDelayMs = 1000;

// Snapshot and the colour/brightness window need the camera; the list, Save and Exit do not.
constexpr int kCameraControls[] = {IDC_SNAPSHOT, IDC_COLOR_BRIGHTNESS};

// The live view says the scanner is gone, over its last frame dimmed, until frames come again.
void ShowDisconnected(StaticSurface* view)
{
    if (view)
        view->ShowNotice(QColor(0, 0, 0, 190),
                         QStringLiteral("Scanner disconnected\n\nConnect it again to go on scanning."));
}

void Enable(CVistrelDlg& dialog, const int* ids, int count, bool enable)
{
    for (int i = 0; i < count; ++i)
        if (QWidget* control = GetDlgItem(&dialog, ids[i]))
            control->setEnabled(enable);
}

}  // namespace

CDeviceWatch::CDeviceWatch(CScanSession& session, CVistrelDlg& dialog)
    : QObject(&dialog), session(session), dialog(dialog)
{
    // A save run ends by enabling every control; without a camera those that need one stay off.
    connect(&dialog, &CVistrelDlg::SaveFinished, this, [this] {
        if (disconnected) {
            Enable(this->dialog, TypeButtonIds, 5, false);
            Enable(this->dialog, kCameraControls, 2, false);
            this->dialog.Timer2.stop();
        }
    });
    if (const int fd = session.Device().EventFd(); fd >= 0) {
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &CDeviceWatch::Check);
    }
}

const std::string& CDeviceWatch::Identity() const
{
    return session.Device().Identity();
}

bool CDeviceWatch::CameraGone() const
{
    return disconnected || session.Device().FindOpenedCamera() < 0;
}

void CDeviceWatch::Check()
{
    session.Device().ReadEvents();
    if (checking) {
        recheck = true;  // a message box of this watch is open; look again once it is closed
        return;
    }
    checking = true;
    const int found = session.Device().FindOpenedCamera();
    if (!disconnected && found < 0)
        OnDisconnected();
    else if (disconnected && found >= 0 && !Reconnect(found) && ++reopenTries < kReopenTries)
        QTimer::singleShot(kReopenDelayMs, this, &CDeviceWatch::Check);  // a node not yet ready
    checking = false;
    if (recheck) {
        recheck = false;
        QTimer::singleShot(0, this, &CDeviceWatch::Check);
    }
}

void CDeviceWatch::OnDisconnected()
{
    disconnected = true;
    reopenTries = 0;
    Trace("Camera %s disconnected\n", Identity().c_str());
    session.LoseCamera();
    dialog.Timer2.stop();
    Enable(dialog, TypeButtonIds, 5, false);
    Enable(dialog, OtherControlIds, 11, true);  // a snapshot that was under way has ended
    Enable(dialog, kCameraControls, 2, false);
    dialog.StatusBar.ShowBusy(false);
    dialog.SnapshotWatch.stop();
    dialog.StatusBar.SetText(QStringLiteral("Scanner disconnected"));
    ShowDisconnected(dialog.LiveView);
    // The colour window has no camera to move.
    if (CColorBrightnessAjustment* color = dialog.ColorDialog())
        color->setEnabled(false);
    emit CameraDisconnected();
    MessageBox(CameraDisconnectedMessage, MB_ICONINFORMATION);
}

bool CDeviceWatch::Reconnect(int index)
{
    if (!session.ReopenCamera(index))
        return false;
    disconnected = false;
    if (dialog.LiveView) {
        dialog.LiveView->ResetCanvas();  // the next frames draw over the idle picture
        dialog.LiveView->update();
    }
    if (CColorBrightnessAjustment* color = dialog.ColorDialog())
        color->setEnabled(true);
    dialog.UpdateQualityTooltips();
    Enable(dialog, kCameraControls, 2, true);
    dialog.UpdateControlState(session.Model() != ScannerModelOther ? ControlTargetOpened : ControlOtherCameraOpened);
    ReapplyDeviceSettings();
    dialog.StatusBar.SetText(QStringLiteral("Ready"));
    emit CameraReconnected();
    return true;
}

void CDeviceWatch::ReapplyDeviceSettings()
{
    // A camera plugged in again starts from its own defaults.
    CColorBrightnessAjustment* color = dialog.ColorDialog();
    if (color != nullptr)
        color->ApplyBrightness();
    int chosen = 0;
    for (int id : TypeButtonIds)
        if (auto* button = GetDlgItemAs<QAbstractButton>(&dialog, id); button != nullptr && button->isChecked())
            chosen = id;
    const bool balance = color != nullptr && session.ScanMode().DeviceMode() != DeviceModeNone;
    if (session.Model() != ScannerModelOther && chosen != 0) {
        // The type loads the device's own colour matrix; the balance goes on top once the
        // settings reload after it has read that matrix.
        if (balance)
            connect(&dialog, &CVistrelDlg::SettingsReloaded, color, &CColorBrightnessAjustment::ApplyColorBalance,
                    Qt::SingleShotConnection);
        dialog.OnTypeButton(chosen);
    } else if (balance) {
        color->ReadDeviceColorMatrix();
        color->ApplyColorBalance();
    }
}
