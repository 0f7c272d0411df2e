#include "app/PictureViewer.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

CPictureViewer::CPictureViewer(const QImage& picture, const QString& title, QWidget* parent)
    : QDialog(parent), Shown(picture)
{
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    auto* scene = new QGraphicsScene(this);
    auto* item = scene->addPixmap(QPixmap::fromImage(Shown));
    item->setTransformationMode(Qt::SmoothTransformation);
    ViewArea = new QGraphicsView(scene, this);
    ViewArea->setDragMode(QGraphicsView::ScrollHandDrag);
    ViewArea->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    ViewArea->setBackgroundBrush(QColor(40, 40, 40));
    ViewArea->viewport()->installEventFilter(this);
    ViewArea->setToolTip("Wheel or + and -: zoom; 0: fit the window; 1: actual size; drag: move the picture");
    auto* hint = new QLabel(QString("%1 x %2 pixels, turned as it will be saved. Wheel or + / -: zoom, 0: fit, "
                                    "1: actual size, drag to move.")
                                .arg(Shown.width())
                                .arg(Shown.height()),
                            this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(ViewArea, 1);
    layout->addWidget(hint);
    QSize size(900, 700);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 0.9);
    resize(size);
}

double CPictureViewer::Zoom() const
{
    return ViewArea->transform().m11() != 0 ? std::abs(ViewArea->transform().m11()) : 1.0;
}

void CPictureViewer::ZoomBy(double factor)
{
    const double next = std::clamp(Zoom() * factor, 0.02, 16.0);
    ViewArea->scale(next / Zoom(), next / Zoom());
}

void CPictureViewer::FitToWindow()
{
    ViewArea->fitInView(ViewArea->sceneRect(), Qt::KeepAspectRatio);
}

void CPictureViewer::ShowActualSize()
{
    ViewArea->resetTransform();
}

void CPictureViewer::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!Fitted) {
        Fitted = true;
        FitToWindow();
    }
}

void CPictureViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomBy(1.25);
        return;
    case Qt::Key_Minus:
        ZoomBy(0.8);
        return;
    case Qt::Key_0:
        FitToWindow();
        return;
    case Qt::Key_1:
        ShowActualSize();
        return;
    default:
        QDialog::keyPressEvent(event);  // Esc closes
    }
}

bool CPictureViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ViewArea->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        ZoomBy(wheel->angleDelta().y() > 0 ? 1.25 : 0.8);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
