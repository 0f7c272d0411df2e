/*
 * Passes requests to the capture thread through fields guarded by `lock`, each change followed by
 * Wake(). Preview requests are numbered: RunPreview raises `requested` and sleeps on `changed`
 * until the loop has set `answered` to that number. A still is only queued; its frames or its
 * failure reach the callback later.
 */
#include "CaptureRequests.h"

#include <algorithm>
#include <cerrno>

#include "V4l2Errors.h"
#include "platform/Trace.h"

namespace {

constexpr auto kAnswerLimit = std::chrono::seconds(15);

}  // namespace

double CaptureRequests::Now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

HRESULT CaptureRequests::RunPreview(const V4l2Format& format, SampleCallback callback)
{
    if (vanished)
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (!captureThread.joinable())
        return E_UNEXPECTED;
    // The callback is in place before the request is made, so the stream's first frame already
    // finds it.
    if (const HRESULT hr = preview.Start(std::move(callback)); FAILED(hr))
        return hr;
    std::unique_lock<std::mutex> guard(lock);
    previewWanted = true;
    previewFormat = format;
    const unsigned generation = ++requested;
    Wake();
    const bool done = changed.wait_for(guard, kAnswerLimit, [&] { return answered == generation || vanished || quit; });
    // The order matters: a vanished device or a shutdown also ends the wait, and `answer` then
    // need not belong to this request.
    const int result = !done ? -ETIMEDOUT : vanished ? -ENODEV : quit ? -ECANCELED : answer;
    guard.unlock();
    if (result < 0) {
        preview.Stop();
        return HresultFromErrno(-result);
    }
    return S_OK;
}

HRESULT CaptureRequests::StopPreview()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Already false when the device refused the preview or it ended by itself; then there is
        // nothing to ask of the loop.
        if (previewWanted) {
            previewWanted = false;
            ++requested;
            Wake();
        }
    }
    return preview.Stop();
}

HRESULT CaptureRequests::RunStill(SampleCallback callback)
{
    if (vanished)
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    return still.Start(std::move(callback));
}

HRESULT CaptureRequests::StopStill()
{
    return still.Stop();
}

HRESULT CaptureRequests::TriggerStill(const V4l2Format& format, int frames, int skip)
{
    if (vanished)
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (!still.Running())
        return VFW_E_NOT_RUNNING;
    std::lock_guard<std::mutex> guard(lock);
    if (vanished)  // gone since the check above: the capture thread would never take it
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (stillPending)
        return VFW_E_WRONG_STATE;
    stillPending = true;
    // Out-of-range counts are raised: 0 frames become 1, a skip of -2 becomes 0.
    stillRequest = {format, std::max(1, frames), std::max(0, skip)};
    Wake();
    return S_OK;
}

void CaptureRequests::MarkVanished()
{
    // Held while setting the flag, so RunPreview cannot miss the notification between testing
    // `vanished` and going to sleep.
    std::lock_guard<std::mutex> guard(lock);
    vanished = true;
    changed.notify_all();
    Wake();
}

void CaptureRequests::StopThread()
{
    if (preview.Stop() == S_FALSE || still.Stop() == S_FALSE)
        Trace("Capture: shut down from a pin's own callback\n");
    {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
        changed.notify_all();
        Wake();
    }
    // Joined after the lock is released, because the loop needs it to see `quit`.
    if (captureThread.joinable())
        captureThread.join();
}
