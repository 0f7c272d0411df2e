// The main window's status bar: one text part along the bottom edge, with a progress bar in its
// right eighth that only a save run shows. The object exists for the dialog's whole life; its
// window is created at start-up and destroyed when the dialog closes, before the dialog ends.
// User-interface thread.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QProgressBar>
#include <QRect>
#include <QString>

#include "platform/WinTypes.h"

// Styles of Create: child, visible, bottom-aligned.
constexpr DWORD SBARS_CHILD_VISIBLE_BOTTOM = 0x50000003;

class CStatusBarWindow;

class CStatusBarCtrlwithProgressBar {
public:
    CStatusBarCtrlwithProgressBar() = default;
    virtual ~CStatusBarCtrlwithProgressBar();
    CStatusBarCtrlwithProgressBar(const CStatusBarCtrlwithProgressBar&) = delete;
    CStatusBarCtrlwithProgressBar& operator=(const CStatusBarCtrlwithProgressBar&) = delete;

    // Creates the bar along the bottom of parent (the rectangle is ignored: a bottom-aligned
    // bar places itself), then its hidden progress bar. Nonzero on success.
    virtual BOOL Create(DWORD style, const QRect& rect, QWidget* parent, UINT id);
    // Destroys the progress bar's window if there is one, then the bar's own.
    virtual BOOL DestroyWindow();

    // The bar's window, or null before Create and after DestroyWindow.
    QWidget* GetSafeHwnd() const;
    QProgressBar* GetProgressCtrl() const { return Progress; }

    // Text of part 0.
    void SetText(const QString& text, int part = 0, int type = 0);
    QString GetText(int part = 0) const;
    void SetRange(int lower, int upper);
    void SetPos(int position);
    void ShowProgress(bool show);
    // A moving bar for work of unknown length (a snapshot); off again restores the range.
    void ShowBusy(bool busy);

    // Where the progress bar goes inside a bar of this client size.
    static QRect ProgressRect(const QSize& client);

private:
    QPointer<CStatusBarWindow> Bar;
    QPointer<QProgressBar> Progress;
    bool Busy = false;
    int RangeBeforeBusy[2] = {0, 0};
};
