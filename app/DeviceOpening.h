// The camera for the main dialog: the device providers the command line asks for, the capture
// graph, and the opener that runs device discovery with the dialog as its host.
//
// CDeviceSession owns the CDXCapture for the whole run. The opener made by MakeDeviceOpener holds
// the session, so it lives at least as long as the dialog holds its opener; the application keeps
// its own reference until the dialog is gone.
//
// What the dialog must call (user-interface thread), in this order:
//   at close (closeEvent), after ReleaseSenders(Window):  nothing more is needed; stopping may
//       also happen here with Session->Stop() (idempotent);
//   in ~CVistrelDlg, after ReleaseSenders(Window) and before ResetStillFrame():
//       Session->Stop();      // releases any hand-over, stops both pins, dismantles the branches
//       SetCaptureSource(nullptr) / StopCapture();
//       ResetLiveFrame();     // the last live frame (capture/SampleGrabberCallback.h)
//       ResetStillFrame();
//   snapshot: Session->Capture().TriggerStill() (FALSE: "Snapshot failed!").
//   WM_LIVE_FRAME_READY: return OnLiveFrameReady(LiveFrameHeader, LiveFramePixels);
// The message-box service must be released (CQtMessageBoxService::Release) before Stop as well:
// the still intake may be waiting in a message box on the still pin's thread.
#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "app/VistrelDlg.h"
#include "capture/DXCapture.h"
#include "capture/DeviceDiscovery.h"
#include "platform/sim/SimDeviceProvider.h"

class FakeUvcSystem;
class FakeUsbSystem;
class CUsbDeviceProvider;
class IDeviceMonitor;
class CDeviceWatch;
class QSocketNotifier;

class CDeviceSession {
public:
    // Registers the providers of the command line: the system's cameras through V4L2 and the
    // scanners whose stills only the USB-level backend reaches (as --backend chooses), or, with
    // --simulate, the simulated cameras instead (reached through V4L2 on a fake UVC driver with
    // via=v4l2, over USB on a fake bus with via=usb).
    explicit CDeviceSession(const SimCommandLine& commandLine);
    // Stops the graph and unregisters the providers.
    ~CDeviceSession();
    CDeviceSession(const CDeviceSession&) = delete;
    CDeviceSession& operator=(const CDeviceSession&) = delete;

    // Discovery and opening with the dialog as host (the dialog's start-up step 7).
    void Open(CVistrelDlg& dialog);
    // Stops the capture graph: releases every pending hand-over first, so it returns while frames
    // still arrive. May be called more than once.
    void Stop();

    CDXCapture& Capture() { return *capture; }
    const DiscoveryResult& Result() const { return result; }
    // The simulated cameras, null without --simulate or with via=v4l2.
    CSimDeviceProvider* SimulatedCameras() const { return simulated.get(); }
    // The simulated scanner at a position of the category (either way of reaching it), null
    // when there is none.
    SimScanner* SimulatedScanner(int index) const;
    // The fake UVC driver of --simulate=...,via=v4l2, null otherwise.
    FakeUvcSystem* FakeCameras() const { return fake.get(); }
    // With via=v4l2: pulls the opened simulated camera out, or plugs it in again.
    void ToggleSimulatedPlug();
    // Hot-plug events of the cameras, null when there are none to watch.
    IDeviceMonitor* Monitor() const;
    // Watches the opened camera come and go (made by Open when a camera was opened).
    CDeviceWatch* Watch() const;
    // True while no camera was found and the session waits for one to be plugged in: the window
    // says so, and the first camera that appears is opened as at start-up.
    bool WaitingForCamera() const { return !waiting.isNull(); }

private:
    std::unique_ptr<CDXCapture> capture;
    std::shared_ptr<CSimDeviceProvider> simulated;
    std::shared_ptr<IVideoDeviceProvider> cameras;  // through V4L2
    std::shared_ptr<FakeUvcSystem> fake;
    std::shared_ptr<CUsbDeviceProvider> usbCameras;  // scanners driven over USB
    std::shared_ptr<FakeUsbSystem> usbFake;  // --simulate=...,via=usb
    std::vector<int> usbFakeIds;
    std::vector<int> fakeIds;                       // the fake's cameras in category order
    std::unique_ptr<IDeviceMonitor> systemMonitor;
    QPointer<CDeviceWatch> watch;                   // a child of the dialog
    QPointer<QSocketNotifier> waiting;              // a child of the dialog, while no camera is there
    void WaitForCamera(CVistrelDlg& dialog);
    DiscoveryResult result;
};

// How many frames make one still in a device mode (two half frames in mode 0), for a device that
// takes its stills from the video stream.
void ApplyStillFrames(IBaseFilter* source, int deviceMode);

// The dialog's DeviceOpener for a session; it holds the session.
CVistrelDlg::DeviceOpener MakeDeviceOpener(std::shared_ptr<CDeviceSession> session);
