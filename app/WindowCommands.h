// The main window's commands as a newcomer finds them: a "Menu" button in the window's top-right
// corner that opens the window menu, a tooltip on every picture button naming it and its keys,
// and keyboard shortcuts for the picture commands. A shortcut works exactly while its button is
// enabled (it follows the control state), and it presses the button, so it runs the same
// handler a click does. User-interface thread.
#pragma once

#include <QKeySequence>
#include <QList>
#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QWidget;

struct CommandKeys {
    int ButtonId;
    const char* Name;  // as the tooltip names it
    QList<QKeySequence> Keys;
};

// The picture buttons' names and keys: snapshot Space / Ctrl+T, delete Delete, mirror Ctrl+M,
// rotate Ctrl+R, save Ctrl+S; exit and browse have names only.
const QList<CommandKeys>& PictureCommandKeys();

// Tooltips and shortcuts for the picture buttons of dialog (found by id). With `snapshotKey`,
// the snapshot keys call it instead and stay live while the button is not: the window decides
// what a press during a still means.
void AddPictureCommands(QWidget* dialog, const std::function<void()>& snapshotKey = {});

// Tooltips for the choices and boxes of dialog: the film and photo types, the scan quality, the
// save location and the colour button.
void AddControlHints(QWidget* dialog);

// The window menu's visible button, in the window's top-right corner (MenuButtonX.. below).
QPushButton* AddMenuButton(QWidget* dialog, QMenu* menu);

// The shortcut action of a picture button (tests), or null.
QAction* CommandAction(const QWidget* dialog, int buttonId);

// Where the menu button sits: above the exit button's column, at the window's top edge.
constexpr int MenuButtonX = 586, MenuButtonY = 6, MenuButtonWidth = 43, MenuButtonHeight = 14;
