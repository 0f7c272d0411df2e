// The main window's size: resizable and maximisable from the template's size up, the pictures
// growing with it, and the size kept for the next run. User-interface thread.
#include <QResizeEvent>
#include <QScreen>

#include "app/VistrelDlg.h"
#include "resources/StaticSurface.h"

void CVistrelDlg::EnableResizing()
{
    Layout.Record(this, {StatusBar.GetSafeHwnd()});
    setMinimumSize(Layout.TemplateSize());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    const WindowSizeMemory memory = ReadWindowSize();
    if (memory.Size.isValid()) {
        QSize size = memory.Size.expandedTo(minimumSize());
        if (QScreen* screen = this->screen())
            size = size.boundedTo(screen->availableSize()).expandedTo(minimumSize());
        resize(size);
    }
    if (memory.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void CVistrelDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (!Layout.Recorded())
        return;
    Layout.Apply(size());
    PlaceThumbnailSlots();
    ShowPictureCount();  // its caption is as wide as its text
    // The live view draws the next frame at its new size; the preview and strip are redrawn now.
    LiveViewRect = LiveView ? LiveView->ClientRect() : QRect();
    PreviewRect = Preview ? Preview->ClientRect() : QRect();
    RefreshImageStrip();
}

void CVistrelDlg::done(int result)
{
    if (Layout.Recorded()) {
        const bool maximized = isMaximized();
        const QSize normal = maximized && normalGeometry().isValid() ? normalGeometry().size() : size();
        WriteWindowSize({normal, maximized});
    }
    QDialog::done(result);
}
