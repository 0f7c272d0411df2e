/*
 * Carries messages to handlers that run on the thread this object lives on, while the sender waits
 * for the result. A sender on another thread puts a Pending into Waiting, queues Run and sleeps on
 * Finished; Run calls the handler, stores the result and wakes it, which needs a running event
 * loop. Releasing a target answers its untaken messages with 0. Lock guards Targets, Waiting and
 * the state of each Pending.
 */
#include "app/QtMessageService.h"

#include <QThread>
#include <algorithm>

CQtMessageService::CQtMessageService()
{
    Previous = SetMessageService(this);
}

CQtMessageService::~CQtMessageService()
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (auto& [handle, target] : Targets)
            ReleaseLocked(handle);
        Targets.clear();
    }
    Finished.notify_all();
    SetMessageService(Previous);
}

HWND CQtMessageService::RegisterTarget(MessageHandler handler)
{
    std::lock_guard<std::mutex> guard(Lock);
    HWND handle = reinterpret_cast<HWND>(NextHandle);
    NextHandle += 0x10;
    Targets[handle] = Target{std::move(handler), false};
    return handle;
}

void CQtMessageService::UnregisterTarget(HWND target)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        ReleaseLocked(target);
        Targets.erase(target);
    }
    Finished.notify_all();
}

// The caller holds Lock and must notify Finished after letting it go, or the answered senders
// sleep on. A message already started is left alone: its sender waits for the handler's result.
void CQtMessageService::ReleaseLocked(HWND target)
{
    auto it = Targets.find(target);
    if (it != Targets.end())
        it->second.Released = true;
    // Messages not yet taken up are answered 0 and never delivered.
    for (auto& pending : Waiting)
        if (pending->Target == target && !pending->Started) {
            pending->Done = true;
            pending->Result = 0;
        }
    Waiting.erase(std::remove_if(Waiting.begin(), Waiting.end(), [](const auto& p) { return p->Done; }),
                  Waiting.end());
}

// The target stays registered but refuses messages, from this object's own thread too, until
// ResumeSenders.
void CQtMessageService::ReleaseSenders(HWND target)
{
    {
        std::lock_guard<std::mutex> guard(Lock);
        ReleaseLocked(target);
    }
    Finished.notify_all();
}

void CQtMessageService::ResumeSenders(HWND target)
{
    std::lock_guard<std::mutex> guard(Lock);
    auto it = Targets.find(target);
    if (it != Targets.end())
        it->second.Released = false;
}

int CQtMessageService::WaitingSenders()
{
    std::lock_guard<std::mutex> guard(Lock);
    return static_cast<int>(Waiting.size());
}

LRESULT CQtMessageService::SendMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::unique_lock<std::mutex> lock(Lock);
    auto it = Targets.find(target);
    if (target == nullptr || it == Targets.end() || it->second.Released)
        return 0;
    // Queueing here would deadlock, as this thread would wait for its own event loop. The handler
    // is copied and run unlocked, so it may send or unregister in turn.
    if (QThread::currentThread() == thread()) {
        MessageHandler handler = it->second.Handler;
        lock.unlock();
        return handler ? handler(message, wParam, lParam) : 0;
    }
    // Shared, because a released sender returns while the queued Run still holds the message.
    auto pending = std::make_shared<Pending>(Pending{target, message, wParam, lParam});
    Waiting.push_back(pending);
    lock.unlock();
    QMetaObject::invokeMethod(this, [this, pending] { Run(pending); }, Qt::QueuedConnection);
    lock.lock();
    Finished.wait(lock, [&] { return pending->Done; });
    return pending->Result;
}

void CQtMessageService::Run(const std::shared_ptr<Pending>& pending)
{
    MessageHandler handler;
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (pending->Done)
            return;  // released before it was taken up
        auto it = Targets.find(pending->Target);
        if (it == Targets.end() || it->second.Released) {
            pending->Done = true;
        } else {
            pending->Started = true;
            handler = it->second.Handler;
        }
        Waiting.erase(std::remove(Waiting.begin(), Waiting.end(), pending), Waiting.end());
    }
    // Called without Lock, since the handler may use this service itself; an empty handler yields
    // 0.
    LRESULT result = 0;
    if (handler)
        result = handler(pending->Message, pending->WParam, pending->LParam);
    {
        std::lock_guard<std::mutex> guard(Lock);
        pending->Result = result;
        pending->Done = true;
    }
    Finished.notify_all();
}
