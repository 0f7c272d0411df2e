// What the user-interface thread asks of a camera's capture thread, and how the answers come
// back: the part every backend's streaming side shares. The preview is asked for and waited on
// (the capture thread answers each request with its result); stills are queued one at a time; the
// device turns vanished once, for good. The backend's engine owns the capture thread and serves
// the requests in its loop, under `lock`, woken by Wake().
//
// Threads: the public calls come from the user-interface thread (StopPreview and StopStill also
// from the pin's own callback, which then only asks the stream to end and gets S_FALSE).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PinDelivery.h"
#include "V4l2Formats.h"

class CaptureRequests {
public:
    // The preview: streams `format` until stopped. Waits for the device to accept the format and
    // fails as it does.
    HRESULT RunPreview(const V4l2Format& format, SampleCallback callback);
    HRESULT StopPreview();
    // The still pin: stills are taken on trigger only.
    HRESULT RunStill(SampleCallback callback);
    HRESULT StopStill();
    // Queues one still of `frames` frames after `skip` more: VFW_E_NOT_RUNNING without a running
    // still pin, VFW_E_WRONG_STATE while another still is pending.
    HRESULT TriggerStill(const V4l2Format& format, int frames, int skip);

    bool Vanished() const { return vanished.load(); }
    // The device answered ENODEV to a call made outside the capture thread.
    void MarkVanished();

protected:
    CaptureRequests() = default;
    ~CaptureRequests() = default;
    CaptureRequests(const CaptureRequests&) = delete;
    CaptureRequests& operator=(const CaptureRequests&) = delete;

    struct StillRequest {
        V4l2Format Format;
        int Frames = 1;
        int Skip = 0;
    };

    // Wakes the capture thread; called with `lock` held.
    virtual void Wake() = 0;
    // Stops both pins, tells the capture thread to quit and joins it.
    void StopThread();
    // Seconds since the engine was made: the samples' times.
    double Now() const;

    PinDelivery preview{true};
    PinDelivery still{false};
    std::atomic<bool> vanished{false};
    const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();

    std::mutex lock;
    std::condition_variable changed;
    bool quit = false;  // lock
    bool previewWanted = false;  // lock
    V4l2Format previewFormat;  // lock
    unsigned requested = 0;  // lock: generation of the last preview request
    unsigned answered = 0;  // lock: generation the capture thread has acted on
    int answer = 0;  // lock: its result (-errno)
    bool stillPending = false;  // lock
    StillRequest stillRequest;  // lock
    std::thread captureThread;
};
