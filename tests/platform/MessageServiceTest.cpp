/*
 * Checks how a worker thread hands a message to the thread that owns the target and waits for its
 * answer. A send from another thread queues the message and blocks; the owner runs the handler
 * when it dispatches, and the result travels back to the sender. Releasing or unregistering a
 * target frees the senders still waiting, with 0 as their answer. The last tests cover the
 * installed service behind the global SendMessage and the recorder that answers message boxes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/MessageBox.h"
#include "platform/MessageService.h"

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until a sender is blocked in the service.
bool WaitForSender(CThreadMessageService& service)
{
    // Up to 2000 sleeps of 1 ms, so the caller gets false after two seconds or a little more if no
    // sender arrives.
    for (int i = 0; i < 2000; ++i) {
        if (service.WaitingSenders() > 0)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(MessageService, SendFromAnotherThreadBlocksUntilTheOwnerHandlesIt)
{
    CThreadMessageService service;
    std::thread::id handledOn;
    HWND target = service.RegisterTarget([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        handledOn = std::this_thread::get_id();
        return msg == WM_STILL_IMAGE_READY && w == 0 && l == 0 ? 42 : -1;
    });
    // launch::async forces a real thread; a deferred call would run inside sent.get(), on the
    // owner's own thread, and never block.
    auto sent = std::async(std::launch::async, [&] { return service.SendMessage(target, WM_STILL_IMAGE_READY, 0, 0); });
    ASSERT_TRUE(WaitForSender(service));
    EXPECT_EQ(sent.wait_for(20ms), std::future_status::timeout);  // still waiting for the handler
    EXPECT_EQ(service.WaitAndDispatch(5000), 1);
    EXPECT_EQ(sent.get(), 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST(MessageService, SendFromTheOwningThreadRunsTheHandlerDirectly)
{
    CThreadMessageService service;
    HWND target = service.RegisterTarget([](UINT, WPARAM, LPARAM) -> LRESULT { return 7; });
    // Waiting in the queue would hang here, because the thread that must dispatch is the one that
    // sends.
    EXPECT_EQ(service.SendMessage(target, WM_LIVE_FRAME_READY, 0, 0), 7);
    EXPECT_EQ(service.DispatchMessages(), 0);
}

TEST(MessageService, ReleaseWakesAWaitingSenderAndRefusesLaterOnes)
{
    CThreadMessageService service;
    std::atomic<int> handled{0};
    HWND target = service.RegisterTarget([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
    auto sent = std::async(std::launch::async, [&] { return service.SendMessage(target, WM_STILL_IMAGE_READY, 0, 0); });
    ASSERT_TRUE(WaitForSender(service));

    service.ReleaseSenders(target);  // e.g. from the closing window, never dispatching
    ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
    // Sticky: a streaming thread that sends after the release does not block either.
    auto late = std::async(std::launch::async, [&] { return service.SendMessage(target, WM_STILL_IMAGE_READY, 0, 0); });
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(late.get(), 0);
    EXPECT_EQ(service.DispatchMessages(), 0);  // released messages are never delivered
    EXPECT_EQ(handled, 0);

    service.ResumeSenders(target);
    // The send runs directly on this thread, and its answer of 1 is the first increment of
    // handled: neither released message ever ran the handler.
    EXPECT_EQ(service.SendMessage(target, WM_STILL_IMAGE_READY, 0, 0), 1);
}

TEST(MessageService, UnregisteredNullAndMissingTargetsReturnAtOnce)
{
    CThreadMessageService service;
    HWND target = service.RegisterTarget([](UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
    auto sent = std::async(std::launch::async, [&] { return service.SendMessage(target, WM_STILL_IMAGE_READY, 0, 0); });
    ASSERT_TRUE(WaitForSender(service));
    // Unregistering must also free a sender that is already waiting, as nobody will dispatch for
    // the target again.
    service.UnregisterTarget(target);
    ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
    EXPECT_EQ(service.SendMessage(target, WM_STILL_IMAGE_READY, 0, 0), 0);
    EXPECT_EQ(service.SendMessage(nullptr, WM_STILL_IMAGE_READY, 0, 0), 0);
}

TEST(MessageService, AReleaseDoesNotCutShortAHandlerAlreadyRunning)
{
    CThreadMessageService service;
    // These fix the order: the handler starts, the releaser calls ReleaseSenders, and only then
    // may the handler finish. A promise can be set once, so the handler must run just once.
    std::promise<void> entered, proceed;
    HWND target = service.RegisterTarget([&](UINT, WPARAM, LPARAM) -> LRESULT {
        entered.set_value();
        proceed.get_future().wait();
        return 5;
    });
    auto sent = std::async(std::launch::async, [&] { return service.SendMessage(target, WM_STILL_IMAGE_READY, 0, 0); });
    ASSERT_TRUE(WaitForSender(service));
    // Has to be started before DispatchMessages, which stays inside the handler until this thread
    // sets proceed.
    std::thread releaser([&] {
        entered.get_future().wait();
        service.ReleaseSenders(target);
        EXPECT_NE(sent.wait_for(30ms), std::future_status::ready);  // the handler still runs
        proceed.set_value();
    });
    EXPECT_EQ(service.DispatchMessages(), 1);  // this thread owns the target
    releaser.join();
    EXPECT_EQ(sent.get(), 5);
}

TEST(MessageService, TheInstalledServiceCarriesTheGlobalSend)
{
    EXPECT_EQ(SendMessage(nullptr, WM_STILL_IMAGE_READY, 0, 0), 0);  // none installed
    CThreadMessageService service;
    // The earlier service is kept and put back, as the global pointer must not outlive the local
    // service.
    IMessageService* previous = SetMessageService(&service);
    HWND target = service.RegisterTarget([](UINT msg, WPARAM, LPARAM) -> LRESULT { return msg; });
    EXPECT_EQ(SendMessage(target, WM_LIVE_FRAME_READY, 0, 0), 0x403);
    SetMessageService(previous);
}

TEST(MessageBox, RecorderRecordsAndAnswersFromAnyThread)
{
    {
        // The recorder takes over message boxes for its lifetime, which is why it sits in a block
        // of its own.
        CMessageBoxRecorder recorder;
        recorder.QueueAnswers({IDNO});
        EXPECT_EQ(MessageBox("Question?", MB_YESNO | MB_ICONQUESTION), IDNO);
        EXPECT_EQ(MessageBox("Again?", MB_YESNO), IDYES);  // the default answer
        std::thread([] { EXPECT_EQ(MessageBox("Failed!", MB_ICONERROR), IDOK); }).join();
        auto entries = recorder.Entries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[2].Text, "Failed!");
        EXPECT_EQ(entries[2].Flags & MB_ICONMASK, MB_ICONERROR);
    }
    // Uninstalled again: with nobody to ask, a question is answered No.
    EXPECT_EQ(MessageBox("Delete?", MB_YESNO), IDNO);
}

}  // namespace
