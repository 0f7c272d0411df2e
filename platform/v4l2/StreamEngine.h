// The streaming side of one V4L2 camera: one capture thread that owns the streaming ioctls, and
// one delivery thread per running pin that runs the pin's callback.
//
// Capture thread: poll({device, wake-up event}) -> DQBUF -> hand the frame to a pin -> QBUF,
// with MMAP buffers (4 for the preview, frames + 1 for a still). The preview drops a frame while
// its callback is still busy with the one before; the still pin never drops. A still switches
// the device to the still format (STREAMOFF, REQBUFS 0, S_FMT, REQBUFS, STREAMON), skips and
// takes its frames, switches back and resumes the preview. A watchdog fails a still that gets no
// frame. Frames the driver flags as broken are counted and queued again. A still that fails
// (no frame in time, a refused format, the device gone) reaches the still pin's callback at once
// as an empty sample (no bytes, length 0), so the window need not wait for it.
//
// A preview that delivers no frame for a while (the driver gives up on a device after transfer
// errors without reporting it gone) is restarted once; when that brings no frame either, the
// preview ends and its callback gets an empty sample.
//
// When the device is gone (ENODEV from any call, POLLERR or POLLHUP from poll, EINVAL from a
// DQBUF while streaming, which is what a DQBUF the unplug cancelled gives) the engine turns
// vanished: streams end without another sample, buffers are unmapped, every request answers
// HRESULT_ERROR_DEVICE_NOT_CONNECTED, and Stop and Shutdown still return.
//
// Threads: the Run/Stop/Trigger calls come from the user-interface thread (or, for Stop, from
// the pin's own callback, which then only asks the stream to end and gets S_FALSE).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "V4l2Formats.h"
#include "V4l2Io.h"
#include "platform/CaptureSource.h"

// One running pin's streaming thread.
class PinDelivery {
public:
    explicit PinDelivery(bool dropWhenBusy) : dropWhenBusy(dropWhenBusy) {}
    ~PinDelivery();
    PinDelivery(const PinDelivery&) = delete;
    PinDelivery& operator=(const PinDelivery&) = delete;

    HRESULT Start(SampleCallback callback);  // VFW_E_WRONG_STATE when running
    HRESULT Stop();                          // S_FALSE from the pin's own callback
    bool Running();
    // A frame for the callback (capture thread). Dropped when not running, or, on a pin that
    // drops, when the callback is still busy (never an empty one, which tells of an end).
    void Offer(std::vector<BYTE> frame, double sampleTime);

private:
    struct Sample {
        std::vector<BYTE> Bytes;
        double Time;
    };
    void Deliver(SampleCallback callback);

    const bool dropWhenBusy;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Sample> queue;  // lock
    bool running = false;      // lock
    bool stopping = false;     // lock
    bool busy = false;         // lock
    std::thread thread;        // started and joined under the rules of Start and Stop
};

class StreamEngine {
public:
    StreamEngine(IV4l2Io& io, int fd);
    ~StreamEngine();
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    // Starts the capture thread; false when no wake-up event can be made.
    bool Start();

    // The preview: streams `format` until stopped. Waits for the device to accept the format
    // (S_FMT, buffers, STREAMON) and fails as it does.
    HRESULT RunPreview(const V4l2Format& format, SampleCallback callback);
    HRESULT StopPreview();
    // The still pin: stills are taken on trigger only.
    HRESULT RunStill(SampleCallback callback);
    HRESULT StopStill();
    // Queues one still: VFW_E_NOT_RUNNING without a running still pin, VFW_E_WRONG_STATE while
    // another still is pending.
    HRESULT TriggerStill(const V4l2Format& format, int frames, int skip);

    bool Vanished() const { return vanished.load(); }
    // The device answered ENODEV to a call made outside the capture thread.
    void MarkVanished();
    // Stops both pins and the capture thread and unmaps the buffers; idempotent.
    void Shutdown();

    int ErrorFrames() const { return errorFrames.load(); }
    void SetStillWatchdog(std::chrono::milliseconds limit) { stillWatchdog = limit; }
    void SetPreviewWatchdog(std::chrono::milliseconds limit) { previewWatchdog = limit; }
    int PreviewRestarts() const { return previewRestarts.load(); }

private:
    struct Buffer {
        void* Address;
        std::size_t Length;
    };
    struct StillRequest {
        V4l2Format Format;
        int Frames = 1;
        int Skip = 0;
    };
    void Loop();
    int StartStreaming(const V4l2Format& format, int bufferCount);
    // The preview's stream again after it gave no frame for the watchdog's time; -ETIMEDOUT
    // when the preview has ended instead (its callback then got an empty sample).
    int RestartPreview(const V4l2Format& format);
    void StopStreaming();
    void ReleaseBuffers();
    // 1 with a frame (or a flagged frame: *broken), 0 when none was ready, -errno on failure.
    int Dequeue(std::vector<BYTE>* frame, bool* broken);
    // Waits for the device or the wake-up event; -ENODEV when poll reports the device gone.
    int WaitForDevice(int timeoutMs, bool* readable);
    void TakeStill(const StillRequest& request);
    double Now() const;

    IV4l2Io& io;
    const int fd;
    int eventFd = -1;
    PinDelivery preview{true};
    PinDelivery still{false};
    std::atomic<bool> vanished{false};
    std::atomic<int> errorFrames{0};
    std::atomic<std::chrono::milliseconds> stillWatchdog{std::chrono::milliseconds(5000)};
    std::atomic<std::chrono::milliseconds> previewWatchdog{std::chrono::milliseconds(5000)};
    std::atomic<int> previewRestarts{0};
    const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();

    std::mutex lock;
    std::condition_variable changed;
    bool quit = false;              // lock
    bool previewWanted = false;     // lock
    V4l2Format previewFormat;       // lock
    unsigned requested = 0;         // lock: generation of the last preview request
    unsigned answered = 0;          // lock: generation the capture thread has acted on
    int answer = 0;                 // lock: its result (-errno)
    bool stillPending = false;      // lock
    StillRequest stillRequest;      // lock
    std::thread captureThread;

    // Capture thread only.
    std::vector<Buffer> buffers;
    bool buffersRequested = false;
    bool streaming = false;
    V4l2Format streamFormat;
    std::chrono::steady_clock::time_point lastFrame;  // the stream's last good frame (or its start)
    bool restarted = false;  // the preview was restarted and has given no frame since
};
