/*
 * Fills the dialog from its template and lets a click on OK, when present, accept it.
 */
#include "app/AboutDlg.h"

#include <QAbstractButton>

#include "platform/MessageBox.h"
#include "resources/DialogBuilder.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    BuildDialog(this, IDD_ABOUTBOX);
    if (auto* ok = GetDlgItemAs<QAbstractButton>(this, IDOK))
        connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
}
