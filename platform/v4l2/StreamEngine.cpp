/*
 * Carries out V4L2 streaming with memory-mapped buffers for the CaptureLoop base, whose capture
 * thread calls the overrides here. A stream goes through StartStreaming, then WaitForDevice and
 * Dequeue for its frames, then StopStreaming. A still takes the same path with its own format and
 * buffer count, so it has to end the preview's stream first. The buffers and the streaming flag
 * belong to the capture thread and have no lock; other threads reach it by the event that Wake
 * signals.
 */
#include "StreamEngine.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "V4l2Errors.h"
#include "platform/Trace.h"

namespace {

constexpr int kPreviewBuffers = 4;
// The longest single idle wait; a signalled event ends it sooner.
constexpr int kIdlePollMs = 1000;

}  // namespace

// ---- StreamEngine ----

StreamEngine::StreamEngine(IV4l2Io& io, int fd) : CaptureLoop("V4L2"), io(io), fd(fd) {}

// The thread must end here, while this class's overrides still exist: it calls them, and the base
// destructor would come too late.
StreamEngine::~StreamEngine() { Shutdown(); }

bool StreamEngine::Start()
{
    // The event has to exist before the thread does, since the thread's waits poll it.
    eventFd = io.EventFd();
    if (eventFd < 0)
        return false;
    captureThread = std::thread([this] { Loop(); });
    return true;
}

void StreamEngine::Wake()
{
    if (eventFd >= 0)
        io.SignalEvent(eventFd);
}

void StreamEngine::Shutdown()
{
    // The thread stops before the event is closed, because its waits poll that descriptor. The -1
    // makes a second call skip the close and turns a later Wake into nothing.
    StopThread();
    if (eventFd >= 0) {
        io.Close(eventFd);
        eventFd = -1;
    }
}

// ---- Capture thread ----

int StreamEngine::StartPreview(const V4l2Format& format)
{
    return StartStreaming(format, kPreviewBuffers);
}

// One wait and at most one frame for each call. A timeout, a wake-up and a broken frame all return
// 0 and give control back to the loop.
int StreamEngine::ReadStream(int timeoutMs)
{
    bool readable = false;
    int error = WaitForDevice(timeoutMs, &readable);
    if (error == 0 && readable) {
        std::vector<BYTE> frame;
        bool broken = false;
        const int got = Dequeue(&frame, &broken);
        if (got < 0)
            error = got;
        else if (got > 0 && !broken)
            OfferPreviewFrame(std::move(frame));
    }
    // Any other failure leaves the stream as it is; the watchdog restarts it if no frame follows.
    return error == -ENODEV ? error : 0;
}

void StreamEngine::WaitForRequest(std::unique_lock<std::mutex>& guard)
{
    // The lock is given up for the wait, so that another thread can place a request and wake this
    // one. It is held again on return, when the state it guards may have changed.
    guard.unlock();
    bool readable = false;
    WaitForDevice(kIdlePollMs, &readable);  // the wake-up event only: no stream runs
    guard.lock();
}

int StreamEngine::WaitForDevice(int timeoutMs, bool* readable)
{
    // The event comes first so that a count of 1 leaves the device out. A capture device that is
    // not streaming answers poll with POLLERR, which would end each idle wait at once.
    pollfd fds[2] = {{eventFd, POLLIN, 0}, {fd, POLLIN, 0}};
    const int r = io.Poll(fds, streaming ? 2 : 1, timeoutMs);
    *readable = false;
    if (r <= 0)
        return r == -EINTR ? 0 : r;
    // Left set, the event would make the following polls return immediately.
    if (fds[0].revents & POLLIN)
        io.ClearEvent(eventFd);
    if (streaming && (fds[1].revents & (POLLERR | POLLHUP)))
        return -ENODEV;
    *readable = streaming && (fds[1].revents & POLLIN);
    return 0;
}

// Expects no buffers to be held. The order is V4L2's: the format is fixed before the buffers,
// whose size depends on it, and the buffers are queued before STREAMON so the driver has somewhere
// to put the first frame. A failure once buffers are requested goes through ReleaseBuffers, so a
// nonzero result leaves nothing mapped.
int StreamEngine::StartStreaming(const V4l2Format& format, int bufferCount)
{
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<__u32>(format.Width);
    fmt.fmt.pix.height = static_cast<__u32>(format.Height);
    fmt.fmt.pix.pixelformat = format.PixelFormat;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    int r = RetryIoctl(io, fd, VIDIOC_S_FMT, &fmt);
    if (r < 0)
        return r;
    // S_FMT can succeed and still alter the request, for example answering 1280x720 when 1920x1080
    // was asked for. Going on would deliver frames that do not match the pin's format.
    if (fmt.fmt.pix.pixelformat != format.PixelFormat || static_cast<int>(fmt.fmt.pix.width) != format.Width ||
        static_cast<int>(fmt.fmt.pix.height) != format.Height)
        return -EINVAL;  // the driver chose another format
    // The frame interval the format asks for; a device without a choice keeps its own.
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Intervals are in units of 100 ns, so over 10000000 the value is the numerator as it stands:
    // 333333 means 0.0333333 s, about 30 frames a second. Zero, or a value too large for 32 bits,
    // skips the call.
    const LONGLONG interval = format.FrameInterval > 0 ? format.FrameInterval : format.MinFrameInterval;
    parm.parm.capture.timeperframe.numerator = static_cast<__u32>(interval);
    parm.parm.capture.timeperframe.denominator = 10000000;
    r = interval > 0 && interval <= 0xFFFFFFFFLL ? RetryIoctl(io, fd, VIDIOC_S_PARM, &parm) : 0;
    if (r == -ENODEV)
        return r;
    if (r < 0)
        Trace("V4L2: frame interval %lld (100 ns) not set: %s\n", static_cast<long long>(interval), ErrnoName(-r));
    v4l2_requestbuffers request{};
    request.count = static_cast<__u32>(bufferCount);
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    r = RetryIoctl(io, fd, VIDIOC_REQBUFS, &request);
    if (r < 0)
        return r;
    // Set before the count is looked at, so that ReleaseBuffers also hands the request back on the
    // failures below.
    buffersRequested = true;
    if (request.count == 0) {
        ReleaseBuffers();
        return -ENOMEM;
    }
    // The driver may grant another number of buffers than was asked for, so the loops follow the
    // count it wrote back.
    for (__u32 i = 0; i < request.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        r = RetryIoctl(io, fd, VIDIOC_QUERYBUF, &b);
        int error = 0;
        void* address = r < 0 ? nullptr : io.Mmap(b.length, fd, static_cast<off_t>(b.m.offset), &error);
        if (address == nullptr) {
            ReleaseBuffers();
            return r < 0 ? r : (error < 0 ? error : -ENOMEM);
        }
        // Pushed in index order: Dequeue uses the driver's buffer index as the position in this
        // vector.
        buffers.push_back({address, b.length});
    }
    for (__u32 i = 0; i < request.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        r = RetryIoctl(io, fd, VIDIOC_QBUF, &b);
        if (r < 0) {
            ReleaseBuffers();
            return r;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    r = RetryIoctl(io, fd, VIDIOC_STREAMON, &type);
    if (r < 0) {
        ReleaseBuffers();
        return r;
    }
    streaming = true;
    streamFormat = format;
    return 0;
}

void StreamEngine::StopStreaming()
{
    if (streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        RetryIoctl(io, fd, VIDIOC_STREAMOFF, &type);
        streaming = false;
    }
    ReleaseBuffers();
}

void StreamEngine::ReleaseBuffers()
{
    // Unmapped before REQBUFS 0, which a driver may refuse while mappings remain. This also serves
    // a set that was only partly mapped when a step failed.
    for (const Buffer& b : buffers)
        io.Munmap(b.Address, b.Length);
    buffers.clear();
    if (buffersRequested) {
        v4l2_requestbuffers request{};
        request.count = 0;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        RetryIoctl(io, fd, VIDIOC_REQBUFS, &request);
        buffersRequested = false;
    }
}

int StreamEngine::Dequeue(std::vector<BYTE>* frame, bool* broken)
{
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    int r = RetryIoctl(io, fd, VIDIOC_DQBUF, &b);
    if (r == -EAGAIN)
        return 0;
    if (r == -EINVAL && streaming) {
        // Only a queue the driver cancelled under a running stream refuses DQBUF so: the
        // device has gone (a DQBUF blocked at the unplug gives exactly this).
        Trace("V4L2: DQBUF while streaming: EINVAL, the device is gone\n");
        return -ENODEV;
    }
    if (r < 0)
        return r;
    // The index picks the mapping to read, so one outside the mapped set is refused.
    if (b.index >= buffers.size())
        return -EIO;
    *broken = (b.flags & V4L2_BUF_FLAG_ERROR) != 0;
    if (*broken) {
        ++errorFrames;
    } else {
        const auto* bytes = static_cast<const BYTE*>(buffers[b.index].Address);
        // Copied before the buffer is queued again, since the driver may then overwrite it. The
        // length is capped at the mapping's, so a larger bytesused cannot make the copy read past
        // the end.
        frame->assign(bytes, bytes + std::min<std::size_t>(b.bytesused, buffers[b.index].Length));
    }
    r = RetryIoctl(io, fd, VIDIOC_QBUF, &b);
    return r < 0 ? r : 1;
}

// Leaves the device without a stream on success and on failure alike. With Frames 3 and Skip 2 it
// asks for 4 buffers, lets two good frames pass and keeps the next three.
int StreamEngine::TakeStill(const StillRequest& request)
{
    StopStreaming();
    int result = StartStreaming(request.Format, request.Frames + 1);
    std::vector<std::vector<BYTE>> frames;
    int skip = request.Skip;
    // One deadline for the whole still, not one for each frame; it starts after the format switch,
    // so that time does not count.
    const auto deadline = std::chrono::steady_clock::now() + stillWatchdog.load();
    while (result == 0 && static_cast<int>(frames.size()) < request.Frames) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result = -ETIMEDOUT;
            break;
        }
        {
            // Looked at on each pass, under the lock, so a shutdown or an unplug ends the still
            // before its deadline.
            std::lock_guard<std::mutex> guard(lock);
            if (quit || vanished) {
                result = vanished ? -ENODEV : -ECANCELED;
                break;
            }
        }
        bool readable = false;
        // Capped at 200 ms so the flags above are read again soon, and shorter near the deadline:
        // with 120 ms left it waits 120.
        result = WaitForDevice(static_cast<int>(std::min<long long>(left.count(), 200)), &readable);
        if (result < 0 || !readable)
            continue;
        std::vector<BYTE> frame;
        bool broken = false;
        const int got = Dequeue(&frame, &broken);
        // The skip count is tested last, so broken frames do not use it up. From 2 it reads 2, 1,
        // 0, and the third good frame is the first one kept.
        if (got < 0)
            result = got;
        else if (got > 0 && !broken && skip-- <= 0)
            frames.push_back(std::move(frame));
    }
    StopStreaming();
    if (result < 0) {
        Trace("V4L2: still %dx%d failed after %zu of %d frames: %s\n", request.Format.Width, request.Format.Height,
              frames.size(), request.Frames, result == -ETIMEDOUT ? "no frame in time" : ErrnoName(-result));
        // The window learns at once that this still gave nothing.
        if (result != -ECANCELED)
            still.Offer({}, Now());
        return result;
    }
    // The frames of one still share a single time, taken after the last of them arrived.
    const double time = Now();
    for (std::vector<BYTE>& frame : frames)
        still.Offer(std::move(frame), time);
    // The preview resumes in the capture loop.
    return 0;
}
