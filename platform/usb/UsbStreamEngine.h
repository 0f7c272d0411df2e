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
// 0 or 1 the still is taken from the video stream in the still's format. The still's watchdog
// runs from its last data (a payload with STI; on the still endpoint, and for methods 0 and 1,
// any payload): over a slow link a still may take far longer than the watchdog's time, but one
// that stops coming ends that long after its last payload. A still that fails (a
// stall on the trigger, a broken or short still frame, no still in time, the device gone)
// reaches the still pin's callback at once as an empty sample.
//
// A preview with no good frame for a while (the device stopped sending, or sends only frames
// flagged as broken), or whose read fails, is probed, committed and read again by the loop's
// watchdog (CaptureLoop); the still's own reads are not the preview's.
//
// When the device is gone (ENODEV from any call) the engine turns vanished: streams end without
// another sample, every request answers HRESULT_ERROR_DEVICE_NOT_CONNECTED, and Stop and Shutdown
// still return.
//
// Threads: the requests (CaptureRequests) come from the user-interface thread.
#pragma once

#include <atomic>
#include <chrono>
#include <vector>

#include "UsbIo.h"
#include "UvcProtocol.h"
#include "platform/v4l2/CaptureLoop.h"
#include "platform/v4l2/V4l2Formats.h"

class UsbStreamEngine final : public CaptureLoop {
public:
    UsbStreamEngine(IUsbIo& io, int handle, const UvcUsbLayout& layout);
    ~UsbStreamEngine();

    void Start();
    // Stops both pins and the capture thread and ends the stream; idempotent.
    void Shutdown();


private:
    struct Stream {
        BYTE Endpoint = 0;
        bool Isochronous = false;
        int PayloadSize = 0;
        V4l2Format Format;
        std::size_t FrameBytes = 0;  // an uncompressed frame's exact size; 0 for a compressed one
    };
    // CaptureLoop
    const V4l2Format* StreamFormat() const override { return streaming ? &stream.Format : nullptr; }
    int StartPreview(const V4l2Format& format) override { return StartStream(format); }
    void StopStream() override;
    int TakeStill(const StillRequest& request) override;
    int ReadStream(int timeoutMs) override;
    void WaitForRequest(std::unique_lock<std::mutex>& guard) override;

    int StartStream(const V4l2Format& format);
    struct PayloadCount {
        int All = 0;
        int Marked = 0;  // with STI
    };
    // Reads the stream once, waiting up to `timeoutMs`: the frames it completed, and the payloads
    // it read in `count`; 0, or -errno on failure.
    int Read(const Stream& stream, UvcFrameAssembler& assembler, std::vector<UvcFrame>* frames, int timeoutMs,
             PayloadCount* count = nullptr);
    void OfferPreview(UvcFrame& frame);
    int TriggerDeviceStill(const StillRequest& request, Stream* stillStream);
    int StillFromStream(const StillRequest& request, std::vector<std::vector<BYTE>>* frames);
    bool Cancelled();
    int VsRequest(BYTE request, int selector, BYTE* data, WORD length);
    void Wake() override;

    IUsbIo& io;
    const int handle;
    const UvcUsbLayout layout;

    // Capture thread only.
    bool streaming = false;
    Stream stream;
    UvcFrameAssembler assembler{0};
    std::size_t streamLimit = 0;  // the largest frame the committed stream may send
};
