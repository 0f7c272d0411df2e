#include "app/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>

#include "resources/StringTable.h"

namespace {
// Written on the user-interface thread when a service is made or destroyed.
CQtMessageBoxService* InstalledService = nullptr;
}  // namespace

CQtMessageBoxService* CQtMessageBoxService::Installed()
{
    return InstalledService;
}

CQtMessageBoxService::CQtMessageBoxService()
{
    Previous = SetMessageBoxService(this);
    InstalledService = this;
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CQtMessageBoxService::Release);
}

CQtMessageBoxService::~CQtMessageBoxService()
{
    Release();
    SetMessageBoxService(Previous);
    if (InstalledService == this)
        InstalledService = nullptr;
}

void CQtMessageBoxService::Release()
{
    Released = true;
}

int CQtMessageBoxService::ShowOnThisThread(const std::string& text, UINT flags)
{
    QMessageBox box(QApplication::activeWindow());
    // Captioned with the program's name from the string table, whatever the executable is called.
    box.setWindowTitle(QString::fromStdString(LoadStringResource(IDS_APP_TITLE)));
    // The texts keep the line breaks they were written with.
    box.setText(QString::fromStdString(text).replace("\r\n", "\n"));
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // The safe answer is the default: Enter changes nothing (the pictures stay, the window
        // stays, nothing is discarded).
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Ok:
        return IDOK;
    default:
        // Closed without a button: Cancel where there is one, else the cautious answer.
        return CautiousAnswer(flags);
    }
}

int CQtMessageBoxService::MessageBox(const std::string& text, UINT flags)
{
    if (QThread::currentThread() == thread())
        return ShowOnThisThread(text, flags);
    if (Released)
        return CautiousAnswer(flags);
    // The caller may give up waiting (on release); a box it no longer waits for is not shown.
    struct Call {
        std::promise<int> Answer;
        std::atomic<bool> Abandoned{false};
    };
    auto call = std::make_shared<Call>();
    std::future<int> future = call->Answer.get_future();
    QMetaObject::invokeMethod(
        this,
        [this, text, flags, call] {
            call->Answer.set_value(call->Abandoned || Released ? CautiousAnswer(flags) : ShowOnThisThread(text, flags));
        },
        Qt::QueuedConnection);
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (Released) {
            call->Abandoned = true;
            return CautiousAnswer(flags);
        }
    return future.get();
}
