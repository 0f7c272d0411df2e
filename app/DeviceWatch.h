// CDeviceWatch: keeps the main window in step with its camera being pulled out and plugged in
// again: the toolkit's side of the scan session's watch (CDeviceSession finds the camera, the
// scan session lets go of it and opens it again).
//
// Hot-plug events (a udev monitor, or the fake driver's) reach the window's thread through a
// socket notifier. After each batch the watch looks for the camera it opened, known by its
// display name (USB ids, interface, port path and serial; never the /dev/videoN node):
//   gone:        the graph is stopped, the dead source is let go, the controls that need a camera
//                are disabled (pictures, their list and Save stay), and the user is told in plain
//                words;
//   back again:  the same device index is looked up anew, the graph opened again, the device
//                mode derived, the chosen film or photo type written again, brightness and colour
//                balance re-applied, and the live view continues.
//
// A child of the main window (it dies with it); user-interface thread only.
#pragma once

#include <QObject>
#include <string>

#include "platform/WinTypes.h"

class CScanSession;
class CVistrelDlg;
class QSocketNotifier;

extern const char* const CameraDisconnectedMessage;

class CDeviceWatch : public QObject {
    Q_OBJECT
public:
    CDeviceWatch(CScanSession& session, CVistrelDlg& dialog);

    // Reads waiting events and acts on the category as it is now.
    void Check();
    bool Disconnected() const { return disconnected; }
    // Whether the opened camera is gone, the user told of it or about to be (its hot-plug event
    // not read yet): what failed for that reason needs no message of its own.
    bool CameraGone() const;
    const std::string& Identity() const;

signals:
    void CameraDisconnected();
    void CameraReconnected();

private:
    void OnDisconnected();
    bool Reconnect(int index);
    void ReapplyDeviceSettings();

    CScanSession& session;
    CVistrelDlg& dialog;
    QSocketNotifier* notifier = nullptr;
    bool disconnected = false;
    bool checking = false;
    bool recheck = false;
    int reopenTries = 0;
};
