// The message service: how a streaming thread hands a finished frame to the main dialog and
// waits until the dialog has dealt with it (the counterpart of SendMessage to a window).
//
// Contract every implementation keeps (the user-interface one in app/ and the thread-based one
// below, which the tests use):
//  - A target is registered by the thread that owns it (for the main dialog: the user-interface
//    thread); its handler always runs on that thread, one message at a time.
//  - SendMessage blocks the calling thread until the handler has returned, and returns the
//    handler's LRESULT. Sent from the owning thread itself, the handler is called directly.
//  - SendMessage never blocks for ever: it returns 0 at once, without running the handler, for
//    a null or unknown target and for a target whose senders have been released; a sender that
//    is already waiting when the release comes is woken and gets 0.
//  - ReleaseSenders(target) is sticky: after it, every send to the target returns 0 at once until
//    ResumeSenders(target). UnregisterTarget releases as well, for good. The main dialog releases
//    its senders when it starts closing, before the capture graph is stopped, so a streaming thread
//    can never be stuck in a hand-over while the user-interface thread waits for that thread.
//  - A message that was released is not delivered later. A message whose handler has already
//    started is not released: its sender waits for the handler, which is finite, so it never
//    goes on while the dialog still works with what it handed over.
//  - Every call is safe from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "WinTypes.h"

// A window handle: an opaque token naming a registered target.
struct HWND__;
using HWND = HWND__*;

// The hand-overs from the streaming threads (wParam and lParam 0).
constexpr UINT WM_STILL_IMAGE_READY = WM_USER + 2;
constexpr UINT WM_LIVE_FRAME_READY = WM_USER + 3;
// The preview ended by itself: the device stopped sending frames and could not be restarted.
constexpr UINT WM_PREVIEW_ENDED = WM_USER + 4;

// Runs on the target's owning thread.
using MessageHandler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

class IMessageService {
public:
    virtual ~IMessageService() = default;

    // Registers a target owned by the calling thread; never returns null.
    virtual HWND RegisterTarget(MessageHandler handler) = 0;
    // Releases the target's senders for good and forgets it; its handler is not called again
    // once this returns (unless it is running on the owning thread right now).
    virtual void UnregisterTarget(HWND target) = 0;
    virtual LRESULT SendMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void ReleaseSenders(HWND target) = 0;
    virtual void ResumeSenders(HWND target) = 0;
};

// The service the program's senders use. Install before the graph runs and keep it installed
// until the streaming threads have stopped. Returns the previous one.
IMessageService* SetMessageService(IMessageService* service);
IMessageService* GetMessageService();

// Sends through the installed service; 0 at once when none is installed.
LRESULT SendMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam);

// The main dialog's window, target of WM_STILL_IMAGE_READY and WM_LIVE_FRAME_READY. Written by
// the user-interface thread (set when the dialog is initialised, null when it closes); read by
// the streaming threads.
extern std::atomic<HWND> MainDialogWindow;

// A message service whose targets are served by whichever thread registered them, when that
// thread calls DispatchMessages or WaitAndDispatch (a message loop of its own). The tests use it
// both ways: with the test thread as owner and a streaming thread as sender, and with sender
// and owner the same thread (the handler then runs directly).
class CThreadMessageService : public IMessageService {
public:
    CThreadMessageService() = default;
    // No sender may still be inside SendMessage when the service is destroyed.
    ~CThreadMessageService() override;

    HWND RegisterTarget(MessageHandler handler) override;
    void UnregisterTarget(HWND target) override;
    LRESULT SendMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam) override;
    void ReleaseSenders(HWND target) override;
    void ResumeSenders(HWND target) override;

    // Runs the handlers of every message queued for targets owned by the calling thread;
    // returns how many ran.
    int DispatchMessages();
    // Waits up to timeoutMs for a message to a target of the calling thread and runs it (and any
    // others queued by then); returns how many ran, 0 on timeout.
    int WaitAndDispatch(int timeoutMs);
    // Number of messages queued and not yet taken up by their owner (senders blocked on them).
    int WaitingSenders();

private:
    struct Target {
        MessageHandler Handler;
        std::thread::id Owner;
        bool Released = false;
    };
    struct Pending {
        HWND Target;
        UINT Message;
        WPARAM WParam;
        LPARAM LParam;
        LRESULT Result = 0;
        bool Done = false;
    };

    int RunQueued(std::unique_lock<std::mutex>& lock);
    void ReleaseLocked(HWND target);

    std::mutex Lock;
    std::condition_variable Changed;          // a message was queued or finished, or a release
    std::map<HWND, Target> Targets;           // guarded by Lock
    std::deque<std::shared_ptr<Pending>> Queue;  // guarded by Lock
    std::uintptr_t NextHandle = 0x1000;       // guarded by Lock
};
