#include "app/DeviceOpening.h"

#include <QSocketNotifier>

#include "app/DeviceWatch.h"
#include "app/ScanMode.h"
#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"
#include "resources/StringTable.h"

namespace {

// What the dialog hears of the session while it opens the camera.
class CDialogSessionObserver final : public IScanSessionObserver {
public:
    explicit CDialogSessionObserver(CVistrelDlg& dialog) : dialog(dialog) { }

    // The string table carries the configured device ids as well.
    std::string LoadString(UINT id) override { return LoadStringResource(id); }
    void UpdateControlState(int state) override { dialog.UpdateControlState(state); }
    void DeviceModeDerived(int) override { dialog.UpdateQualityTooltips(); }
    void DeviceReady() override { dialog.SyncColorDialogFromDevice(); }

private:
    CVistrelDlg& dialog;
};

// The window without a camera: it says what to do, and what needs no camera stays in use.
void ShowNoCamera(CVistrelDlg& dialog, bool waiting)
{
    for (int id : {IDC_EXIT, IDC_BROWSE, IDC_SAVE_LOCATION, IDC_SAVE})
        if (QWidget* control = GetDlgItem(&dialog, id))
            control->setEnabled(true);
    dialog.StatusBar.SetText(QStringLiteral("No scanner connected"));
    if (StaticSurface* view = dialog.LiveView)
        view->ShowNotice(QColor(40, 40, 40),
                         waiting ? QStringLiteral("No scanner found\n\nConnect the scanner to a USB port.\n"
                                                  "It is opened as soon as it is plugged in.")
                                 : QStringLiteral("No scanner found\n\nConnect the scanner to a USB port and "
                                                  "start the program again."));
}

void OpenForDialog(CScanSession& session, CVistrelDlg& dialog);

// No camera was found: the first one plugged in is opened as at start-up.
void WaitForCamera(CScanSession& session, CVistrelDlg& dialog)
{
    const int fd = session.Device().EventFd();
    ShowNoCamera(dialog, fd >= 0);
    if (fd < 0)
        return;
    dialog.CameraWait = new QSocketNotifier(fd, QSocketNotifier::Read, &dialog);
    QObject::connect(dialog.CameraWait, &QSocketNotifier::activated, &dialog, [&session, &dialog] {
        session.Device().ReadEvents();
        if (!CDeviceSession::AnyCamera())
            return;
        // A camera has come: discovery runs as at start-up, with the window as it is now.
        dialog.CameraWait->setEnabled(false);
        dialog.CameraWait->deleteLater();
        dialog.CameraWait = nullptr;
        if (dialog.LiveView) {
            dialog.LiveView->ResetCanvas();
            dialog.LiveView->update();
        }
        dialog.StatusBar.SetText(QStringLiteral("Ready"));
        // The controls as the window's start found them, before discovery sets their state.
        for (int id : OtherControlIds)
            if (QWidget* control = GetDlgItem(&dialog, id))
                control->setEnabled(true);
        OpenForDialog(session, dialog);
        if (session.Device().Result().Opened)
            dialog.SyncColorDialogFromDevice();
    });
}

void OpenForDialog(CScanSession& session, CVistrelDlg& dialog)
{
    CDialogSessionObserver observer(dialog);
    session.Open(&observer);
    const DiscoveryResult& result = session.Device().Result();
    if (result.Opened && session.Device().Monitor() != nullptr && !dialog.Watch)
        dialog.Watch = new CDeviceWatch(session, dialog);
    if (!result.Opened && !result.DevicesFound)
        WaitForCamera(session, dialog);
}

}  // namespace

CDeviceWatch* CVistrelDlg::DeviceWatch() const
{
    return Watch.data();
}

bool CVistrelDlg::WaitingForCamera() const
{
    return !CameraWait.isNull();
}

std::shared_ptr<CScanSession> MakeWindowSession(const SimCommandLine& commandLine)
{
    return std::make_shared<CScanSession>(commandLine, CScanSession::StillDelivery::ToWindow);
}

CVistrelDlg::DeviceOpener MakeDeviceOpener()
{
    return [](CVistrelDlg& dialog) { OpenForDialog(dialog.Scan(), dialog); };
}
