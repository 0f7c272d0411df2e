/*
 * Carries a message from a sending thread to the thread that registered its target, and the result
 * back. SendMessage queues a shared record and sleeps; the owner takes it off the queue in
 * RunQueued, runs the handler unlocked, stores the result and wakes the sleepers. A release
 * completes records still queued with 0 instead. One condition variable serves senders and owners
 * alike, so changes are announced with notify_all and each waiter tests its own condition.
 */
#include "MessageService.h"

#include <chrono>

namespace {
std::atomic<IMessageService*> InstalledService{nullptr};
}

std::atomic<HWND> MainDialogWindow{nullptr};

IMessageService* SetMessageService(IMessageService* service)
{
    return InstalledService.exchange(service);
}

IMessageService* GetMessageService()
{
    return InstalledService.load();
}

LRESULT SendMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
{
    IMessageService* service = InstalledService.load();
    if (service == nullptr)
        return 0;
    return service->SendMessage(target, message, wParam, lParam);
}

CThreadMessageService::~CThreadMessageService() = default;

HWND CThreadMessageService::RegisterTarget(MessageHandler handler)
{
    std::lock_guard guard(Lock);
    HWND handle = reinterpret_cast<HWND>(NextHandle);
    // The counter only moves forward (0x1000, 0x1010, ...), so the handle of an erased target does
    // not come to name a later one.
    NextHandle += 0x10;
    Targets[handle] = Target{std::move(handler), std::this_thread::get_id(), false};
    return handle;
}

void CThreadMessageService::ReleaseLocked(HWND target)
{
    auto it = Targets.find(target);
    if (it != Targets.end())
        it->second.Released = true;
    // Only messages still queued are released; one whose handler is running is finished by it,
    // so a sender never goes on while the dialog still works with what it handed over.
    for (auto q = Queue.begin(); q != Queue.end();) {
        if ((*q)->Target == target) {
            (*q)->Result = 0;
            (*q)->Done = true;
            q = Queue.erase(q);
        } else {
            ++q;
        }
    }
    Changed.notify_all();
}

void CThreadMessageService::UnregisterTarget(HWND target)
{
    std::lock_guard guard(Lock);
    // Without this, records queued for the erased target would match no owner in RunQueued and
    // their senders would sleep on.
    ReleaseLocked(target);
    Targets.erase(target);
}

void CThreadMessageService::ReleaseSenders(HWND target)
{
    std::lock_guard guard(Lock);
    ReleaseLocked(target);
}

void CThreadMessageService::ResumeSenders(HWND target)
{
    std::lock_guard guard(Lock);
    auto it = Targets.find(target);
    if (it != Targets.end())
        it->second.Released = false;
}

LRESULT CThreadMessageService::SendMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::unique_lock lock(Lock);
    auto it = Targets.find(target);
    if (target == nullptr || it == Targets.end() || it->second.Released)
        return 0;
    if (it->second.Owner == std::this_thread::get_id()) {
        // Copied because the target may be unregistered once the lock is gone. The handler must
        // run unlocked, since it may call this service again and the mutex is not recursive.
        MessageHandler handler = it->second.Handler;
        lock.unlock();
        return handler ? handler(message, wParam, lParam) : 0;
    }
    // Shared ownership keeps the record alive for the sender and for RunQueued after it has left
    // the queue.
    auto pending = std::make_shared<Pending>(Pending{target, message, wParam, lParam});
    Queue.push_back(pending);
    Changed.notify_all();
    Changed.wait(lock, [&] { return pending->Done; });
    return pending->Result;
}

int CThreadMessageService::RunQueued(std::unique_lock<std::mutex>& lock)
{
    int ran = 0;
    const auto self = std::this_thread::get_id();
    // Each round searches from the front again, because the queue may change while a handler runs.
    // Messages that arrive meanwhile are therefore run, and counted, too.
    for (;;) {
        std::shared_ptr<Pending> next;
        MessageHandler handler;
        for (auto q = Queue.begin(); q != Queue.end(); ++q) {
            auto it = Targets.find((*q)->Target);
            if (it != Targets.end() && it->second.Owner == self) {
                next = *q;
                handler = it->second.Handler;
                // Once off the queue the record is out of ReleaseLocked's reach, so only the lines
                // below complete it.
                Queue.erase(q);
                break;
            }
        }
        if (!next)
            return ran;
        lock.unlock();
        LRESULT result = handler ? handler(next->Message, next->WParam, next->LParam) : 0;
        lock.lock();
        next->Result = result;
        next->Done = true;
        Changed.notify_all();
        ++ran;
    }
}

int CThreadMessageService::DispatchMessages()
{
    std::unique_lock lock(Lock);
    return RunQueued(lock);
}

int CThreadMessageService::WaitAndDispatch(int timeoutMs)
{
    std::unique_lock lock(Lock);
    const auto self = std::this_thread::get_id();
    auto forMe = [&] {
        for (const auto& p : Queue) {
            auto it = Targets.find(p->Target);
            if (it != Targets.end() && it->second.Owner == self)
                return true;
        }
        return false;
    };
    // On success the lock is held again, so the message that forMe found is still queued for
    // RunQueued.
    if (!Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), forMe))
        return 0;
    return RunQueued(lock);
}

int CThreadMessageService::WaitingSenders()
{
    std::lock_guard guard(Lock);
    return static_cast<int>(Queue.size());
}
