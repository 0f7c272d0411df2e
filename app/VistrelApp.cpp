#include "app/VistrelApp.h"

#include <QStyleFactory>

#include "resources/StringTable.h"

CVistrelApp::CVistrelApp(int& argc, char** argv) : Application(argc, argv) {}

CVistrelApp::~CVistrelApp() = default;

BOOL CVistrelApp::InitInstance()
{
    // One style for every control class, the same on every desktop.
    if (QStyle* style = QStyleFactory::create("Fusion"))
        QApplication::setStyle(style);
    // The program's key for the framework's own settings. The program's name (string resource
    // 109) captions the message boxes and the toolkit's own dialogs; the desktop entry gives the
    // window its icon and name in the task bar.
    QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QCoreApplication::setApplicationName(QString::fromStdString(LoadStringResource(IDS_APP_TITLE)));
    QGuiApplication::setDesktopFileName("vistrel");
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
