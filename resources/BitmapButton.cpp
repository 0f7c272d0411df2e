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
    if (Normal.isNull())
        return false;
    resize(Normal.size());
    update();
    return true;
}

const QPixmap& BitmapButton::CurrentPicture() const
{
    if (isDown() && !Pressed.isNull())
        return Pressed;
    if (hasFocus() && isEnabled() && !Focused.isNull())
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
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
