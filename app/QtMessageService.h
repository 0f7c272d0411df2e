// The message service on Qt: a streaming thread's SendMessage to the main dialog runs the
// dialog's handler on the user-interface thread (through its event loop) and waits for its
// result. Keeps the contract of IMessageService: sends from the user-interface thread call the
// handler directly; a released or unknown target answers 0 at once; a waiting sender is woken
// by ReleaseSenders and never delivered later; a handler already running is waited for.
//
// Create it on the user-interface thread, whose targets it serves; destroy it there after the
// streaming threads have stopped. SendMessage and ReleaseSenders may be called from any thread.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MessageService.h"

class CQtMessageService : public QObject, public IMessageService {
    Q_OBJECT
public:
    CQtMessageService();
    ~CQtMessageService() override;

    HWND RegisterTarget(MessageHandler handler) override;
    void UnregisterTarget(HWND target) override;
    LRESULT SendMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam) override;
    void ReleaseSenders(HWND target) override;
    void ResumeSenders(HWND target) override;

    // Senders waiting for their handler to start (tests).
    int WaitingSenders();

private:
    struct Target {
        MessageHandler Handler;
        bool Released = false;
    };
    struct Pending {
        HWND Target;
        UINT Message;
        WPARAM WParam;
        LPARAM LParam;
        LRESULT Result = 0;
        bool Started = false;
        bool Done = false;
    };

    void Run(const std::shared_ptr<Pending>& pending);
    void ReleaseLocked(HWND target);

    std::mutex Lock;
    std::condition_variable Finished;                 // a handler finished, or a release
    std::map<HWND, Target> Targets;                   // guarded by Lock
    std::vector<std::shared_ptr<Pending>> Waiting;    // guarded by Lock: queued, not started
    std::uintptr_t NextHandle = 0x2000;               // guarded by Lock
    IMessageService* Previous = nullptr;
};
