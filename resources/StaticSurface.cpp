#include "resources/StaticSurface.h"

#include <QPainter>

#include <algorithm>

StaticSurface::StaticSurface(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

void StaticSurface::SetIdlePicture(const QImage& picture)
{
    Idle = picture;
    ResetCanvas();
}

QRect StaticSurface::ClientRect() const
{
    return QRect(QPoint(0, 0), contentsRect().size());
}

QImage& StaticSurface::Canvas()
{
    if (Surface.size() != contentsRect().size())
        RebuildSurface();
    return Surface;
}

void StaticSurface::ResetCanvas()
{
    if (!Notice.isEmpty()) {
        Notice.clear();
        update();
    }
    RebuildSurface();
}

void StaticSurface::RebuildSurface()
{
    const QSize size = contentsRect().size().expandedTo(QSize(1, 1));
    Surface = QImage(size, QImage::Format_ARGB32_Premultiplied);
    Surface.fill(Qt::transparent);
    if (!Idle.isNull()) {
        // Centred and clipped, as a centred-image static shows a picture larger than itself.
        QPainter painter(&Surface);
        // Larger than its picture (a grown window), the control continues the picture's edge.
        if (Idle.width() < size.width() || Idle.height() < size.height())
            Surface.fill(Idle.pixelColor(0, 0));
        painter.drawImage((size.width() - Idle.width()) / 2, (size.height() - Idle.height()) / 2, Idle);
    }
    update();
}

void StaticSurface::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A control laid out while hidden hears of its size only when it is shown, after its owner
    // may already have drawn into it at that size: what was drawn then stays.
    if (Surface.size() != contentsRect().size().expandedTo(QSize(1, 1)))
        RebuildSurface();
}

void StaticSurface::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.drawImage(contentsRect().topLeft(), Surface);
        // The notice is painted over the canvas, not into it: a notice shown before the control
        // has its size (at start-up, before the window is shown) or before it grows must not be
        // lost with the canvas that is made anew at the new size.
        if (!Notice.isEmpty()) {
            const QRect area = contentsRect();
            painter.fillRect(area, NoticeShade);
            QFont font = painter.font();
            font.setPixelSize(std::max(12, area.height() / 17));
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(area.adjusted(14, 14, -14, -14), Qt::AlignCenter | Qt::TextWordWrap, Notice);
        }
    }
    QFrame::paintEvent(event);
}

void StaticSurface::ShowNotice(const QColor& shade, const QString& text)
{
    NoticeShade = shade;
    Notice = text;
    update();
}
