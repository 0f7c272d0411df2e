// CDeviceSession: the cameras of a run and the one that is opened. It registers the device
// providers (the system's cameras through V4L2, or with --simulate the simulated cameras, reached
// directly or through V4L2 on a fake UVC driver), runs discovery and opens the chosen camera in
// its capture graph, and watches the category for that camera going and coming back (known by
// its display name: USB ids, interface, port path and serial; never its /dev/videoN node).
//
// No toolkit: hot-plug events are read when the caller asks (ReadEvents), whether a socket
// notifier, a poll loop or a waiting still tells it to. Stopping the graph releases every
// pending hand-over first (CDXCapture::Close), so it returns while frames still arrive.
//
// Threads: the thread that drives the session (the window's user-interface thread, or a scan
// session's callers, serialised by it); the cameras stream on their own threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/DXCapture.h"
#include "capture/DeviceDiscovery.h"
#include "platform/sim/SimDeviceProvider.h"

class FakeUvcSystem;
class FakeUsbSystem;
class CUsbDeviceProvider;
class IDeviceMonitor;

class CDeviceSession {
public:
    // No cameras at all: nothing is ever found (a window without a camera; a camera handed to
    // the scan session directly).
    CDeviceSession();
    // Registers the providers of the command line: the system's cameras through V4L2 and the
    // scanners whose stills only the USB-level backend reaches (as --backend chooses), or, with
    // --simulate, the simulated cameras instead (reached through V4L2 on a fake UVC driver with
    // via=v4l2, over USB on a fake bus with via=usb).
    explicit CDeviceSession(const SimCommandLine& commandLine);
    // Stops the graph and unregisters the providers.
    ~CDeviceSession();
    CDeviceSession(const CDeviceSession&) = delete;
    CDeviceSession& operator=(const CDeviceSession&) = delete;

    // Discovery and opening with `host` (the scan session); remembers the opened camera's
    // display name for the watch.
    const DiscoveryResult& Open(IDiscoveryHost& host);
    // Stops the capture graph: releases every pending hand-over first, so it returns while frames
    // still arrive. May be called more than once.
    void Stop();

    CDXCapture& Capture() { return *capture; }
    const DiscoveryResult& Result() const { return result; }
    // The opened camera's display name; empty before a camera was opened.
    const std::string& Identity() const { return identity; }

    // ---- Watching the camera ----
    // Hot-plug events of the cameras, null when there are none to watch (the simulated cameras
    // reached directly, or no udev).
    IDeviceMonitor* Monitor() const;
    // Readable when hot-plug events wait; -1 without a monitor.
    int EventFd() const;
    // Reads the events that wait, without blocking.
    void ReadEvents();
    // The position of the opened camera in the category as it is now, -1 when it is not there.
    int FindOpenedCamera() const;
    // Whether the category holds any camera now.
    static bool AnyCamera();
    // Opens the graph again on the camera found back at `index`. FALSE when it does not open
    // (a node not yet ready: try again a little later).
    BOOL Reopen(int index);

    // ---- The simulated cameras ----
    // Null without --simulate or with via=v4l2.
    CSimDeviceProvider* SimulatedCameras() const { return simulated.get(); }
    // The simulated scanner at a position of the category (either way of reaching it), null
    // when there is none.
    SimScanner* SimulatedScanner(int index) const;
    // The fake UVC driver of --simulate=...,via=v4l2, null otherwise.
    FakeUvcSystem* FakeCameras() const { return fake.get(); }
    // The fake USB bus of --simulate=...,via=usb, null otherwise.
    FakeUsbSystem* FakeUsbCameras() const { return usbFake.get(); }
    // With via=v4l2: pulls the opened simulated camera out, or plugs it in again.
    void ToggleSimulatedPlug();

private:
    std::unique_ptr<CDXCapture> capture;
    std::shared_ptr<CSimDeviceProvider> simulated;
    std::shared_ptr<IVideoDeviceProvider> cameras;  // through V4L2
    std::shared_ptr<FakeUvcSystem> fake;
    std::shared_ptr<CUsbDeviceProvider> usbCameras;  // scanners driven over USB
    std::shared_ptr<FakeUsbSystem> usbFake;          // --simulate=...,via=usb
    std::vector<int> usbFakeIds;
    std::vector<int> fakeIds;  // the fake's cameras in category order
    std::unique_ptr<IDeviceMonitor> systemMonitor;
    DiscoveryResult result;
    std::string identity;
};

// How many frames make one still in a device mode (two half frames in mode 0), for a device that
// takes its stills from the video stream.
void ApplyStillFrames(IBaseFilter* source, int deviceMode);
