// The main window's camera: the scan session (capture/ScanSession.h) opened with the window as
// its observer, and the toolkit's side of it: the socket notifiers that wait for a camera to be
// plugged in (while none was found) and that watch the opened one (CDeviceWatch).
//
// What the dialog must call (user-interface thread), in this order:
//   in ~CVistrelDlg, after ReleaseSenders(Window) and before ResetStillFrame():
//       Session->Close();     // releases any hand-over, stops both pins, lets go of the camera
//       ResetLiveFrame();     // the last live frame (capture/SampleGrabberCallback.h)
//       ResetStillFrame();
//   snapshot: Session->Device().Capture().TriggerStill() (FALSE: "Snapshot failed!").
//   WM_LIVE_FRAME_READY: return OnLiveFrameReady(LiveFrameHeader, LiveFramePixels);
// The message-box service must be released (CQtMessageBoxService::Release) before Close as well:
// the still intake may be waiting in a message box on the still pin's thread.
#pragma once

#include <memory>

#include "app/VistrelDlg.h"
#include "capture/ScanSession.h"

// A session for the window: the cameras of the command line, its stills handed to the window.
std::shared_ptr<CScanSession> MakeWindowSession(const SimCommandLine& commandLine);

// The dialog's DeviceOpener for its own session (SetDeviceSession): it opens the session with the
// dialog as observer, then watches the opened camera, or waits for one when none was found.
CVistrelDlg::DeviceOpener MakeDeviceOpener();
