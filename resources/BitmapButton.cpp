/*
 * Draws a push button from pictures looked up by its text. AutoLoad uses the text as it stands at
 * the call, so the text must be set first; painting then asks CurrentPicture, and a framed caption
 * stands in while there is no picture.
 */
#include "resources/BitmapButton.h"

#include <QPainter>

#include "resources/ResourceImages.h"

BitmapButton::BitmapButton(QWidget* parent) : QAbstractButton(parent) {}

bool BitmapButton::AutoLoad()
{
    const QString base = text().toUpper();
    Normal = QPixmap::fromImage(LoadBitmapResource(base + "U"));
    Pressed = QPixmap::fromImage(LoadBitmapResource(base + "D"));
    Focused = QPixmap::fromImage(LoadBitmapResource(base + "F"));
    Disabled = QPixmap::fromImage(LoadBitmapResource(base + "X"));
    if (Normal.isNull())
        return false;
    resize(Normal.size());
    update();
    return true;
}

const QPixmap& BitmapButton::CurrentPicture() const
{
    // Disabled is tested first, and pressed before focused, because a pressed button may hold the
    // focus too.
    if (!isEnabled())
        return Disabled.isNull() ? Normal : Disabled;
    if (isDown() && !Pressed.isNull())
        return Pressed;
    if (hasFocus() && !Focused.isNull())
        return Focused;
    return Normal;
}

QSize BitmapButton::sizeHint() const
{
    return Normal.isNull() ? QSize(56, 41) : Normal.size();
}

void BitmapButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& picture = CurrentPicture();
    if (!picture.isNull()) {
        painter.drawPixmap(0, 0, picture);
        return;
    }
    // drawRect's outline reaches one pixel beyond the given width and height.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
