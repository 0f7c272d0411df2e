/*
 * Checks how calls made on worker threads reach the UI thread, and what they return when that
 * thread does not serve them. A service built on the stack takes over the free SendMessage or
 * MessageBox function. In the cross-thread tests std::async makes the call, while the test body,
 * which is the UI thread, either pumps events so the call is served or releases it. Blocking on
 * the future without doing one of these would leave the caller waiting for the very thread that
 * waits for it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "app/QtMessageBox.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"

namespace {

// Runs the event loop until pred holds (woken by each posted event, not by a clock tick).
bool ProcessUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tried before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

TEST(QtMessageService, HandsOverToTheUiThreadAndReturnsTheResult)
{
    CQtMessageService service;
    // Constructing the service installs it as the current one, which is how the free SendMessage
    // below finds it.
    EXPECT_EQ(GetMessageService(), &service);
    QThread* handlerThread = nullptr;
    // The handler adds up its arguments, so 0x403 + 1 + 2 = 0x406 shows that all three arrived and
    // that the result came back.
    HWND target = service.RegisterTarget([&](UINT message, WPARAM w, LPARAM l) {
        handlerThread = QThread::currentThread();
        return static_cast<LRESULT>(message + w + l);
    });
    std::future<LRESULT> sent = std::async(std::launch::async, [&] { return SendMessage(target, 0x403, 1, 2); });
    ASSERT_TRUE(ProcessUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(sent.get(), 0x406);
    EXPECT_EQ(handlerThread, QThread::currentThread());

    // From the UI thread itself the handler runs directly.
    handlerThread = nullptr;
    EXPECT_EQ(service.SendMessage(target, 0x402, 0, 0), 0x402);
    EXPECT_EQ(handlerThread, QThread::currentThread());
    // The handler would have returned 0x402, so 0 here and after UnregisterTarget shows that it
    // was not run.
    EXPECT_EQ(service.SendMessage(nullptr, 0x402, 0, 0), 0);
    service.UnregisterTarget(target);
    EXPECT_EQ(service.SendMessage(target, 0x402, 0, 0), 0);
}

TEST(QtMessageService, ReleaseWakesAWaitingSenderAndDropsItsMessage)
{
    CQtMessageService service;
    std::atomic<int> handled{0};
    HWND target = service.RegisterTarget([&](UINT, WPARAM, LPARAM) {
        ++handled;
        return LRESULT(7);
    });
    std::future<LRESULT> sent = std::async(std::launch::async, [&] { return service.SendMessage(target, 0x403, 0, 0); });
    // The sender is queued; the UI thread does not serve it but releases it.
    while (service.WaitingSenders() == 0)
        std::this_thread::yield();
    // The loop above makes sure this wakes a sender that is already waiting; one that arrives
    // after the release is checked further down.
    service.ReleaseSenders(target);
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
    // Gives a delivery still in the event queue its chance to run, so a count of 0 means dropped
    // and not merely late.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled.load(), 0);
    // Sticky until resumed.
    EXPECT_EQ(std::async(std::launch::async, [&] { return service.SendMessage(target, 0x403, 0, 0); }).get(), 0);
    service.ResumeSenders(target);
    EXPECT_EQ(service.SendMessage(target, 0x403, 0, 0), 7);
}

TEST(QtMessageService, ClosingTheWindowReleasesAStreamingThread)
{
    ResetScanModeState();
    CQtMessageService service;
    CVistrelDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_NE(MainDialogWindow.load(), nullptr);
    std::future<LRESULT> sent =
        std::async(std::launch::async, [&] { return SendMessage(MainDialogWindow.load(), WM_LIVE_FRAME_READY, 0, 0); });
    while (service.WaitingSenders() == 0)
        std::this_thread::yield();
    // The test pumps no events once the sender is queued, so it is the close that has to let it
    // go.
    dlg.close();
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(QtMessageBox, CaptionIconAndAnswer)
{
    CQtMessageBoxService service;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    // Answer the box as soon as it is up.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        icon = box->icon();
        text = box->text();
        box->button(QMessageBox::No)->click();
    });
    // This call blocks in the box's own event loop, where the timer fires; the answer therefore
    // has to be scheduled beforehand.
    EXPECT_EQ(MessageBox("one\r\ntwo", MB_YESNO | MB_ICONINFORMATION), IDNO);
    EXPECT_EQ(title, "Vistrel Tool");  // the program's name, not the executable's
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(text, "one\ntwo");
}

TEST(QtMessageBox, CallFromAnotherThreadGetsTheCautiousAnswerOnRelease)
{
    CQtMessageBoxService service;
    // Nothing waits for the question to be queued, so Release may come before or after it; both
    // orders must give IDNO.
    std::future<int> asked = std::async(std::launch::async, [] { return MessageBox("Continue?", MB_YESNO); });
    // The UI thread is busy elsewhere; the program quits.
    service.Release();
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(asked.get(), IDNO);
    // The abandoned question is never shown.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
