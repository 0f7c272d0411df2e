/*
 * Turns a dialog template into Qt widgets and finds them again by numeric id. BuildDialog looks up
 * the template, sets font, title and window flags, then has CreateControl make a direct child for
 * each entry, converting dialog units to pixels. Each child carries its id in a dynamic property,
 * which GetDlgItem searches and GetDlgCtrlID reads; the check-button helpers build on that lookup.
 * The dialog owns its controls through Qt's parent relation.
 */
#include "resources/DialogBuilder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "resources/BitmapButton.h"
#include "resources/DialogControls.h"
#include "resources/ResourceImages.h"
#include "resources/StaticSurface.h"

namespace {

const char* const ControlIdProperty = "controlId";

// MulDiv: the product divided with rounding to the nearest integer, halves away from zero.
int MulDiv(int number, int numerator, int denominator)
{
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    // Division truncates toward zero, so a negative product is rounded as its positive mirror: 3 *
    // 6 / 4 is (18 + 2) / 4 = 5, and -3 gives -5. Adding the half directly to -18 would give -4.
    return static_cast<int>(product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}

// Makes the widget for the control's kind, then applies what the kinds have in common: geometry,
// id, enabled state, focus and visibility. The group number matters only to radio buttons.
QWidget* CreateControl(const DialogControl& c, int group, QWidget* dialog)
{
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::GroupBox:
        w = new GroupFrame(text, dialog);
        break;
    case ControlKind::Label: {
        auto* label = new QLabel(text, dialog);
        // Otherwise QLabel guesses the format, and a caption that looks like markup would be shown
        // as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap((c.style & CS_WORDWRAP) != 0);
        // Labels are opaque, so a label placed over a group box's caption covers it.
        label->setAutoFillBackground(true);
        w = label;
        break;
    }
    case ControlKind::AutoRadioButton:
        w = new AutoRadioButton(text, group, dialog);
        break;
    case ControlKind::AutoCheckBox:
        w = new QCheckBox(text, dialog);
        break;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, dialog);
        // Push buttons in a QDialog are auto-default unless told otherwise, and one with the focus
        // would take over the Enter key from the template's default button.
        button->setAutoDefault(false);
        button->setDefault(c.kind == ControlKind::DefPushButton);
        w = button;
        break;
    }
    case ControlKind::OwnerDrawButton: {
        auto* button = new BitmapButton(dialog);
        // Only the text is set here. The pictures come with a later AutoLoad, which also resizes
        // the button from the template's size to that of its normal picture.
        button->setText(text);
        w = button;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(dialog);
        edit->setFrame((c.style & CS_BORDER) != 0);
        w = edit;
        break;
    }
    case ControlKind::Trackbar: {
        auto* slider = new QSlider(Qt::Horizontal, dialog);
        if (c.style & CS_NOTICKS)
            slider->setTickPosition(QSlider::NoTicks);
        else if (c.style & CS_TICKS_TOP)
            slider->setTickPosition(QSlider::TicksAbove);
        else
            slider->setTickPosition(QSlider::TicksBelow);
        w = slider;
        break;
    }
    case ControlKind::BlackFrame:
        w = new StaticSurface(dialog);
        break;
    case ControlKind::Picture: {
        auto* surface = new StaticSurface(dialog);
        surface->SetIdlePicture(LoadBitmapResource(text));
        w = surface;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(dialog);
        // Empty items are dropped, so "A||B" gives two entries and B has index 1.
        combo->addItems(text.split('|', Qt::SkipEmptyParts));
        w = combo;
        break;
    }
    case ControlKind::SpinBox:
        w = new QSpinBox(dialog);
        break;
    case ControlKind::Icon: {
        auto* label = new QLabel(dialog);
        const QRect r = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy);
        // Icons are drawn square, so the shorter side of the control's rectangle decides and the
        // label centres the result.
        const int side = std::min(r.width(), r.height());
        label->setPixmap(LoadIconResource(text.toInt()).pixmap(QSize(side, side)));
        label->setAlignment(Qt::AlignCenter);
        w = label;
        break;
    }
    }
    w->setGeometry(DialogUnitsToPixels(c.x, c.y, c.cx, c.cy));
    w->setProperty(ControlIdProperty, c.id);
    if (c.id != IDC_STATIC)
        w->setObjectName(QStringLiteral("IDC_%1").arg(c.id));
    if (c.style & CS_DISABLED)
        w->setEnabled(false);
    // Without CS_TABSTOP an input control is skipped by the Tab key but can still take the focus
    // by a click. Other widgets keep their own policy.
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QSlider*>(w) ||
        qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w))
        w->setFocusPolicy((c.style & CS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    // Set explicitly in both cases: a control hidden this way stays hidden when the dialog is
    // shown, and a visible one appears with it.
    w->setVisible((c.style & CS_HIDDEN) == 0);
    return w;
}

}  // namespace

QFont DialogFont()
{
    // DejaVu Sans in its condensed cut at 10 pixels fits the controls at the layout's sizes (a
    // test measures every caption); other faces are wider at the same size and only stand in
    // where DejaVu is missing.
    QFont font;
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setStretch(QFont::SemiCondensed);
    // A size in pixels, unlike one in points, does not change with the screen's resolution, and so
    // stays in step with the fixed factors of the unit conversion.
    font.setPixelSize(10);
    return font;
}

int DialogUnitsToPixelsX(int x)
{
    return MulDiv(x, 6, 4);
}

int DialogUnitsToPixelsY(int y)
{
    // A vertical unit is an eighth of 13 pixels, a horizontal one a quarter of 6. A height of 100
    // units gives (1300 + 4) / 8 = 163 pixels.
    return MulDiv(y, 13, 8);
}

// Position and size are rounded separately, so a right edge can differ from the converted sum: x =
// 1 and cx = 1 give 2 + 2 = 4 pixels, while 2 units convert to 3.
QRect DialogUnitsToPixels(int x, int y, int cx, int cy)
{
    return QRect(DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(cx), DialogUnitsToPixelsY(cy));
}

bool BuildDialog(QWidget* dialog, int templateId)
{
    const DialogTemplate* t = FindDialogTemplate(templateId);
    // An unknown template leaves the dialog untouched.
    if (!t)
        return false;
    dialog->setFont(DialogFont());
    dialog->setWindowTitle(QString::fromUtf8(t->caption));
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    dialog->setPalette(palette);

    Qt::WindowFlags flags = (t->style & DS_APPWINDOW) ? Qt::Window : Qt::Dialog;
    if (t->style & DS_TOOLWINDOW)
        flags = Qt::Tool;
    // CustomizeWindowHint switches off the default title bar buttons, so only those added from the
    // style are requested.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t->style & DS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t->style & DS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    // Changing the flags hides a widget that is already visible, so the dialog has to be shown
    // after it is built.
    dialog->setWindowFlags(flags);

    int group = 0;
    bool first = true;
    for (const DialogControl& c : t->controls) {
        // A CS_GROUP control opens a new group, except the first control, which already stands in
        // group 0: marks on the first and third of four controls give 0, 0, 1, 1.
        if ((c.style & CS_GROUP) && !first)
            ++group;
        first = false;
        CreateControl(c, group, dialog);
    }
    // A label standing on a group box's top line with the box's own caption is that caption:
    // the box then leaves its caption to the label, so the text shows once, where the label is.
    const auto frames = dialog->findChildren<GroupFrame*>(Qt::FindDirectChildrenOnly);
    const auto labels = dialog->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // Done once all controls exist, since a label may come before or after its box in the
    // template.
    for (GroupFrame* frame : frames)
        for (QLabel* label : labels)
            if (label->y() == frame->y() && label->text() == frame->Caption() && label->x() >= frame->x() &&
                label->x() < frame->x() + frame->width())
                frame->SetCaption(QString());
    // Not resizable: the client area is the template's size.
    dialog->setFixedSize(DialogUnitsToPixelsX(t->cx), DialogUnitsToPixelsY(t->cy));
    return true;
}

QWidget* GetDlgItem(const QWidget* dialog, int id)
{
    // IDC_STATIC can be shared by many controls, so it identifies none.
    if (!dialog || id == IDC_STATIC)
        return nullptr;
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant v = w->property(ControlIdProperty);
        // An absent property would convert to 0 and match a search for id 0, hence the validity
        // test. With duplicate ids the first child found wins.
        if (v.isValid() && v.toInt() == id)
            return w;
    }
    return nullptr;
}

int GetDlgCtrlID(const QWidget* control)
{
    const QVariant v = control ? control->property(ControlIdProperty) : QVariant();
    // IDC_STATIC also stands for a null control and for a widget without an id.
    return v.isValid() ? v.toInt() : IDC_STATIC;
}

void CheckDlgButton(QWidget* dialog, int id, bool checked)
{
    if (auto* button = GetDlgItemAs<QAbstractButton>(dialog, id))
        button->setChecked(checked);
}

bool IsDlgButtonChecked(const QWidget* dialog, int id)
{
    auto* button = GetDlgItemAs<QAbstractButton>(dialog, id);
    // False also covers a button that was not found, so it does not prove that an unchecked one
    // exists.
    return button && button->isChecked();
}
