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
// errors without reporting it gone) is restarted by the loop's watchdog (CaptureLoop).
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
#include <vector>

#include "CaptureLoop.h"
#include "V4l2Formats.h"
#include "V4l2Io.h"
#include "platform/CaptureSource.h"

class StreamEngine final : public CaptureLoop {
public:
    StreamEngine(IV4l2Io& io, int fd);
    ~StreamEngine();

    // Starts the capture thread; false when no wake-up event can be made.
    bool Start();
    // Stops both pins and the capture thread and unmaps the buffers; idempotent.
    void Shutdown();


private:
    struct Buffer {
        void* Address;
        std::size_t Length;
    };
    // CaptureLoop
    const V4l2Format* StreamFormat() const override { return streaming ? &streamFormat : nullptr; }
    int StartPreview(const V4l2Format& format) override;
    void StopStream() override { StopStreaming(); }
    int TakeStill(const StillRequest& request) override;
    int ReadStream(int timeoutMs) override;
    void WaitForRequest(std::unique_lock<std::mutex>& guard) override;

    int StartStreaming(const V4l2Format& format, int bufferCount);
    void StopStreaming();
    void ReleaseBuffers();
    // 1 with a frame (or a flagged frame: *broken), 0 when none was ready, -errno on failure.
    int Dequeue(std::vector<BYTE>* frame, bool* broken);
    // Waits for the device or the wake-up event; -ENODEV when poll reports the device gone.
    int WaitForDevice(int timeoutMs, bool* readable);
    void Wake() override;

    IV4l2Io& io;
    const int fd;
    int eventFd = -1;

    // Capture thread only.
    std::vector<Buffer> buffers;
    bool buffersRequested = false;
    bool streaming = false;
    V4l2Format streamFormat;
};
