// Turns a dialog template (DialogTemplate.h) into Qt widgets.
//
// Dialog units are converted as the templates' font does on the desktop the layout was made
// for (base units 6 x 13 pixels: x * 6 / 4, y * 13 / 8, rounded to the nearest pixel), so the
// pixel sizes the program relies on (thumbnail slots, bitmap buttons, the curve editor) come
// out as designed; Qt's device-pixel ratio scales the whole on dense screens. Each control
// carries its id, and GetDlgItem finds it. User-interface thread.
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

#include "resources/DialogTemplate.h"

// The UI font the templates are shown with: a compact sans face at the size of the layout's
// 8 point font at 96 dpi.
QFont DialogFont();

int DialogUnitsToPixelsX(int x);
int DialogUnitsToPixelsY(int y);
QRect DialogUnitsToPixels(int x, int y, int cx, int cy);

// Builds the template's controls as children of dialog, in template order (which is also the
// tab order), sets the dialog's caption, font, window flags and fixed client size. Returns
// false when there is no template with that id.
bool BuildDialog(QWidget* dialog, int templateId);

// The control with this id among the dialog's children, or null.
QWidget* GetDlgItem(const QWidget* dialog, int id);
template <class T>
T* GetDlgItemAs(const QWidget* dialog, int id)
{
    return qobject_cast<T*>(GetDlgItem(dialog, id));
}
// The id a control was built with; IDC_STATIC for others.
int GetDlgCtrlID(const QWidget* control);

// Check state of a check box or radio button by id (only that button changes).
void CheckDlgButton(QWidget* dialog, int id, bool checked);
bool IsDlgButtonChecked(const QWidget* dialog, int id);
