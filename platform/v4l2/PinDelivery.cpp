/*
 * Samples pass from the capture thread to the pin's callback through one locked queue: Offer
 * appends and wakes, and Deliver takes the front sample and calls back. Stop only raises a flag
 * and joins. Deliver itself clears running on its way out, so Start is refused until the old run
 * has really ended.
 */
#include "PinDelivery.h"

PinDelivery::~PinDelivery()
{
    Stop();  // on the pin's own thread (the last reference went away in its callback) it is let go
}

HRESULT PinDelivery::Start(SampleCallback callback)
{
    if (!callback)
        return E_POINTER;
    std::unique_lock<std::mutex> guard(lock);
    if (running)
        return VFW_E_WRONG_STATE;
    running = true;
    stopping = false;
    busy = false;
    queue.clear();
    thread.Start(guard, [this, cb = std::move(callback)]() { Deliver(cb); });
    return S_OK;
}

HRESULT PinDelivery::Stop()
{
    std::unique_lock<std::mutex> guard(lock);
    stopping = true;
    wake.notify_all();
    return thread.Join(guard);
}

bool PinDelivery::Running()
{
    std::lock_guard<std::mutex> guard(lock);
    return running && !stopping;
}

void PinDelivery::Offer(std::vector<BYTE> frame, double sampleTime)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!running || stopping)
        return;
    // An empty sample (the stream has ended by itself) is never dropped.
    if (dropWhenBusy && !frame.empty() && (busy || !queue.empty()))
        return;
    queue.push_back({std::move(frame), sampleTime});
    wake.notify_all();
}

void PinDelivery::Deliver(SampleCallback callback)
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [&] { return stopping || !queue.empty(); });
        if (stopping)
            break;
        Sample sample = std::move(queue.front());
        queue.pop_front();
        busy = true;
        // Unlocked, so that the callback may call Stop and the capture thread may go on offering.
        // The sample is no longer in the queue now; busy stands for it in Offer's test.
        guard.unlock();
        callback(sample.Time, sample.Bytes.data(), static_cast<LONG>(sample.Bytes.size()));
        guard.lock();
        busy = false;
    }
    // Samples still queued when the stop came are discarded, not delivered.
    queue.clear();
    running = false;
}
