#include "app/VistrelApp.h"

#include <QStyleFactory>

CVistrelApp::CVistrelApp(int& argc, char** argv) : Application(argc, argv) {}

CVistrelApp::~CVistrelApp() = default;

BOOL CVistrelApp::InitInstance()
{
    // One style for every control class, the same on every desktop.
    if (QStyle* style = QStyleFactory::create("Fusion"))
        QApplication::setStyle(style);
    // The program's key for the framework's own settings; the message boxes are captioned with
    // the application name, which is the executable's base name.
    QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
    Messages = std::make_unique<CQtMessageService>();
    MessageBoxes = std::make_unique<CQtMessageBoxService>();

    auto* dialog = new CVistrelDlg;
    MainWindow = dialog;
    if (Session)
        dialog->SetDeviceSession(Session);
    else
        dialog->SetDeviceOpener(Opener);
    dialog->OnInitDialog();
    dialog->show();
    dialog->exec();
    MainWindow = nullptr;
    delete dialog;
    return FALSE;
}

int CVistrelApp::ExitInstance()
{
    Session.reset();
    MessageBoxes.reset();
    Messages.reset();
    return 0;
}

int CVistrelApp::Run()
{
    InitInstance();
    return ExitInstance();
}
