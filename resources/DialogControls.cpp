/*
 * Keeps radio buttons exclusive per template group by searching the parent's direct children on
 * each click, and paints a group frame whose top line is clipped open behind its caption.
 */
#include "resources/DialogControls.h"

#include <QPainter>
#include <QPainterPath>

AutoRadioButton::AutoRadioButton(const QString& text, int group, QWidget* parent)
    : QRadioButton(text, parent), GroupNumber(group)
{
    // Qt's own exclusivity spans all radio buttons of one parent and would merge separate template
    // groups.
    setAutoExclusive(false);
}

void AutoRadioButton::nextCheckState()
{
    setChecked(true);
    if (!parentWidget())
        return;
    // setChecked does not call nextCheckState, so unchecking a sibling cannot recurse into this
    // loop.
    for (AutoRadioButton* other : parentWidget()->findChildren<AutoRadioButton*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->Group() == GroupNumber)
            other->setChecked(false);
}

GroupFrame::GroupFrame(const QString& caption, QWidget* parent) : QWidget(parent)
{
    SetCaption(caption);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GroupFrame::SetCaption(const QString& caption)
{
    Text = caption;
    update();
}

void GroupFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    // "&&" shows one ampersand; a single "&" marks a mnemonic and is not shown.
    QString caption = Text;
    // Pairs are parked on a private-use character before single ampersands are removed:
    // "Saturation && Hue" becomes "Saturation & Hue".
    caption.replace("&&", QChar(0xE000)).remove('&').replace(QChar(0xE000), "&");
    const int lineY = fm.height() / 2;
    // The half-pixel offset centres the 1-pixel pen on a pixel row, which keeps the antialiased
    // lines sharp.
    const QRectF frame(0.5, lineY + 0.5, width() - 1.0, height() - lineY - 1.0);
    QPainterPath path;
    path.addRoundedRect(frame, 3, 3);
    const int captionX = 8;
    const int captionWidth = caption.isEmpty() ? 0 : fm.horizontalAdvance(caption) + 4;
    painter.save();
    if (captionWidth > 0) {
        // Leave a gap in the top line for the caption.
        QPainterPath gap;
        gap.addRect(captionX - 2, 0, captionWidth, fm.height());
        QPainterPath clip;
        clip.addRect(rect());
        painter.setClipPath(clip.subtracted(gap));
    }
    painter.setPen(QPen(QColor(0xB4, 0xBA, 0xC2), 1));
    painter.drawPath(path);
    painter.restore();
    if (captionWidth > 0) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QPoint(captionX, fm.ascent()), caption);
    }
}
