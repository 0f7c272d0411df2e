// A fake of the kernel's UVC driver behind the system-call seam: cameras that can be plugged in,
// unplugged and plugged in again, each one a simulated scanner (its register file behind the
// extension unit, its brightness, its preview and still frames) seen through V4L2 ioctls, with a
// sysfs tree and hot-plug events to match.
//
// The fake keeps the driver's rules that matter to the backend: one handle owns the format and
// the buffers (EBUSY for the others), buffers are mapped and queued, DQBUF without a ready frame
// gives EAGAIN, poll reports POLLERR|POLLHUP and every call ENODEV once the camera is unplugged.
// What the real driver was seen to do beyond that is kept too: S_FMT takes the nearest size the
// FOURCC streams (still-image descriptors are invisible to V4L2), a DQBUF that sleeps on a
// blocking handle ends with EINVAL at an unplug, an extension-unit control exists only when its
// bmControls bit is set, the card name carries ": <function>" cut to 31 characters, S_PARM
// takes the frame interval nearest to the one asked for, and S_CTRL rounds a brightness to its
// step and clamps it to the range instead of refusing it, a frame whose payloads carry the error
// bit is handed on flagged, and a slow unit's control request waits up to 5 s, then fails with
// ETIMEDOUT.
// Faults can be switched on at any time; a hook sees every ioctl, so a test can unplug the camera
// at an exact point of a sequence.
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

#include "FakeUvcProfile.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/v4l2/V4l2Io.h"

// Switchable faults of one camera. An errno of 0 means no fault.
struct FakeUvcFaults {
    std::atomic<int> OpenErrno{0};    // open fails (EBUSY, EACCES, ENODEV)
    std::atomic<int> SFmtErrno{0};    // S_FMT fails
    std::atomic<int> DqbufErrno{0};   // DQBUF fails
    std::atomic<int> XuErrno{0};      // UVCIOC_CTRL_QUERY fails (EPIPE for a stall, ENODEV)
    std::atomic<bool> PollError{false};  // poll reports POLLERR
    std::atomic<int> ErrorFrames{0};  // the next N frames carry V4L2_BUF_FLAG_ERROR
    std::atomic<bool> Stall{false};   // the stream delivers no frame
    std::atomic<int> Eintr{0};        // the next N ioctls are interrupted (EINTR)
};

class FakeUvcSystem final : public IV4l2Io, public IV4l2NodeLister {
public:
    FakeUvcSystem();
    ~FakeUvcSystem() override;
    FakeUvcSystem(const FakeUvcSystem&) = delete;
    FakeUvcSystem& operator=(const FakeUvcSystem&) = delete;

    // Plugs a camera in: a capture node (and a metadata node when the profile has one). Returns
    // the camera's id.
    int Plug(const FakeUvcProfile& profile, const SimOptions& options);
    // The same with the scanner made by `makeScanner` (one reference), also when plugged in again.
    int Plug(const FakeUvcProfile& profile, std::function<SimScanner*()> makeScanner);
    // The camera is pulled out: its nodes and sysfs entries go, open handles get ENODEV.
    void Unplug(int camera);
    // The same camera (same ids, port and serial) is plugged in again, as a fresh device under a
    // new node number. Returns the new camera's id.
    int Replug(int camera);
    // Faults of a camera, and the simulated scanner behind it (null once unplugged).
    FakeUvcFaults& Faults(int camera);
    SimScanner* Scanner(int camera);
    std::string DevNode(int camera);
    int LatestCamera() const;
    // The camera that stands for `camera` now: itself, or what it was plugged in again as.
    int CurrentOf(int camera) const;

    std::string SysfsRoot() const { return root; }
    // The logs keep the latest entries only, so a long session's memory stays flat.
    static constexpr std::size_t MaxLogEntries = 4096;
    // Every ioctl, mmap and munmap as a short text ("S_FMT YUYV 1600x1056", "REQBUFS 3"): the
    // latest MaxLogEntries of them.
    std::vector<std::string> CallLog();
    void ClearCallLog();
    // Called with each log entry before the call is served (outside the fake's lock).
    void SetCallHook(std::function<void(const std::string&)> hook);
    // Extension-unit traffic: the query (UVC_SET_CUR...) and its data bytes, the latest
    // MaxLogEntries of them.
    std::vector<std::pair<int, std::vector<BYTE>>> XuLog();
    // Descriptors closed while buffers of theirs were still mapped (must stay 0).
    int ClosedWhileMapped() const { return closedWhileMapped.load(); }
    int OpenDescriptors();
    // The frame interval S_PARM set last (100 ns units; 0 before any).
    LONGLONG FrameInterval(int camera);
    void SetFrameInterval(std::chrono::milliseconds interval);
    // How long the driver waits for a control's answer (the kernel's 5 s; shorter in tests).
    void SetControlTimeout(std::chrono::milliseconds limit);

    // Hot-plug events, as a udev monitor gives them.
    IDeviceMonitor& Monitor() { return *monitor; }

    // IV4l2NodeLister
    std::vector<V4l2Node> Nodes() override;

    // IV4l2Io
    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    void* Mmap(std::size_t length, int fd, off_t offset, int* error) override;
    int Munmap(void* address, std::size_t length) override;
    int EventFd() override;
    int SignalEvent(int fd) override;
    int ClearEvent(int fd) override;

private:
    struct Buffer {
        std::shared_ptr<std::vector<BYTE>> Memory;
        bool Queued = false;
        int Maps = 0;
        DWORD BytesUsed = 0;
        DWORD Flags = 0;
        unsigned Sequence = 0;
    };
    struct Camera {
        int Id = 0;
        FakeUvcProfile Profile;
        std::function<SimScanner*()> MakeScanner;
        SimScanner* Scanner = nullptr;  // one reference
        FakeUvcFaults Faults;
        bool Plugged = true;
        int CaptureMinor = 0;
        std::string CaptureNode, MetaNode;
        // The driver's streaming state.
        int Owner = -1;  // the handle that set the format or holds the buffers
        V4l2Format Format;
        DWORD SizeImage = 0;
        std::vector<Buffer> Buffers;
        std::deque<int> Queue;
        std::deque<int> Done;  // filled, waiting for DQBUF
        bool Streaming = false;
        std::chrono::steady_clock::time_point NextFrame;
        std::deque<std::vector<BYTE>> PendingStill;  // the rest of a still's frames
        unsigned Sequence = 0;
        LONGLONG Interval = 0;  // S_PARM
    };
    struct Handle {
        int Camera = -1;     // for a node
        bool Meta = false;
        bool Event = false;  // an event descriptor
        bool Blocking = false;  // opened without O_NONBLOCK
        unsigned long Signals = 0;
    };
    struct Mapping {
        int Fd;
        int Camera;
        int Index;
        std::size_t Length;
        std::shared_ptr<std::vector<BYTE>> Memory;  // stays valid until unmapped
    };

    Camera* CameraOf(int fd, Handle** handle);  // lock held
    int Serve(int fd, unsigned long request, void* argument);  // lock held
    void Log(const std::string& entry);
    void LogXu(int query, const BYTE* data, std::size_t size);  // lock held
    std::string Describe(int fd, unsigned long request, const void* argument);  // lock held
    void ProduceFrames(Camera& camera);  // lock held
    std::vector<BYTE> NextFrame(Camera& camera);  // lock held
    void WriteSysfs(const Camera& camera);
    void RemoveSysfs(const Camera& camera);
    void ReleaseHandle(int fd, Camera& camera);  // lock held

    std::string root;
    std::unique_ptr<IDeviceMonitor> monitor;
    class PipeMonitor* pipeMonitor = nullptr;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<int, std::unique_ptr<Camera>> cameras;  // lock
    std::map<int, int> successors;                   // lock: a camera plugged in again, and its new id
    std::map<int, Handle> handles;                   // lock
    std::map<void*, Mapping> mappings;               // lock
    int nextCamera = 1;
    int nextFd = 1000;
    int nextMinor = 0;
    std::chrono::milliseconds frameInterval{66};
    std::chrono::milliseconds controlTimeout{5000};  // lock
    std::deque<std::string> log;                                 // lock
    std::deque<std::pair<int, std::vector<BYTE>>> xuLog;         // lock
    std::function<void(const std::string&)> hook;                // lock
    std::atomic<int> closedWhileMapped{0};
};
