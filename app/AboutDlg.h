// CAboutDlg: the About box (template 100): the program icon, a version line and OK. Run modally
// from the main window's window menu. User-interface thread.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
