/*
 * Plays the uvcvideo driver inside the process: descriptors, ioctls, poll, mappings, hot-plug
 * events and a sysfs tree in a temporary folder, with a simulated scanner behind each camera.
 * Calls go through Ioctl, which logs, injects faults and waits, to Serve, which answers from the
 * camera's state. No thread makes frames; ProduceFrames fills a queued buffer when Poll or DQBUF
 * finds one due. One mutex guards the tables and `changed` wakes the sleepers. Log takes that
 * mutex itself, so it must be called with the mutex free.
 */
#include "FakeUvcSystem.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>

#include "platform/ProductConfig.h"

namespace fs = std::filesystem;

namespace {

// QUERYBUF hands out index * kOffsetStep and Mmap divides it again: buffer 2 has offset 0x200000.
// The offset is only a token for the index, so a buffer may be longer than the step.
constexpr off_t kOffsetStep = 0x100000;
// REQBUFS cuts a larger request down to this number and reports the smaller count.
constexpr int kMaxBuffers = 16;

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

void WriteFile(const fs::path& path, const std::string& text)
{
    // Binary mode, because the raw USB descriptors are written through here too. An existing file
    // is replaced, and a failed write is not reported.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

// Hot-plug events through a pipe, so the descriptor can be watched like a udev monitor's.
class PipeMonitor final : public IDeviceMonitor {
public:
    // Both ends are non-blocking: ReadEvents reads until the pipe is empty, and Push must not hang
    // on a full one. If the pipe cannot be made, events are still collected, but Fd() is -1 and
    // there is nothing to watch.
    PipeMonitor()
    {
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0)
            fds[0] = fds[1] = -1;
    }
    ~PipeMonitor() override
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    int Fd() const override { return fds[0]; }
    std::vector<DeviceEvent> ReadEvents() override
    {
        char drain[64];
        // The pipe is emptied before the events are taken. A Push in between then leaves a byte
        // behind and causes at most one wake-up with an empty list; in the other order its byte
        // could be swallowed while its event stayed unread.
        while (fds[0] >= 0 && ::read(fds[0], drain, sizeof(drain)) > 0) {
        }
        std::lock_guard<std::mutex> guard(lock);
        std::vector<DeviceEvent> out(events.begin(), events.end());
        events.clear();
        return out;
    }
    void Push(DeviceEvent event)
    {
        {
            // The event is stored before the byte is written, so a reader woken by the byte finds
            // it.
            std::lock_guard<std::mutex> guard(lock);
            events.push_back(std::move(event));
        }
        const char one = 1;
        if (fds[1] >= 0 && ::write(fds[1], &one, 1) < 0) {
            // a full pipe is already readable
        }
    }

private:
    // Index 0 is the read end, which Fd() shows; index 1 is the write end.
    int fds[2] = {-1, -1};
    // Guards `events` alone. It is separate from the mutex of FakeUvcSystem, which is not held
    // when Push is called.
    std::mutex lock;
    std::deque<DeviceEvent> events;
};

FakeUvcSystem::FakeUvcSystem()
{
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards. When it
    // fails, root stays empty and WriteSysfs and RemoveSysfs do nothing.
    std::string pattern = (fs::temp_directory_path() / "vistrel-fake-sysfs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
        root = pattern;
    auto pipe = std::make_unique<PipeMonitor>();
    // `monitor` owns the object; this plain pointer is kept because Push is not part of
    // IDeviceMonitor.
    pipeMonitor = pipe.get();
    monitor = std::move(pipe);
}

FakeUvcSystem::~FakeUvcSystem()
{
    // An unplugged camera stays in the table with a null Scanner, as Unplug has already given up
    // that reference.
    for (auto& [id, camera] : cameras)
        if (camera->Scanner != nullptr)
            camera->Scanner->Release();
    // With an error_code remove_all reports a failed deletion instead of throwing out of the
    // destructor.
    std::error_code ec;
    if (!root.empty())
        fs::remove_all(root, ec);
}

// ---- Cameras ----

int FakeUvcSystem::Plug(const FakeUvcProfile& profile, const SimOptions& options)
{
    // The options are captured by value, so Replug can make another scanner from them long after
    // the caller's copy is gone.
    return Plug(profile, [options] { return SimScanner::Create(options); });
}

int FakeUvcSystem::Plug(const FakeUvcProfile& profile, std::function<SimScanner*()> makeScanner)
{
    std::string node;
    int id;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto camera = std::make_unique<Camera>();
        // Ids and node numbers are handed out once and not reused. With nextMinor at 0, a camera
        // with a metadata node takes /dev/video0 and /dev/video1, and the next camera starts at
        // /dev/video2.
        id = camera->Id = nextCamera++;
        camera->Profile = profile;
        camera->MakeScanner = makeScanner;
        camera->Scanner = makeScanner();
        // The scanner starts at the profile's default, so G_CTRL agrees with the default value
        // that QUERYCTRL reports.
        camera->Scanner->Set(VideoProcAmp_Brightness, profile.BrightnessDefault, VideoProcAmp_Flags_Manual);
        camera->CaptureMinor = nextMinor;
        camera->CaptureNode = "/dev/video" + std::to_string(nextMinor++);
        if (profile.MetadataNode)
            camera->MetaNode = "/dev/video" + std::to_string(nextMinor++);
        camera->Format = profile.Formats.empty() ? V4l2Format{} : profile.Formats.front();
        node = camera->CaptureNode;
        WriteSysfs(*camera);
        cameras.emplace(id, std::move(camera));
    }
    // Sent after the camera is in the table and its sysfs entries are written, so whoever reacts
    // to the event can list and open the node. The lock is already released.
    pipeMonitor->Push({DeviceEvent::Added, node});
    return id;
}

void FakeUvcSystem::Unplug(int id)
{
    std::string node;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = cameras.find(id);
        if (it == cameras.end() || !it->second->Plugged)
            return;
        Camera& camera = *it->second;
        // The entry stays in the table and open descriptors stay valid numbers, so their later
        // calls meet ENODEV instead of EBADF. A second Unplug of the same id returns above and
        // sends no event.
        camera.Plugged = false;
        camera.Streaming = false;
        camera.Queue.clear();
        camera.Done.clear();
        node = camera.CaptureNode;
        RemoveSysfs(camera);
        // Nothing reaches the device any more: every call stops at ENODEV.
        camera.Scanner->Release();
        camera.Scanner = nullptr;
        // Wakes Poll, which then reports POLLERR and POLLHUP, and a blocking DQBUF, which ends
        // with EINVAL.
        changed.notify_all();
    }
    pipeMonitor->Push({DeviceEvent::Removed, node});
}

int FakeUvcSystem::Replug(int id)
{
    FakeUvcProfile profile;
    std::function<SimScanner*()> make;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = cameras.find(id);
        if (it == cameras.end())
            return -1;
        // Copies are taken because Unplug and Plug lock the mutex themselves, so it cannot be held
        // across them.
        profile = it->second->Profile;
        make = it->second->MakeScanner;
    }
    // The old camera must go first: both have the same bus and device path, so its RemoveSysfs
    // would otherwise delete the new camera's folder.
    Unplug(id);
    const int again = Plug(profile, make);
    std::lock_guard<std::mutex> guard(lock);
    // The new camera has its own id and nodes. This link lets CurrentOf find it from the old id.
    successors[id] = again;
    return again;
}

FakeUvcFaults& FakeUvcSystem::Faults(int id)
{
    std::lock_guard<std::mutex> guard(lock);
    // The reference is used after the lock is gone. It stays good because the table holds cameras
    // by pointer and Unplug does not erase them. An unknown id throws from at().
    return cameras.at(id)->Faults;
}

SimScanner* FakeUvcSystem::Scanner(int id)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = cameras.find(id);
    // The pointer carries no reference for the caller and must not be used after the camera is
    // unplugged.
    return it == cameras.end() || !it->second->Plugged ? nullptr : it->second->Scanner;
}

int FakeUvcSystem::CurrentOf(int id) const
{
    std::lock_guard<std::mutex> guard(lock);
    // Follows a chain of replugs: with 1 replaced by 2 and 2 by 3, id 1 gives 3. Replug links to a
    // newer id each time, so the chain ends.
    for (auto it = successors.find(id); it != successors.end(); it = successors.find(id))
        id = it->second;
    return id;
}

std::string FakeUvcSystem::DevNode(int id)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = cameras.find(id);
    return it == cameras.end() ? "" : it->second->CaptureNode;
}

int FakeUvcSystem::LatestCamera() const
{
    std::lock_guard<std::mutex> guard(lock);
    // Ids rise by one with each Plug, so this is the last one given out, even if that camera has
    // been unplugged since.
    return nextCamera - 1;
}

void FakeUvcSystem::WriteSysfs(const Camera& camera)
{
    const FakeUvcProfile& p = camera.Profile;
    // The bus number and device path name folders: anything but what the kernel writes there
    // could lead out of the tree (".." or "/"), so such a camera gets no entries at all.
    if (root.empty() || !HasSafePathParts(p))
        return;
    // Bus 1, device path 2 and interface 0 give devices/usb1/1-2/1-2:1.0. Cameras plugged at the
    // same time need different paths, as the folder is named by these values alone and Unplug
    // deletes it.
    const fs::path usb = fs::path(root) / "devices" / ("usb" + p.Bus) / (p.Bus + "-" + p.DevPath);
    const fs::path interface = usb / (p.Bus + "-" + p.DevPath + ":1." + std::to_string(p.InterfaceNumber));
    std::error_code ec;
    fs::create_directories(interface, ec);
    WriteFile(usb / "idVendor", p.VendorId + "\n");
    WriteFile(usb / "idProduct", p.ProductId + "\n");
    WriteFile(usb / "product", p.Name + "\n");
    WriteFile(usb / "busnum", p.Bus + "\n");
    WriteFile(usb / "devpath", p.DevPath + "\n");
    if (!p.Serial.empty())
        WriteFile(usb / "serial", p.Serial + "\n");
    const std::vector<BYTE> descriptors = ProfileDescriptors(p);
    // Built from an iterator pair because descriptors contain zero bytes, at which a C string
    // would end.
    WriteFile(usb / "descriptors", std::string(descriptors.begin(), descriptors.end()));
    char number[8];
    // Two hexadecimal digits: interface 10 gives "0a". HasSafePathParts has limited the number to
    // 255, so the text fits the buffer.
    std::snprintf(number, sizeof(number), "%02x\n", p.InterfaceNumber);
    WriteFile(interface / "bInterfaceNumber", number);
    // Makes the class folder of one node. Its "device" link leads to the interface folder, and
    // through its parent to the ids, so the capture and metadata nodes are found to belong to one
    // device.
    auto addNode = [&](const std::string& devNode, int index) {
        const std::string name = fs::path(devNode).filename().string();
        const fs::path dir = fs::path(root) / "class" / "video4linux" / name;
        fs::create_directories(dir, ec);
        WriteFile(dir / "name", CardName(p) + "\n");
        WriteFile(dir / "index", std::to_string(index) + "\n");
        // Dropping the five letters of "video" leaves the minor number: video3 gives "81:3".
        WriteFile(dir / "dev", "81:" + name.substr(5) + "\n");
        fs::create_directory_symlink(interface, dir / "device", ec);
    };
    addNode(camera.CaptureNode, 0);
    if (!camera.MetaNode.empty())
        addNode(camera.MetaNode, 1);
}

void FakeUvcSystem::RemoveSysfs(const Camera& camera)
{
    if (root.empty())
        return;
    std::error_code ec;
    // Deleting the class folder removes the "device" link itself, not the folder it points to;
    // that one goes below.
    for (const std::string& node : {camera.CaptureNode, camera.MetaNode})
        if (!node.empty())
            fs::remove_all(fs::path(root) / "class" / "video4linux" / fs::path(node).filename(), ec);
    const FakeUvcProfile& p = camera.Profile;
    // The same test as in WriteSysfs: what was not created for such a profile must not be looked
    // for, since this call deletes whole folders.
    if (!HasSafePathParts(p))
        return;
    fs::remove_all(fs::path(root) / "devices" / ("usb" + p.Bus) / (p.Bus + "-" + p.DevPath), ec);
}

std::vector<V4l2Node> FakeUvcSystem::Nodes()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<V4l2Node> nodes;
    for (auto& [id, camera] : cameras) {
        // Unplugged cameras are kept in the table for their open descriptors but are no longer
        // listed, just as their sysfs entries are gone.
        if (!camera->Plugged)
            continue;
        for (const std::string& node : {camera->CaptureNode, camera->MetaNode})
            if (!node.empty())
                nodes.push_back({node, VideoNodeDirectory(root, fs::path(node).filename().string())});
    }
    return nodes;
}

// ---- Logs and settings ----

std::vector<std::string> FakeUvcSystem::CallLog()
{
    std::lock_guard<std::mutex> guard(lock);
    return std::vector<std::string>(log.begin(), log.end());
}

void FakeUvcSystem::ClearCallLog()
{
    std::lock_guard<std::mutex> guard(lock);
    log.clear();
    xuLog.clear();
}

void FakeUvcSystem::SetCallHook(std::function<void(const std::string&)> h)
{
    std::lock_guard<std::mutex> guard(lock);
    hook = std::move(h);
}

std::vector<std::pair<int, std::vector<BYTE>>> FakeUvcSystem::XuLog()
{
    std::lock_guard<std::mutex> guard(lock);
    return std::vector<std::pair<int, std::vector<BYTE>>>(xuLog.begin(), xuLog.end());
}

int FakeUvcSystem::OpenDescriptors()
{
    std::lock_guard<std::mutex> guard(lock);
    // Event descriptors count as well as those of cameras, so a forgotten EventFd shows up here.
    return static_cast<int>(handles.size());
}

LONGLONG FakeUvcSystem::FrameInterval(int id)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = cameras.find(id);
    // The interval S_PARM last settled on, in units of 100 ns. It does not set the pace of the
    // fake's frames; SetFrameInterval does. An unknown id gives 0.
    return it == cameras.end() ? 0 : it->second->Interval;
}

void FakeUvcSystem::SetControlTimeout(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> guard(lock);
    // Compared in Ioctl with the profile's XuDelayMs: a unit that takes longer than this ends in
    // ETIMEDOUT.
    controlTimeout = limit;
}

void FakeUvcSystem::SetFrameInterval(std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> guard(lock);
    // Real time between two frames, for all cameras. A frame already scheduled keeps its time; the
    // new interval counts from the one after it.
    frameInterval = interval;
}

void FakeUvcSystem::Log(const std::string& entry)
{
    std::function<void(const std::string&)> h;
    {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(entry);
        if (log.size() > MaxLogEntries)
            log.pop_front();
        // The hook is copied and called without the lock, so it may call back into this object,
        // for example to unplug the camera just before the logged ioctl is served.
        h = hook;
    }
    if (h)
        h(entry);
}

void FakeUvcSystem::LogXu(int query, const BYTE* data, std::size_t size)
{
    // Works without locking because Serve calls it with the mutex held; a lock here would block
    // the thread on itself. The bytes are copied, as the caller reuses its buffer.
    xuLog.push_back({query, std::vector<BYTE>(data, data + size)});
    if (xuLog.size() > MaxLogEntries)
        xuLog.pop_front();
}

// ---- Descriptors ----

int FakeUvcSystem::Open(const std::string& path, int flags)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& [id, camera] : cameras) {
        if (!camera->Plugged || (path != camera->CaptureNode && path != camera->MetaNode))
            continue;
        // The injected error comes before a number is taken, so a failed open leaves no handle
        // behind.
        if (const int e = camera->Faults.OpenErrno.load(); e != 0)
            return -e;
        // The number belongs to this fake and is no kernel descriptor. A node can be opened
        // several times; which handle may stream is settled later by S_FMT or REQBUFS.
        const int fd = nextFd++;
        handles[fd] = Handle{id, path == camera->MetaNode, false, (flags & O_NONBLOCK) == 0, 0};
        return fd;
    }
    return -ENOENT;
}

void FakeUvcSystem::ReleaseHandle(int fd, Camera& camera)
{
    // Closing a descriptor that does not own the stream leaves the stream running. When the owner
    // closes, the camera is free for the next one.
    if (camera.Owner != fd)
        return;
    camera.Owner = -1;
    camera.Streaming = false;
    camera.Queue.clear();
    camera.Done.clear();
    camera.Buffers.clear();  // a mapping keeps its memory alive on its own
}

int FakeUvcSystem::Close(int fd)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = handles.find(fd);
    if (it == handles.end())
        return -EBADF;
    // Counts mappings still in place when their descriptor closes. They stay in the table, so a
    // later Munmap still succeeds.
    for (const auto& [address, mapping] : mappings)
        if (mapping.Fd == fd)
            ++closedWhileMapped;
    if (!it->second.Event) {
        auto c = cameras.find(it->second.Camera);
        if (c != cameras.end())
            ReleaseHandle(fd, *c->second);
    }
    handles.erase(it);
    // A Poll asleep on this descriptor wakes and reports POLLNVAL; a blocking DQBUF returns EBADF.
    changed.notify_all();
    return 0;
}

int FakeUvcSystem::EventFd()
{
    std::lock_guard<std::mutex> guard(lock);
    // Events take numbers from the same sequence as cameras, so a single Poll can wait for both
    // without mixing them up.
    const int fd = nextFd++;
    handles[fd] = Handle{-1, false, true, false, 0};
    return fd;
}

int FakeUvcSystem::SignalEvent(int fd)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = handles.find(fd);
    if (it == handles.end() || !it->second.Event)
        return -EBADF;
    // Signals add up, but Poll only asks whether there are some. It keeps reporting POLLIN until
    // ClearEvent drops them all at once.
    ++it->second.Signals;
    changed.notify_all();
    return 0;
}

int FakeUvcSystem::ClearEvent(int fd)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = handles.find(fd);
    if (it == handles.end() || !it->second.Event)
        return -EBADF;
    it->second.Signals = 0;
    return 0;
}

FakeUvcSystem::Camera* FakeUvcSystem::CameraOf(int fd, Handle** handle)
{
    // Null for an unknown number, for an event and for a camera that is not in the table. The
    // mutex must be held, and both pointers have to be fetched again after it was released, since
    // another thread may have closed the descriptor.
    auto it = handles.find(fd);
    if (it == handles.end() || it->second.Event)
        return nullptr;
    if (handle != nullptr)
        *handle = &it->second;
    auto c = cameras.find(it->second.Camera);
    return c == cameras.end() ? nullptr : c->second.get();
}

// ---- Streaming ----

std::vector<BYTE> FakeUvcSystem::NextFrame(Camera& camera)
{
    const GUID subtype = SubtypeOfPixelFormat(camera.Format.PixelFormat);
    // The profile names still sizes by descriptor FOURCC (YUY2) and the format by V4L2 code
    // (YUYV), so the two are compared as subtypes.
    const bool stillSize = std::any_of(camera.Profile.StillSizes.begin(), camera.Profile.StillSizes.end(),
                                       [&](const UvcStillSize& s) {
                                           return FourCCGuid(s.FourCC) == subtype && s.Width == camera.Format.Width &&
                                                  s.Height == camera.Format.Height;
                                       });
    if (stillSize && subtype == MEDIASUBTYPE_YUY2) {
        // A still size streams the scanner's still frames (half frames come in their pairs).
        if (camera.PendingStill.empty())
            for (auto& f : camera.Scanner->StillFrames(subtype, camera.Format.Width, camera.Format.Height))
                camera.PendingStill.push_back(std::move(f));
        // One call to StillFrames may yield several frames; they are handed out one by one and
        // fetched anew once used up. This relies on StillFrames returning at least one.
        std::vector<BYTE> frame = std::move(camera.PendingStill.front());
        camera.PendingStill.pop_front();
        return frame;
    }
    return camera.Scanner->PreviewFrame(subtype, camera.Format.Width, camera.Format.Height);
}

void FakeUvcSystem::ProduceFrames(Camera& camera)
{
    // Moves at most one buffer from Queue to Done, and only when its time has come. Poll and DQBUF
    // call it with the mutex held; without a queued buffer no frame is made and none is counted as
    // lost.
    const auto now = std::chrono::steady_clock::now();
    if (!camera.Plugged || !camera.Streaming || camera.Faults.Stall || camera.Queue.empty() || now < camera.NextFrame)
        return;
    const int index = camera.Queue.front();
    camera.Queue.pop_front();
    Buffer& b = camera.Buffers[static_cast<std::size_t>(index)];
    b.Flags = 0;
    // Injected error frames come first, then the profile's periodic ones, then the scanner's own
    // faults. Sequence starts counting at 0, so with ErrorEvery 3 the frames 2, 5 and 8 are
    // flagged.
    if (camera.Faults.ErrorFrames.load() > 0) {
        --camera.Faults.ErrorFrames;
        b.Flags = V4L2_BUF_FLAG_ERROR;
        b.BytesUsed = camera.SizeImage / 2;
    } else if (const int every = camera.Profile.ErrorEvery; every > 0 && (camera.Sequence + 1) % every == 0) {
        // The device set the error bit in the frame's payload headers: the driver hands the
        // frame on, flagged, with what arrived (here: a frame whose start was lost). That is
        // uvcvideo with nodrop=1; Debian's 6.1 and 6.12 load it with nodrop=0 and re-queue such
        // a frame themselves, which the filter meets as a frame that never came.
        b.Flags = V4L2_BUF_FLAG_ERROR;
        // The frame is taken from the scanner even though it gets spoiled, so a still half lost
        // this way is used up and the next buffer holds the half after it.
        const std::vector<BYTE> frame = NextFrame(camera);
        b.BytesUsed = static_cast<DWORD>(std::min<std::size_t>(frame.size(), b.Memory->size()));
        std::memcpy(b.Memory->data(), frame.data(), b.BytesUsed);
        std::fill_n(b.Memory->data(), std::min<DWORD>(b.BytesUsed, 16), BYTE{0});
    } else if (camera.Scanner->NextFrameFault(PIN_CATEGORY_CAPTURE) != SimFrameFault::None) {
        // A preview frame the scanner drops or spoils arrives as one the driver flags broken.
        b.Flags = V4L2_BUF_FLAG_ERROR;
        // No frame is taken here: a pending still half waits for the next buffer, and this one
        // keeps its old bytes.
        b.BytesUsed = camera.SizeImage / 2;
    } else {
        const std::vector<BYTE> frame = NextFrame(camera);
        // BytesUsed is the length of the frame itself, cut to the buffer. A compressed frame is
        // usually much shorter than the buffer.
        b.BytesUsed = static_cast<DWORD>(std::min<std::size_t>(frame.size(), b.Memory->size()));
        std::memcpy(b.Memory->data(), frame.data(), b.BytesUsed);
    }
    // Flagged frames count too, and STREAMON does not set the number back, so it runs on across
    // stream restarts.
    b.Sequence = camera.Sequence++;
    camera.Done.push_back(index);
    // Counted from now, not from the time the frame was due: a caller that comes 50 ms late at a
    // 10 ms interval gets one frame, not a burst of five.
    camera.NextFrame = now + frameInterval;
}

int FakeUvcSystem::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // A negative timeout means no limit; 2^30 ms, about twelve days, stands in for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 1 << 30 : timeoutMs);
    for (;;) {
        int ready = 0;
        // Each pass works out the earliest frame due among the watched cameras. The sleep ends
        // there, because a frame that falls due sends no notification.
        auto wakeAt = deadline;
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
            auto it = handles.find(fds[i].fd);
            if (it == handles.end()) {
                fds[i].revents = POLLNVAL;
            } else if (it->second.Event) {
                if (it->second.Signals > 0)
                    fds[i].revents = POLLIN;
            } else if (Camera* camera = CameraOf(fds[i].fd, nullptr)) {
                if (!camera->Plugged) {
                    // Reported on each call from now on, so the caller has to close the descriptor
                    // or take it out of the set.
                    fds[i].revents = POLLERR | POLLHUP;
                } else if (camera->Faults.PollError) {
                    fds[i].revents = POLLERR;
                } else {
                    // The frame is made here, before Done is looked at, so a due buffer makes the
                    // descriptor readable in the same pass.
                    ProduceFrames(*camera);
                    if (!camera->Done.empty())
                        fds[i].revents = POLLIN;
                    else if (camera->Streaming && !camera->Queue.empty() && !camera->Faults.Stall)
                        wakeAt = std::min(wakeAt, camera->NextFrame);
                }
            }
            if (fds[i].revents != 0)
                ++ready;
        }
        // Checked after a full pass, so a timeout of 0 still reports what is ready and returns
        // without sleeping.
        if (ready > 0 || std::chrono::steady_clock::now() >= deadline)
            return ready;
        // The mutex is free during the wait, which lets other threads queue buffers, signal events
        // or unplug. The loop then looks up each descriptor again.
        changed.wait_until(guard, wakeAt);
    }
}

void* FakeUvcSystem::Mmap(std::size_t length, int fd, off_t offset, int* error)
{
    // Failure gives a null pointer, with the negative errno in *error if the caller wants it.
    auto fail = [&](int e) -> void* {
        if (error != nullptr)
            *error = -e;
        return nullptr;
    };
    std::string entry;
    {
        std::lock_guard<std::mutex> guard(lock);
        entry = "MMAP " + std::to_string(offset / kOffsetStep);
    }
    Log(entry);
    std::lock_guard<std::mutex> guard(lock);
    Camera* camera = CameraOf(fd, nullptr);
    if (camera == nullptr)
        return fail(EBADF);
    if (!camera->Plugged)
        return fail(ENODEV);
    const std::size_t index = static_cast<std::size_t>(offset / kOffsetStep);
    // The offset must be one that QUERYBUF handed out, and the length may be shorter than the
    // buffer but not longer.
    if (offset % kOffsetStep != 0 || index >= camera->Buffers.size() ||
        length > camera->Buffers[index].Memory->size())
        return fail(EINVAL);
    Buffer& b = camera->Buffers[index];
    // While this count is above zero REQBUFS refuses with EBUSY, so each mapping has to be undone
    // before buffers are freed or replaced.
    ++b.Maps;
    void* address = b.Memory->data();
    // The entry shares ownership of the memory. The address therefore stays readable after the
    // descriptor is closed or the camera unplugged, until Munmap.
    mappings[address] = {fd, camera->Id, static_cast<int>(index), length, b.Memory};
    return address;
}

int FakeUvcSystem::Munmap(void* address, std::size_t)
{
    Log("MUNMAP");
    std::lock_guard<std::mutex> guard(lock);
    auto it = mappings.find(address);
    if (it == mappings.end())
        return -EINVAL;
    auto c = cameras.find(it->second.Camera);
    if (c != cameras.end()) {
        auto& buffers = c->second->Buffers;
        const auto index = static_cast<std::size_t>(it->second.Index);
        // The buffers may have been replaced since the mapping was made: after the owner closed
        // and another program requested new ones, index 0 is other memory, whose count must not
        // drop.
        if (index < buffers.size() && buffers[index].Memory->data() == address)
            --buffers[index].Maps;
    }
    mappings.erase(it);
    return 0;
}

// ---- ioctl ----

std::string FakeUvcSystem::Describe(int, unsigned long request, const void* argument)
{
    switch (request) {
    case VIDIOC_QUERYCAP: return "QUERYCAP";
    case VIDIOC_ENUM_FMT: return "ENUM_FMT";
    case VIDIOC_ENUM_FRAMESIZES: return "ENUM_FRAMESIZES";
    case VIDIOC_ENUM_FRAMEINTERVALS: return "ENUM_FRAMEINTERVALS";
    case VIDIOC_G_FMT: return "G_FMT";
    case VIDIOC_S_FMT: {
        const auto* f = static_cast<const v4l2_format*>(argument);
        // Shows what was asked for, as the entry is made before the call is served: "S_FMT YUYV
        // 1600x1056" even if the driver then picks another size.
        return "S_FMT " + FourccText(f->fmt.pix.pixelformat) + " " +
               SizeText(static_cast<int>(f->fmt.pix.width), static_cast<int>(f->fmt.pix.height));
    }
    case VIDIOC_REQBUFS: return "REQBUFS " + std::to_string(static_cast<const v4l2_requestbuffers*>(argument)->count);
    case VIDIOC_QUERYBUF: return "QUERYBUF";
    case VIDIOC_QBUF: return "QBUF";
    case VIDIOC_DQBUF: return "DQBUF";
    case VIDIOC_STREAMON: return "STREAMON";
    case VIDIOC_STREAMOFF: return "STREAMOFF";
    case VIDIOC_S_PARM: {
        const auto* parm = static_cast<const v4l2_streamparm*>(argument);
        return "S_PARM " + std::to_string(parm->parm.capture.timeperframe.numerator) + "/" +
               std::to_string(parm->parm.capture.timeperframe.denominator);
    }
    case VIDIOC_QUERYCTRL: return "QUERYCTRL";
    case VIDIOC_G_CTRL: return "G_CTRL";
    case VIDIOC_S_CTRL: return "S_CTRL";
    case UVCIOC_CTRL_QUERY: {
        const auto* q = static_cast<const uvc_xu_control_query*>(argument);
        const char* names[] = {"SET_CUR", "GET_CUR", "GET_MIN", "GET_MAX", "GET_RES", "GET_LEN", "GET_INFO", "GET_DEF"};
        // The GET requests are consecutive codes from UVC_GET_CUR to UVC_GET_DEF. GET_LEN lies 4
        // above GET_CUR, so 4 + 1 gives names[5]; index 0 is left for SET_CUR, and another code
        // prints "?".
        const int i = q->query == UVC_SET_CUR ? 0 : q->query >= UVC_GET_CUR && q->query <= UVC_GET_DEF ? q->query - UVC_GET_CUR + 1 : -1;
        return std::string("XU ") + (i >= 0 ? names[i] : "?");
    }
    default: return "IOCTL " + std::to_string(request);
    }
}

int FakeUvcSystem::Ioctl(int fd, unsigned long request, void* argument)
{
    std::string entry;
    {
        std::lock_guard<std::mutex> guard(lock);
        entry = Describe(fd, request, argument);
    }
    // Logged before the checks below, so failed and interrupted calls appear as well. The hook
    // runs in here and may change the camera, which is why the descriptor is looked up only
    // afterwards.
    Log(entry);
    std::unique_lock<std::mutex> guard(lock);
    Handle* handle = nullptr;
    Camera* camera = CameraOf(fd, &handle);
    if (camera == nullptr)
        return -EBADF;
    // Each interrupted call uses up one injected EINTR and has no other effect, so the caller can
    // simply repeat it.
    if (camera->Faults.Eintr.load() > 0) {
        --camera->Faults.Eintr;
        return -EINTR;
    }
    if (!camera->Plugged)
        return -ENODEV;
    if (request == VIDIOC_DQBUF && handle->Blocking) {
        // A blocking DQBUF sleeps in the driver until a frame is done. An unplug meanwhile
        // cancels the queue under it, and the sleeper wakes to EINVAL, not ENODEV.
        for (;;) {
            // Looked up again on each round: the waits below release the mutex, and the descriptor
            // may be closed meanwhile.
            camera = CameraOf(fd, &handle);
            if (camera == nullptr)
                return -EBADF;
            if (!camera->Plugged)
                return -EINVAL;
            // Serve gives the answer in both cases: the injected errno, or EINVAL for a stream
            // that is not running.
            if (!camera->Streaming || camera->Faults.DqbufErrno.load() != 0)
                break;
            ProduceFrames(*camera);
            if (!camera->Done.empty())
                break;
            // Without a queued buffer, or while stalled, there is no due time to wait for. Faults
            // are changed through a plain reference that notifies nobody, hence the short sleeps
            // of 20 ms.
            const bool stalled = camera->Queue.empty() || camera->Faults.Stall;
            if (stalled)
                changed.wait_for(guard, std::chrono::milliseconds(20));
            else
                changed.wait_until(guard, camera->NextFrame);
        }
    }
    if (request == UVCIOC_CTRL_QUERY && camera->Profile.XuDelayMs > 0) {
        const auto query = static_cast<const uvc_xu_control_query*>(argument)->query;
        if (query == UVC_SET_CUR || query == UVC_GET_CUR) {
            // A slow unit: the driver waits for its answer up to the control timeout while the
            // caller sleeps; the stream and other calls go on meanwhile.
            const auto delay = std::chrono::milliseconds(camera->Profile.XuDelayMs);
            // Read while the mutex is held, since SetControlTimeout may change it during the
            // sleep.
            const auto limit = controlTimeout;
            guard.unlock();
            // With a delay of 1500 ms and a limit of 1000 the caller sleeps 1000 ms and gets
            // ETIMEDOUT, and the scanner never sees the request. With a limit of 5000 it sleeps
            // 1500 ms and is served.
            std::this_thread::sleep_for(std::min(delay, limit));
            guard.lock();
            camera = CameraOf(fd, &handle);
            if (camera == nullptr)
                return -EBADF;
            if (!camera->Plugged)
                return -ENODEV;
            if (delay > limit)
                return -ETIMEDOUT;
        }
    }
    return Serve(fd, request, argument);
}

int FakeUvcSystem::Serve(int fd, unsigned long request, void* argument)
{
    Handle* handle = nullptr;
    // The reference relies on Ioctl, which has checked the descriptor and has held the mutex since
    // then.
    Camera& c = *CameraOf(fd, &handle);
    const FakeUvcProfile& p = c.Profile;
    // A camera without an owner is open to all handles. S_FMT and a REQBUFS with buffers claim it
    // for one descriptor, and only closing that descriptor gives it up.
    const bool owned = c.Owner == -1 || c.Owner == fd;
    if (handle->Meta && request != VIDIOC_QUERYCAP)
        return -ENOTTY;

    // The format descriptors as the driver lists them: one per run of a FOURCC, in the device's
    // order, a FOURCC that comes again listed again. The driver looks a FOURCC up by its first
    // descriptor, so only that one's frames can be enumerated and chosen.
    std::vector<DWORD> pixelFormats;
    // With the runs YUYV, MJPG, YUYV, pixelFormats gets three entries. In the third run YUYV
    // counts twice, so its frames stay out of `reachable`.
    std::vector<V4l2Format> reachable;
    for (std::size_t i = 0; i < p.Formats.size(); ++i) {
        const DWORD fourcc = p.Formats[i].PixelFormat;
        if (i == 0 || p.Formats[i - 1].PixelFormat != fourcc)
            pixelFormats.push_back(fourcc);
        if (std::count(pixelFormats.begin(), pixelFormats.end(), fourcc) == 1)
            reachable.push_back(p.Formats[i]);
    }

    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(argument);
        *cap = {};
        std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof(cap->driver), "uvcvideo");
        std::snprintf(reinterpret_cast<char*>(cap->card), sizeof(cap->card), "%s", CardName(p).c_str());
        // `capabilities` covers the whole device with both nodes, device_caps only the node that
        // was opened. V4L2_CAP_DEVICE_CAPS tells the caller that the second field is filled in.
        cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = handle->Meta ? (V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING)
                                        : (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING);
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(argument);
        // EINVAL past the last index is how a caller's enumeration loop learns that it has seen
        // everything.
        if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= pixelFormats.size())
            return -EINVAL;
        d->pixelformat = pixelFormats[d->index];
        d->flags = d->pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        std::snprintf(reinterpret_cast<char*>(d->description), sizeof(d->description), "%s",
                      FourccText(d->pixelformat).c_str());
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(argument);
        __u32 n = 0;
        for (const V4l2Format& f : reachable) {
            if (f.PixelFormat != s->pixel_format)
                continue;
            // n counts only frames of the FOURCC asked for, so index 1 is that FOURCC's second
            // frame, wherever it stands in the list.
            if (n++ == s->index) {
                s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                s->discrete.width = static_cast<__u32>(f.Width);
                s->discrete.height = static_cast<__u32>(f.Height);
                return 0;
            }
        }
        return -EINVAL;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* iv = static_cast<v4l2_frmivalenum*>(argument);
        for (const V4l2Format& f : reachable) {
            if (f.PixelFormat != iv->pixel_format || f.Width != static_cast<int>(iv->width) ||
                f.Height != static_cast<int>(iv->height))
                continue;
            // The range is shown as one or two discrete intervals, the shortest first. Equal
            // limits give just index 0; 333333 over 10000000 is about 30 frames a second.
            const bool two = f.MaxFrameInterval != f.MinFrameInterval;
            if (iv->index > (two ? 1u : 0u))
                return -EINVAL;
            iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            iv->discrete.numerator = static_cast<__u32>(iv->index == 0 ? f.MinFrameInterval : f.MaxFrameInterval);
            iv->discrete.denominator = 10000000;
            return 0;
        }
        return -EINVAL;
    }
    case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(argument);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        f->fmt.pix.width = static_cast<__u32>(c.Format.Width);
        f->fmt.pix.height = static_cast<__u32>(c.Format.Height);
        f->fmt.pix.pixelformat = c.Format.PixelFormat;
        // Two bytes per pixel for compressed formats as well, as an upper bound for the frame.
        f->fmt.pix.sizeimage = static_cast<__u32>(c.Format.Width * c.Format.Height * 2);
        return 0;
    }
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(argument);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        if (const int e = c.Faults.SFmtErrno.load(); e != 0)
            return -e;
        // To change the format an owner has to stop the stream, unmap its buffers and free them
        // with REQBUFS 0 first. A descriptor that is not the owner is refused even while the
        // stream is idle.
        if (!owned || c.Streaming || !c.Buffers.empty())
            return -EBUSY;
        // As the driver does: the FOURCC's frame nearest to the size asked for, by the area the
        // two sizes do not share (an unknown FOURCC means the first format). Still-image sizes
        // are not frames of the stream and cannot be chosen.
        DWORD fourcc = f->fmt.pix.pixelformat;
        if (std::none_of(reachable.begin(), reachable.end(), [&](const V4l2Format& g) { return g.PixelFormat == fourcc; }))
            fourcc = reachable.front().PixelFormat;
        const long long rw = f->fmt.pix.width, rh = f->fmt.pix.height;
        const V4l2Format* chosen = nullptr;
        long long best = 0;
        for (const V4l2Format& g : reachable) {
            if (g.PixelFormat != fourcc)
                continue;
            const long long w = g.Width, h = g.Height;
            // Asked for 1600x1200, a 1600x1056 frame shares 1689600 pixels and has distance
            // 230400, while 1280x1024 has 609280, so the first is taken. On a tie the frame listed
            // earlier wins.
            const long long shared = std::min(w, rw) * std::min(h, rh);
            const long long distance = w * h + rw * rh - 2 * shared;
            if (chosen == nullptr || distance < best) {
                chosen = &g;
                best = distance;
            }
        }
        c.Format = *chosen;
        c.SizeImage = static_cast<DWORD>(chosen->Width * chosen->Height * 2);
        // Setting a format is enough to claim the camera; from here on other descriptors get
        // EBUSY.
        c.Owner = fd;
        // The chosen frame is written back and may differ from the request without an error, so
        // the caller has to compare.
        f->fmt.pix.width = static_cast<__u32>(chosen->Width);
        f->fmt.pix.height = static_cast<__u32>(chosen->Height);
        f->fmt.pix.pixelformat = chosen->PixelFormat;
        f->fmt.pix.sizeimage = c.SizeImage;
        f->fmt.pix.bytesperline = chosen->PixelFormat == V4L2_PIX_FMT_MJPEG ? 0 : static_cast<__u32>(chosen->Width * 2);
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(argument);
        if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP)
            return -EINVAL;
        if (!owned || c.Streaming)
            return -EBUSY;
        // A mapped buffer blocks the call even when the count is 0, as the memory is still in use
        // by the caller.
        for (const Buffer& b : c.Buffers)
            if (b.Maps > 0)
                return -EBUSY;
        c.Buffers.clear();
        c.Queue.clear();
        c.Done.clear();
        // The granted count replaces the requested one: 32 comes back as 16, so the caller must
        // read it again.
        r->count = std::min<__u32>(r->count, kMaxBuffers);
        // Without an S_FMT so far, the buffers are sized for the format the camera started with.
        if (c.SizeImage == 0)
            c.SizeImage = static_cast<DWORD>(c.Format.Width * c.Format.Height * 2);
        for (__u32 i = 0; i < r->count; ++i)
            c.Buffers.push_back({std::make_shared<std::vector<BYTE>>(c.SizeImage), false, 0, 0, 0, 0});
        if (r->count > 0)
            c.Owner = fd;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || !owned)
            return -EINVAL;
        if (request == VIDIOC_DQBUF) {
            if (const int e = c.Faults.DqbufErrno.load(); e != 0)
                return -e;
            if (!c.Streaming)
                return -EINVAL;
            // For a non-blocking handle this is the only try, and EAGAIN follows if no frame is
            // due. For a blocking one Ioctl has already waited until Done was filled.
            ProduceFrames(c);
            if (c.Done.empty())
                return -EAGAIN;
            const int index = c.Done.front();
            c.Done.pop_front();
            Buffer& buf = c.Buffers[static_cast<std::size_t>(index)];
            // From here on the caller holds the buffer and may queue it again. A flagged frame is
            // delivered like a good one, so the caller has to look at b->flags.
            buf.Queued = false;
            b->index = static_cast<__u32>(index);
            b->bytesused = buf.BytesUsed;
            b->flags = buf.Flags;
            b->sequence = buf.Sequence;
            b->length = static_cast<__u32>(buf.Memory->size());
            return 0;
        }
        if (b->index >= c.Buffers.size())
            return -EINVAL;
        Buffer& buf = c.Buffers[b->index];
        if (request == VIDIOC_QUERYBUF) {
            b->length = static_cast<__u32>(buf.Memory->size());
            b->m.offset = static_cast<__u32>(b->index * kOffsetStep);
            return 0;
        }
        // Queued stays set while the buffer waits in Done, so a buffer must be dequeued before it
        // can be queued again.
        if (buf.Queued)
            return -EINVAL;
        buf.Queued = true;
        c.Queue.push_back(static_cast<int>(b->index));
        // Wakes a Poll or DQBUF that was asleep for want of a buffer, so it can work out when the
        // next frame is due.
        changed.notify_all();
        return 0;
    }
    case VIDIOC_STREAMON:
        if (!owned || c.Buffers.empty())
            return -EINVAL;
        c.Streaming = true;
        // A half left over from the last stream is dropped, so a still begins with the first frame
        // of its set.
        c.PendingStill.clear();
        c.NextFrame = std::chrono::steady_clock::now() + frameInterval;
        changed.notify_all();
        return 0;
    case VIDIOC_STREAMOFF:
        if (!owned)
            return -EBUSY;
        // All buffers go back to the caller, finished frames included. They must be queued again
        // before the next stream can deliver.
        c.Streaming = false;
        c.Queue.clear();
        c.Done.clear();
        for (Buffer& b : c.Buffers)
            b.Queued = false;
        return 0;
    case VIDIOC_S_PARM: {
        auto* parm = static_cast<v4l2_streamparm*>(argument);
        if (parm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        if (!owned || c.Streaming)
            return -EBUSY;
        // The frame's interval nearest to the one asked for (a zero request means the fastest).
        const auto& t = parm->parm.capture.timeperframe;
        // Converted to 100 ns units: 1/30 s gives 333333. A zero denominator counts as 0, which
        // lies nearest to the shortest interval.
        const long long asked = t.denominator == 0 ? 0 : static_cast<long long>(t.numerator) * 10000000 / t.denominator;
        const V4l2Format& f = c.Format;
        const long long chosen = std::llabs(asked - f.MinFrameInterval) <= std::llabs(asked - f.MaxFrameInterval)
                                     ? f.MinFrameInterval
                                     : f.MaxFrameInterval;
        c.Interval = chosen;
        parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parm->parm.capture.timeperframe.numerator = static_cast<__u32>(chosen);
        parm->parm.capture.timeperframe.denominator = 10000000;
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(argument);
        if (q->id != V4L2_CID_BRIGHTNESS)
            return -EINVAL;
        q->type = V4L2_CTRL_TYPE_INTEGER;
        std::snprintf(reinterpret_cast<char*>(q->name), sizeof(q->name), "Brightness");
        q->minimum = p.BrightnessMin;
        q->maximum = p.BrightnessMax;
        q->step = p.BrightnessStep;
        q->default_value = p.BrightnessDefault;
        q->flags = 0;
        return 0;
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
        auto* control = static_cast<v4l2_control*>(argument);
        if (control->id != V4L2_CID_BRIGHTNESS)
            return -EINVAL;
        if (request == VIDIOC_S_CTRL) {
            // The driver takes any value: it rounds it to a step and clamps it to the range.
            const LONG step = std::max<LONG>(p.BrightnessStep, 1);
            // The lower limit is the origin of the steps. With -64 to 64 in steps of 5, a request
            // of 100 is clamped to 64 and rounded to 66, which is why the upper limit is applied
            // once more. A profile step below 1 counts as 1, so the division holds.
            LONG value = std::clamp<LONG>(control->value, p.BrightnessMin, p.BrightnessMax);
            value = std::min<LONG>(p.BrightnessMin + (value - p.BrightnessMin + step / 2) / step * step, p.BrightnessMax);
            control->value = value;
            return SUCCEEDED(c.Scanner->Set(VideoProcAmp_Brightness, control->value, VideoProcAmp_Flags_Manual))
                       ? 0
                       : -EIO;
        }
        // Read from the scanner, not from a stored copy, so a value set directly on the scanner
        // object shows up here too.
        LONG value = 0, flags = 0;
        if (FAILED(c.Scanner->Get(VideoProcAmp_Brightness, &value, &flags)))
            return -EIO;
        control->value = value;
        return 0;
    }
    case UVCIOC_CTRL_QUERY: {
        auto* q = static_cast<uvc_xu_control_query*>(argument);
        if (const int e = c.Faults.XuErrno.load(); e != 0)
            return -e;
        const bool known = std::any_of(p.ExtensionUnits.begin(), p.ExtensionUnits.end(),
                                       [&](const auto& u) { return u.first == q->unit; });
        // The driver makes a control only for a bmControls bit that is set.
        if (!known || q->selector != 1 || !(p.XuControls & 1))
            return -ENOENT;
        if (q->data == nullptr)
            return -EFAULT;
        switch (q->query) {
        case UVC_GET_LEN:
            if (q->size != 2)
                return -EINVAL;
            // The length goes out low byte first: 4 gives 4, 0 and 300 gives 44, 1. ReadProfile's
            // limit of 65535 is the most two bytes can hold.
            q->data[0] = static_cast<__u8>(p.XuLength & 0xFF);
            q->data[1] = static_cast<__u8>(p.XuLength >> 8);
            return 0;
        case UVC_GET_INFO:
            if (q->size != 1)
                return -EINVAL;
            q->data[0] = static_cast<__u8>(p.XuInfo);
            return 0;
        case UVC_SET_CUR:
        case UVC_GET_CUR: {
            // The caller has to pass exactly the length GET_LEN reports, so it should ask for that
            // first.
            if (q->size != p.XuLength)
                return -ENOBUFS;
            const bool set = q->query == UVC_SET_CUR;
            // XuInfo is a bit set: 3 permits both directions, while 1 permits GET_CUR only and a
            // SET_CUR ends in EBADRQC.
            if (!(p.XuInfo & (set ? UVC_CONTROL_CAP_SET : UVC_CONTROL_CAP_GET)))
                return -EBADRQC;
            if (p.XuLength != 4)
                return -EPIPE;  // the scanner's unit only understands its 4-byte request
            // The UVC request is passed on as the kernel-streaming property request the simulated
            // scanner understands, with the caller's four bytes as its data.
            KSP_NODE node{};
            node.Property.Set = PROPSETID_ASIC_XU;
            node.Property.Id = 1;
            node.Property.Flags = (set ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET) | KSPROPERTY_TYPE_TOPOLOGY;
            node.NodeId = 1;
            // A set is logged before the call, with the bytes as sent; a get afterwards, once the
            // scanner has filled them in. Both are logged even if the scanner then refuses.
            if (set)
                LogXu(q->query, q->data, q->size);
            const HRESULT hr = c.Scanner->KsProperty(&node.Property, sizeof(node), q->data, q->size, nullptr);
            if (!set)
                LogXu(q->query, q->data, q->size);
            return SUCCEEDED(hr) ? 0 : -EPIPE;
        }
        default:
            return -EBADRQC;
        }
    }
    default:
        return -ENOTTY;
    }
}
