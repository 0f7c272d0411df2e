// CVistrelApp: the application object. Sets up the toolkit and the two services the program's
// threads talk to the window through (message boxes, frame hand-over), runs the main dialog
// modally and tears down after it. Lives on the user-interface thread for the whole run.
#pragma once

#include <QApplication>
#include <memory>

#include "app/DeviceOpening.h"
#include "app/QtMessageBox.h"
#include "app/QtMessageService.h"
#include "app/VistrelDlg.h"

class CVistrelApp {
public:
    CVistrelApp(int& argc, char** argv);
    ~CVistrelApp();

    // Initialisation, then the main dialog, run modally and destroyed after it returns.
    // FALSE: the program ends when the dialog has ended.
    BOOL InitInstance();
    int ExitInstance();

    // InitInstance then ExitInstance; the process's exit code.
    int Run();

    // The scan session the dialog opens at start-up; without one, Opener (if any) is used.
    std::shared_ptr<CScanSession> Session;
    CVistrelDlg::DeviceOpener Opener;

    QApplication Application;
    // The modal dialog while it runs (null before and after).
    CVistrelDlg* MainWindow = nullptr;

private:
    std::unique_ptr<CQtMessageService> Messages;
    std::unique_ptr<CQtMessageBoxService> MessageBoxes;
};
