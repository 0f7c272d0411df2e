// The capture thread's loop that every backend's engine runs. It serves the requests of
// CaptureRequests in turn (the device gone, a pending still, the preview started, changed or
// stopped) and in between reads the preview's stream; the backend supplies the steps that touch
// the device: start and stop a stream, read it once, take a still.
//
// The preview's watchdog: a preview that delivers no good frame for a while (5 s unless set; a
// driver or a device that gives up after transfer errors need not say so, and frames flagged as
// broken do not count) is restarted once. When the restart fails, or brings no frame either, the
// preview ends and its callback gets an empty sample (no bytes, length 0), which the window
// reports. A stream that breaks (a read fails) is restarted at once under the same rule. Time
// spent on a still is not time without a frame.
//
// When the device is gone the loop ends the stream, hands a still that was asked for an empty
// sample, and waits for Shutdown.
//
// Threads: Loop and every step run on the capture thread; the steps are called without `lock`.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "CaptureRequests.h"

class CaptureLoop : public CaptureRequests {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    virtual ~CaptureLoop() = default;

    // Frames the device flagged or sent broken, counted and left out.
    int ErrorFrames() const { return errorFrames.load(); }
    // How long a still may go without its data (5 s unless set).
    void SetStillWatchdog(std::chrono::milliseconds limit) { stillWatchdog = limit; }
    void SetPreviewWatchdog(std::chrono::milliseconds limit) { previewWatchdog = limit; }
    // The clock the watchdog measures by (the steady clock unless set).
    void SetWatchdogClock(Clock clock);
    int PreviewRestarts() const { return previewRestarts.load(); }

protected:
    // `backend` names the backend in trace lines ("V4L2", "USB").
    explicit CaptureLoop(const char* backend) : backend(backend) {}

    // The capture thread's body; returns after StopThread.
    void Loop();
    // A good preview frame for the preview's callback; it also tells the watchdog the stream lives.
    void OfferPreviewFrame(std::vector<BYTE> frame);

    // ---- The backend's steps ----
    // The format of the stream that runs, null when none does.
    virtual const V4l2Format* StreamFormat() const = 0;
    // Starts the preview's stream in `format`: 0 or -errno.
    virtual int StartPreview(const V4l2Format& format) = 0;
    // Ends the stream that runs, if any.
    virtual void StopStream() = 0;
    // Takes one still and hands its frames, or when it fails an empty sample (unless it was
    // cancelled), to the still pin: 0 or -errno (-ENODEV: the device is gone).
    virtual int TakeStill(const StillRequest& request) = 0;
    // Waits up to `timeoutMs` for the running stream and offers the frames it completes: 0,
    // -ENODEV when the device is gone, another -errno when the stream broke.
    virtual int ReadStream(int timeoutMs) = 0;
    // With `guard` (of `lock`) held and no stream running: waits for the next request.
    virtual void WaitForRequest(std::unique_lock<std::mutex>& guard) = 0;

    std::atomic<int> errorFrames{0};
    std::atomic<std::chrono::milliseconds> stillWatchdog{std::chrono::milliseconds(5000)};
    // The watchdogs' clock.
    std::chrono::steady_clock::time_point WatchdogNow();

private:
    // The preview's stream again after it gave no frame for the watchdog's time (cause 0) or its
    // read failed (-errno); -ETIMEDOUT when the preview has ended instead (its callback then got
    // an empty sample), -ENODEV when the device has gone.
    int RestartPreview(const V4l2Format& format, int cause);

    const char* const backend;
    std::atomic<std::chrono::milliseconds> previewWatchdog{std::chrono::milliseconds(5000)};
    std::atomic<int> previewRestarts{0};

    std::mutex clockLock;
    Clock clock;  // clockLock

    // Capture thread only.
    std::chrono::steady_clock::time_point lastFrame;  // the preview's last good frame (or its start)
    bool restarted = false;  // the preview was restarted and has given no frame since
};
