// The message-box service on Qt: modal message boxes captioned with the program's name
// ("Vistrel Tool", string resource 109). A call from another thread is carried over to the
// user-interface thread and waits for the answer; once the program quits (or Release is
// called) such a waiting call returns the cautious answer instead of hanging.
// Created and destroyed on the user-interface thread; MessageBox may be called from any thread.
#pragma once

#include <QObject>
#include <atomic>

#include "platform/MessageBox.h"

class CQtMessageBoxService : public QObject, public IMessageBoxService {
    Q_OBJECT
public:
    CQtMessageBoxService();
    ~CQtMessageBoxService() override;

    int MessageBox(const std::string& text, UINT flags) override;
    // Wakes every waiting caller from another thread with the cautious answer; later calls
    // from other threads get it at once.
    void Release();

    // The service of this type that is installed now, or null.
    static CQtMessageBoxService* Installed();

private:
    int ShowOnThisThread(const std::string& text, UINT flags);

    std::atomic<bool> Released{false};
    IMessageBoxService* Previous = nullptr;
};
