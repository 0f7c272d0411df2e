/*
 * Shows one picture in a graphics scene and lets the wheel, the keys and two buttons zoom it or
 * ask for another. Such a request leaves as StepRequested; the picture changes only when the owner
 * answers through ShowPicture, which also refits it. The zoom is kept in the view's transform
 * alone, so Zoom reads it back from there and ZoomBy works from that.
 */
#include "app/PictureViewer.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

CPictureViewer::CPictureViewer(const QImage& picture, const QString& title, QWidget* parent)
    : QDialog(parent), Shown(picture)
{
    setWindowTitle(title);
    // The dialog frees itself on close, so it must be created with new, and a pointer kept to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    auto* scene = new QGraphicsScene(this);
    Item = scene->addPixmap(QPixmap::fromImage(Shown));
    Item->setTransformationMode(Qt::SmoothTransformation);
    ViewArea = new QGraphicsView(scene, this);
    ViewArea->setDragMode(QGraphicsView::ScrollHandDrag);
    ViewArea->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    ViewArea->setBackgroundBrush(QColor(40, 40, 40));
    // Wheel events arrive at the viewport and key presses at the view itself, so the filter has to
    // sit on both.
    ViewArea->viewport()->installEventFilter(this);
    ViewArea->installEventFilter(this);
    ViewArea->setToolTip("Wheel or + and -: zoom; 0: fit the window; 1: actual size; drag: move the picture; "
                         "Left and Right: the previous and next picture");
    Hint = new QLabel(SizeText(), this);
    Previous = new QPushButton("< &Previous", this);
    Next = new QPushButton("&Next >", this);
    for (QPushButton* button : {Previous, Next}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);  // the arrow keys stay with the picture
    }
    Previous->setToolTip("The previous picture of the list (Left, Page Up)");
    Next->setToolTip("The next picture of the list (Right, Page Down)");
    connect(Previous, &QPushButton::clicked, this, [this] { emit StepRequested(-1); });
    connect(Next, &QPushButton::clicked, this, [this] { emit StepRequested(1); });
    auto* row = new QHBoxLayout;
    row->addWidget(Previous);
    row->addWidget(Hint, 1);
    row->addWidget(Next);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(ViewArea, 1);
    layout->addLayout(row);
    // At most nine tenths of the usable screen: with 1024 x 700 available, the height is cut to
    // 630 and the width stays 900.
    QSize size(900, 700);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 0.9);
    resize(size);
}

QString CPictureViewer::SizeText() const
{
    return QString("%1 x %2 pixels, turned as it will be saved. Wheel or + / -: zoom, 0: fit, 1: actual size, "
                   "drag to move.")
        .arg(Shown.width())
        .arg(Shown.height());
}

void CPictureViewer::ShowPicture(const QImage& picture, const QString& title, bool first, bool last)
{
    Shown = picture;
    Item->setPixmap(QPixmap::fromImage(Shown));
    // A scene rectangle left to itself grows but does not shrink; without this, a smaller picture
    // after a larger one would be fitted to the old, larger area.
    ViewArea->scene()->setSceneRect(Item->boundingRect());
    setWindowTitle(title);
    Hint->setText(SizeText());
    Previous->setEnabled(!first);
    Next->setEnabled(!last);
    FitToWindow();
}

double CPictureViewer::Zoom() const
{
    // The view is scaled evenly and not rotated, so m11 is the zoom; the 1.0 keeps ZoomBy from
    // dividing by zero.
    return ViewArea->transform().m11() != 0 ? std::abs(ViewArea->transform().m11()) : 1.0;
}

void CPictureViewer::ZoomBy(double factor)
{
    // The limits apply to the resulting zoom, while scale multiplies the present one: at 14, a
    // factor of 1.25 gives 17.5, cut to 16, so the view is scaled by 16/14.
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
    // Fitted on the first show only, so that showing the window again keeps the user's zoom.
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
    case Qt::Key_Left:
    case Qt::Key_PageUp: emit StepRequested(-1); return;
    case Qt::Key_Right:
    case Qt::Key_PageDown: emit StepRequested(1); return;
    default:
        QDialog::keyPressEvent(event);  // Esc closes
    }
}

bool CPictureViewer::eventFilter(QObject* watched, QEvent* event)
{
    // The view would scroll with the arrow keys and the page keys: they go from picture to
    // picture instead.
    if (watched == ViewArea && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_PageUp || key == Qt::Key_Right || key == Qt::Key_PageDown) {
            // Sent even at the ends of the list, where only the buttons are disabled, so the owner
            // must cope with a step that leads nowhere.
            emit StepRequested(key == Qt::Key_Left || key == Qt::Key_PageUp ? -1 : 1);
            return true;
        }
    }
    if (watched == ViewArea->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        ZoomBy(wheel->angleDelta().y() > 0 ? 1.25 : 0.8);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
