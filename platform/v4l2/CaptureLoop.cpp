/*
 * Each pass of the loop copies the request state under `lock`, drops the lock for a device step
 * and takes it again to record the result. A vanished device comes first, then a pending still,
 * then starting or stopping the preview; the stream is read only when nothing else waits. Frames
 * completed by a read come back through OfferPreviewFrame, whose time stamp is then compared with
 * the watchdog limit. A silent or broken stream goes to RestartPreview, which either revives it or
 * ends the preview.
 */
#include "CaptureLoop.h"

#include <algorithm>
#include <cerrno>

#include "V4l2Errors.h"
#include "platform/Trace.h"

namespace {

// The longest a read waits before the loop looks at its requests again.
constexpr long long kReadLimitMs = 1000;

}  // namespace

void CaptureLoop::SetWatchdogClock(Clock watchdogClock)
{
    std::lock_guard<std::mutex> guard(clockLock);
    clock = std::move(watchdogClock);
}

std::chrono::steady_clock::time_point CaptureLoop::WatchdogNow()
{
    std::lock_guard<std::mutex> guard(clockLock);
    return clock ? clock() : std::chrono::steady_clock::now();
}

void CaptureLoop::OfferPreviewFrame(std::vector<BYTE> frame)
{
    lastFrame = WatchdogNow();
    // A good frame earns the stream another restart: the next gap is answered by a restart again,
    // not by the preview's end.
    restarted = false;
    preview.Offer(std::move(frame), Now());
}

void CaptureLoop::Loop()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!quit) {
        if (vanished) {
            const bool stillLost = stillPending;
            // Cleared under the lock, and since TriggerStill refuses once `vanished` is set, no
            // later still can be left without its empty sample.
            stillPending = false;
            guard.unlock();
            StopStream();  // the stream's resources go before the device's handle does
            if (stillLost)
                still.Offer({}, Now());  // a still asked for just before the device went
            guard.lock();
            changed.notify_all();
            changed.wait(guard, [&] { return quit; });
            break;
        }
        if (stillPending) {
            const StillRequest request = stillRequest;
            guard.unlock();
            // stillPending stays true while the still is taken, so a second trigger meanwhile gets
            // VFW_E_WRONG_STATE.
            const int result = TakeStill(request);
            lastFrame = WatchdogNow();  // the device was busy with the still
            guard.lock();
            if (result == -ENODEV)
                vanished = true;
            stillPending = false;
            continue;
        }
        const bool want = previewWanted;
        const V4l2Format format = previewFormat;
        // Copied together with the format: a request made while the lock is dropped shows as
        // `requested` differing from this value.
        const unsigned generation = requested;
        guard.unlock();
        int result = 0;
        const V4l2Format* running = StreamFormat();
        // The frame interval is compared as well, so a change of rate alone also restarts the
        // stream.
        if (want && !(running != nullptr && running->SameFrame(format) && running->FrameInterval == format.FrameInterval)) {
            StopStream();
            result = StartPreview(format);
            if (result < 0)
                Trace("%s: preview %dx%d failed: %s\n", backend, format.Width, format.Height, ErrnoName(-result));
            else
                lastFrame = WatchdogNow();
        } else if (!want && running != nullptr) {
            StopStream();
        }
        guard.lock();
        if (result == -ENODEV)
            vanished = true;
        if (result < 0 && requested == generation)
            previewWanted = false;  // a preview the device refuses is not tried again and again
        if (answered != generation) {  // the answer to a request, kept until its caller has read it
            answered = generation;
            answer = result;
        }
        changed.notify_all();
        // Goes round again before reading, as a read could hold up a waiting request for up to
        // kReadLimitMs.
        if (quit || vanished || stillPending || requested != generation)
            continue;
        if (StreamFormat() == nullptr) {
            WaitForRequest(guard);
            continue;
        }
        guard.unlock();

        const auto watchdog = previewWatchdog.load();
        // With a watchdog of 5000 ms a read waits at most 1000 ms; with one of 200 ms it waits
        // 200, so a short limit is noticed in time.
        int error = ReadStream(static_cast<int>(std::min<long long>(kReadLimitMs, watchdog.count())));
        if (error < 0 && error != -ENODEV)
            error = RestartPreview(format, error);
        else if (error == 0 && WatchdogNow() - lastFrame >= watchdog)
            error = RestartPreview(format, 0);
        guard.lock();
        if (error == -ENODEV) {
            Trace("%s: the device is gone\n", backend);
            vanished = true;
        } else if (error == -ETIMEDOUT && requested == generation) {
            // Only while no newer request came: a preview asked for during the read keeps its wish
            // and is started on the next pass.
            previewWanted = false;  // the preview has ended; its callback was told
        }
    }
    guard.unlock();
    StopStream();
}

int CaptureLoop::RestartPreview(const V4l2Format& format, int cause)
{
    StopStream();
    if (restarted) {
        Trace("%s: preview %dx%d: still no frame after a restart; the preview ends\n", backend, format.Width,
              format.Height);
        restarted = false;
        preview.Offer({}, Now());  // an empty sample: the preview has ended
        return -ETIMEDOUT;
    }
    if (cause < 0)
        Trace("%s: preview %dx%d: reading the stream: %s, restarting it\n", backend, format.Width, format.Height,
              ErrnoName(-cause));
    else
        Trace("%s: preview %dx%d: no frame for %lld ms, restarting the stream\n", backend, format.Width,
              format.Height, static_cast<long long>(previewWatchdog.load().count()));
    // Counted before the start, so a restart that fails counts too.
    ++previewRestarts;
    const int result = StartPreview(format);
    if (result == -ENODEV)
        return result;
    if (result < 0) {
        Trace("%s: preview restart failed: %s; the preview ends\n", backend, ErrnoName(-result));
        preview.Offer({}, Now());
        return -ETIMEDOUT;
    }
    // Gives the restarted stream a full watchdog period for its first frame.
    lastFrame = WatchdogNow();
    restarted = true;
    return 0;
}
