// The streaming thread of a running output pin, and the rule every pin keeps for it (the
// simulated scanner's pins, the V4L2 and USB backends' delivery, the tests' pins).
//
// A stream may end from its own callback: the callback stops the pin, or releases the last
// reference to its filter. A thread cannot join itself, so then Join answers S_FALSE and the
// thread ends as soon as the callback returns; the next Start joins it first, and a helper
// destroyed on that very thread (the last reference went away inside the callback) detaches it.
//
// The pin's own lock guards its state: Start and Join are called with it held (`guard`) and let
// go of it only while they wait for the old thread to end, so the thread can take it to finish.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "platform/WinTypes.h"

class CPinThread {
public:
    CPinThread() = default;
    // Joins the thread, or detaches it when destroyed on the thread itself.
    ~CPinThread()
    {
        if (!thread.joinable())
            return;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    CPinThread(const CPinThread&) = delete;
    CPinThread& operator=(const CPinThread&) = delete;

    // Runs `body` on a new thread, once a thread that ended itself from its own callback has
    // been joined. The pin is not running (its caller checked under `guard`).
    void Start(std::unique_lock<std::mutex>& guard, std::function<void()> body)
    {
        if (thread.joinable()) {
            guard.unlock();
            thread.join();
            guard.lock();
        }
        thread = std::thread(std::move(body));
    }

    // Waits for the thread to end (the pin has told it to stop): S_OK, also when none runs;
    // S_FALSE when called on the thread itself, which then ends after its callback returns.
    // `guard` is let go of while waiting and stays unlocked afterwards.
    HRESULT Join(std::unique_lock<std::mutex>& guard)
    {
        if (!thread.joinable())
            return S_OK;
        if (thread.get_id() == std::this_thread::get_id())
            return S_FALSE;
        guard.unlock();
        thread.join();
        return S_OK;
    }

private:
    std::thread thread;
};
