// A UVC 1.1 camera as the USB host sees it: the answers to control requests on endpoint 0 and the
// payloads of its video (and still) endpoint. The descriptors come from the project's descriptor
// builder, the extension unit is the simulated scanner's register file, brightness is the
// scanner's, and the frames are the scanner's preview and still frames. No sockets: the USB/IP
// link (UsbipLink) carries the requests in and the answers out.
//
// Still image capture (UVC 1.1, 2.4.2.4) as the profile's still method says:
//   1  no still controls; a host takes a still from the video stream.
//   2  VS_STILL_PROBE/COMMIT (11 bytes) and VS_STILL_IMAGE_TRIGGER; a trigger of 1 sends the
//      committed still on the video endpoint at the next frame boundary, every payload with STI.
//   3  the same, and a trigger of 2 sends it on the still bulk endpoint (UvcStillEndpoint)
//      instead, with payload headers as on the video endpoint.
// A trigger stalls (VS_STREAM_ERROR_CODE "wrong state") before a still commit; 3 or 0 cancels
// a still not yet started. GET_CUR of the trigger reads the trigger until the still has gone.
//
// The still is the scanner's still frames at the committed size (two half frames in raw mode 0,
// each sent as one still frame), or with `stillPattern` a picture a checker can rebuild byte for
// byte: YUY2 byte o of row y is (o + y) & 0xFF, except the first 16 bytes: "STIL", <H width,
// <H height, <I width*height*2, "YUY2".
//
// A profile's `xu-delay` makes the extension unit sleep that long before it answers a value
// request; `error-frames = N` sets the payload header's error bit in every Nth preview frame.
//
// Threads: one thread (the link's) calls everything.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/v4l2/fake/FakeUvcProfile.h"

struct UsbSetup {
    BYTE RequestType = 0;
    BYTE Request = 0;
    WORD Value = 0;
    WORD Index = 0;
    WORD Length = 0;
};

class UvcCameraModel {
public:
    using Clock = std::chrono::steady_clock;

    // Takes one reference of `scanner`.
    UvcCameraModel(const FakeUvcProfile& profile, SimScanner* scanner, bool stillPattern);
    ~UvcCameraModel();
    UvcCameraModel(const UvcCameraModel&) = delete;
    UvcCameraModel& operator=(const UvcCameraModel&) = delete;

    const std::vector<BYTE>& Descriptors() const { return descriptors; }  // device, then configuration
    // A control transfer: 0 with the answer in `in` (at most setup.Length bytes), or -EPIPE for
    // a stall.
    int Control(const UsbSetup& setup, const std::vector<BYTE>& out, std::vector<BYTE>* in);

    // The video payload size: one payload per bulk transfer, one per isochronous packet.
    int PayloadSize() const;
    // Whether `endpoint` has a payload to send now, and when the next video frame is due.
    bool Ready(BYTE endpoint, Clock::time_point now) const;
    Clock::time_point NextFrameTime() const { return nextFrame; }
    // The next payload of `endpoint` (header and data), at most `room` bytes.
    std::vector<BYTE> Payload(BYTE endpoint, std::size_t room, Clock::time_point now);

    int FramesSent() const { return framesSent; }
    int StillsSent() const { return stillsSent; }
    void SetLog(std::function<void(const std::string&)> log) { this->log = std::move(log); }

    // The picture `stillPattern` sends.
    static std::vector<BYTE> StillPattern(int width, int height);

private:
    struct Stream {
        DWORD FourCC = 0;
        int Width = 0, Height = 0;
        DWORD Interval = 333333;
    };
    struct Sending {
        std::deque<std::vector<BYTE>> Frames;  // what is left to send; the front is being sent
        std::size_t Offset = 0;
        bool Still = false;
        BYTE Fid = 0;
    };

    int ClassRequest(const UsbSetup& setup, const std::vector<BYTE>& out, std::vector<BYTE>* in);
    int StreamingRequest(const UsbSetup& setup, const std::vector<BYTE>& out, std::vector<BYTE>* in);
    int UnitRequest(const UsbSetup& setup, const std::vector<BYTE>& out, std::vector<BYTE>* in);
    std::vector<BYTE> Probe(int format, int frame, DWORD interval) const;
    std::vector<BYTE> StillBlob(int format, int frame) const;
    std::vector<BYTE> StillMax() const;
    bool StillIndexes(int format, int frame) const;
    void Commit(const std::vector<BYTE>& probe);
    std::vector<std::vector<BYTE>> VideoFrames();
    std::vector<std::vector<BYTE>> StillFramesOf(int format, int frame);
    void Log(const std::string& text) const;

    FakeUvcProfile profile;
    UvcDeviceLayout layout;
    SimScanner* scanner;
    bool stillPattern;
    std::vector<BYTE> descriptors;
    int processingUnit;
    int videoInterface;
    int alternate = 0;
    std::vector<BYTE> probe, commit;
    std::vector<BYTE> stillProbe, stillCommit;  // stillCommit empty until a commit was accepted
    int trigger = 0;                // VS_STILL_IMAGE_TRIGGER_CONTROL
    BYTE stillEndpointPending = 0;  // the endpoint a triggered still goes out on; 0: none
    BYTE lastError = 0;             // VS_STREAM_ERROR_CODE / VC_REQUEST_ERROR_CODE
    std::map<int, std::vector<BYTE>> xuValues;  // unit -> current value (an unusual length only)
    Stream stream;
    bool streamSet = false;
    Sending video, still;
    Clock::time_point nextFrame{};
    int framesSent = 0, stillsSent = 0;
    std::function<void(const std::string&)> log;
};
