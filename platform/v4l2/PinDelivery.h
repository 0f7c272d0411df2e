// One running pin's streaming thread: it runs the pin's callback on the samples a device's capture
// thread offers it, in order, one at a time.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/CaptureSource.h"
#include "platform/PinThread.h"

// One running pin's streaming thread.
class PinDelivery {
public:
    explicit PinDelivery(bool dropWhenBusy) : dropWhenBusy(dropWhenBusy) { }
    ~PinDelivery();
    PinDelivery(const PinDelivery&) = delete;
    PinDelivery& operator=(const PinDelivery&) = delete;

    HRESULT Start(SampleCallback callback);  // VFW_E_WRONG_STATE when running
    HRESULT Stop();  // S_FALSE from the pin's own callback
    bool Running();
    // A frame for the callback (capture thread). Dropped when not running, or, on a pin that
    // drops, when the callback is still busy (never an empty one, which tells of an end).
    void Offer(std::vector<BYTE> frame, double sampleTime);

private:
    struct Sample {
        std::vector<BYTE> Bytes;
        double Time;
    };
    void Deliver(SampleCallback callback);

    const bool dropWhenBusy;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Sample> queue;  // lock
    bool running = false;  // lock
    bool stopping = false;  // lock
    bool busy = false;  // lock
    CPinThread thread;  // started and joined under the rules of Start and Stop
};
