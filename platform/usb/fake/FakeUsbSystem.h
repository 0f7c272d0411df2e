// A fake USB bus behind the USB seam: UVC cameras that can be plugged in, unplugged and plugged in
// again, each one a simulated scanner seen as a USB device. The same descriptors as the fake V4L2
// camera (the project's descriptor builder; bulk or isochronous as the profile says), class requests answered from the
// scanner (probe and commit, still probe and commit, the still trigger, the extension unit over its register file,
// brightness of the processing unit), and payload streams of its preview and still frames with
// the headers a camera sends (FID, EOF, STI, ERR).
//
// A still trigger (value 1, still method 2) sends the committed still's frames on the video
// endpoint at the next frame boundary, every payload with STI; with still method 3 (value 2) on
// the still endpoint. A trigger before a still commit stalls, with stream error code 2.
// The kernel's driver is modelled as far as the backend sees it: it holds both video interfaces
// until released; releasing the VideoControl interface releases the whole camera, and attaching
// it there takes both back. A closed handle releases its claims but does not give the camera back.
//
// Faults can be switched on at any time; a hook sees every call.
//
// Threads: every call may come from any thread; one lock guards the fake.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/UsbIo.h"
#include "platform/usb/UvcProtocol.h"
#include "platform/v4l2/fake/FakeUvcProfile.h"

struct FakeUsbFaults {
    std::atomic<int> OpenErrno{0};  // open fails (EACCES, EBUSY)
    std::atomic<int> ClaimErrno{0};  // claiming an interface fails (EBUSY: another program)
    std::atomic<int> DetachErrno{0};  // the kernel driver cannot be released
    std::atomic<bool> TriggerStall{false};  // the still trigger stalls
    std::atomic<bool> ShortStill{false};  // the still's last frame ends early
    std::atomic<bool> ErrorPayload{false};  // a payload of the still carries ERR
    std::atomic<bool> InterleavePreview{false};  // preview frames before and between the still's frames
    std::atomic<bool> UnplugDuringStill{false};  // the camera goes after the still's first payload
    std::atomic<bool> XuStall{false};  // extension-unit requests stall
    // The video stream that runs sends no preview frame (Stall), or only frames whose every
    // payload carries ERR (BrokenPreview); each commit counts them down, so 1 is cured by the
    // next start of the stream and 2 outlasts it.
    std::atomic<int> Stall{0};
    std::atomic<int> BrokenPreview{0};
    std::atomic<bool> CommitStall{false};  // VS_COMMIT stalls: no stream can start
    // The still stops after this many of its payloads (0: never): the rest of it never comes.
    std::atomic<int> StillStopsAfter{0};
};

class FakeUsbSystem final : public IUsbIo {
public:
    FakeUsbSystem();
    ~FakeUsbSystem() override;
    FakeUsbSystem(const FakeUsbSystem&) = delete;
    FakeUsbSystem& operator=(const FakeUsbSystem&) = delete;

    // Plugs a camera in; its id.
    int Plug(const FakeUvcProfile& profile, const SimOptions& options);
    void Unplug(int camera);
    // The same camera plugged in again under a new address; the new id.
    int Replug(int camera);
    FakeUsbFaults& Faults(int camera);
    SimScanner* Scanner(int camera);
    // Whether the kernel's driver holds the camera's VideoControl interface.
    bool KernelDriverBound(int camera);
    int OpenHandles();
    void SetFrameInterval(std::chrono::milliseconds interval);
    // A slow link: each read that brings payloads takes as long as their bytes need at
    // `bytesPerSecond` (0: no limit). That time passes through `elapse` (a test's clock moved on)
    // or, without one, really.
    void SetSlowLink(int bytesPerSecond, std::function<void(std::chrono::microseconds)> elapse = {});
    // How many reads of a stream have begun: a test sees the reader go round.
    long Reads() const { return reads.load(); }
    // Every call in short form ("SET_CUR VS 4", "DETACH 0", "ATTACH 0"), the first payload of
    // each still frame sent ("STILL") and a still cut short by StillStopsAfter ("STILL STOPPED"),
    // the latest 4096.
    std::vector<std::string> CallLog();
    void SetCallHook(std::function<void(const std::string&)> hook);

    // IUsbIo
    std::vector<UsbDeviceEntry> Devices() override;
    int Open(const UsbDeviceEntry& device) override;
    void Close(int handle) override;
    int Descriptors(const UsbDeviceEntry& device, std::vector<BYTE>* bytes) override;
    int KernelDriverActive(int handle, int interfaceNumber) override;
    int DetachKernelDriver(int handle, int interfaceNumber) override;
    int AttachKernelDriver(int handle, int interfaceNumber) override;
    int ClaimInterface(int handle, int interfaceNumber) override;
    int ReleaseInterface(int handle, int interfaceNumber) override;
    int SetAltSetting(int handle, int interfaceNumber, int alternate) override;
    int Control(int handle, BYTE requestType, BYTE request, WORD value, WORD index, BYTE* data, WORD length,
                int timeoutMs) override;
    int ReadPayloads(int handle, BYTE endpoint, bool isochronous, int payloadSize, int packets, int timeoutMs,
                     std::vector<std::vector<BYTE>>* payloads) override;
    int ClearHalt(int handle, BYTE endpoint) override;

private:
    struct Frame {
        std::vector<BYTE> Bytes;
        bool Still = false;
        bool Error = false;  // the first payload carries ERR
        bool AllError = false;  // every payload does
    };
    struct Camera;
    Camera* CameraOf(int handle);  // lock held; null for an unknown handle
    // The camera of a handle while it is plugged in; null with -EBADF or -ENODEV (lock held).
    Camera* Live(int handle, int* error);
    int Serve(Camera& c, BYTE requestType, BYTE request, WORD value, WORD index, BYTE* data, WORD length);
    int StreamingRequest(Camera& c, BYTE request, int selector, BYTE* data, WORD length);
    void QueueFrames(Camera& c, bool stillEndpoint);  // lock held
    void Log(const std::string& entry);

    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<int, std::unique_ptr<Camera>> cameras;  // lock
    std::map<int, int> handles;  // lock: handle -> camera
    std::map<int, int> successors;  // lock
    int nextCamera = 1, nextHandle = 1, nextAddress = 2;
    std::chrono::milliseconds frameInterval{5};
    int linkBytesPerSecond = 0;  // lock
    std::function<void(std::chrono::microseconds)> linkElapse;  // lock
    std::atomic<long> reads{0};
    std::deque<std::string> log;  // lock
    std::function<void(const std::string&)> hook;  // lock
};

// The fake camera for a simulated scanner seen over USB: as the V4L2 fake's, but its still sizes
// are still images only (in the still-image frame descriptor and in no frame descriptor), the
// kind of camera the kernel's driver cannot take a still from.
FakeUvcProfile StillOnlyProfileForScanner(const SimOptions& options);
