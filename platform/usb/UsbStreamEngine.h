// The streaming side of one camera driven over USB: one capture thread that reads the device's
// endpoints, and one delivery thread per running pin (PinDelivery) that runs the pin's callback.
//
// Preview: VS_PROBE / VS_COMMIT for the pin's format, the streaming interface's alternate setting
// (bulk: setting 0; isochronous: the smallest setting that carries a whole payload), then payloads
// are read from the video endpoint and put together into frames (FID, EOF). A frame with ERR, an
// uncompressed frame of the wrong size, or one that outgrows what the commit allows is counted
// and dropped. The preview drops a frame while its callback is still busy.
//
// Still (still method 2 or 3): VS_STILL_PROBE / VS_STILL_COMMIT for the still pin's size, then
// VS_STILL_IMAGE_TRIGGER. Method 2 sends the still on the video endpoint, every payload marked
// STI; method 3 on the still endpoint. The still's frames are exactly the STI frames that follow
// the trigger (a picture of two half frames takes the still's own two frames, whatever preview
// frames come between them); a stream runs for the still when the preview does not. With method
// 0 or 1 the still is taken from the video stream in the still's format. A still that fails (a
// stall on the trigger, a broken or short still frame, no still in time, the device gone)
// reaches the still pin's callback at once as an empty sample.
//
// When the device is gone (ENODEV from any call) the engine turns vanished: streams end without
// another sample, every request answers HRESULT_ERROR_DEVICE_NOT_CONNECTED, and Stop and Shutdown
// still return.
//
// Threads: Run/Stop/Trigger come from the user-interface thread (Stop also from the pin's own
// callback, which then only asks the stream to end and gets S_FALSE).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "UsbIo.h"
#include "UvcProtocol.h"
#include "platform/v4l2/StreamEngine.h"
#include "platform/v4l2/V4l2Formats.h"

class UsbStreamEngine {
public:
    UsbStreamEngine(IUsbIo& io, int handle, const UvcUsbLayout& layout);
    ~UsbStreamEngine();
    UsbStreamEngine(const UsbStreamEngine&) = delete;
    UsbStreamEngine& operator=(const UsbStreamEngine&) = delete;

    void Start();
    HRESULT RunPreview(const V4l2Format& format, SampleCallback callback);
    HRESULT StopPreview();
    HRESULT RunStill(SampleCallback callback);
    HRESULT StopStill();
    // Queues one still of `frames` frames: VFW_E_NOT_RUNNING without a running still pin,
    // VFW_E_WRONG_STATE while another still is pending.
    HRESULT TriggerStill(const V4l2Format& format, int frames);

    bool Vanished() const { return vanished.load(); }
    void MarkVanished();
    // Stops both pins and the capture thread and ends the stream; idempotent.
    void Shutdown();

    int ErrorFrames() const { return errorFrames.load(); }
    void SetStillWatchdog(std::chrono::milliseconds limit) { stillWatchdog = limit; }

private:
    struct StillRequest {
        V4l2Format Format;
        int Frames = 1;
    };
    struct Stream {
        BYTE Endpoint = 0;
        bool Isochronous = false;
        int PayloadSize = 0;
        V4l2Format Format;
        std::size_t FrameBytes = 0;  // an uncompressed frame's exact size; 0 for a compressed one
    };
    void Loop();
    int StartStream(const V4l2Format& format);
    void StopStream();
    // Reads the stream once: the frames it completed; -errno on failure.
    int Read(const Stream& stream, UvcFrameAssembler& assembler, std::vector<UvcFrame>* frames);
    void OfferPreview(UvcFrame& frame);
    int TakeStill(const StillRequest& request);
    int TriggerDeviceStill(const StillRequest& request, Stream* stillStream);
    int StillFromStream(const StillRequest& request, std::vector<std::vector<BYTE>>* frames);
    bool Cancelled();
    int VsRequest(BYTE request, int selector, BYTE* data, WORD length);
    double Now() const;

    IUsbIo& io;
    const int handle;
    const UvcUsbLayout layout;
    PinDelivery preview{true};
    PinDelivery still{false};
    std::atomic<bool> vanished{false};
    std::atomic<int> errorFrames{0};
    std::atomic<std::chrono::milliseconds> stillWatchdog{std::chrono::milliseconds(5000)};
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

    // Capture thread only.
    bool streaming = false;
    Stream stream;
    UvcFrameAssembler assembler{0};
    std::size_t streamLimit = 0;  // the largest frame the committed stream may send
};
