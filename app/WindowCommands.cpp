/*
 * Gives the dialog's controls their tooltips and ties keyboard shortcuts to its buttons. One table
 * drives the picture commands: an entry with keys becomes a QAction on the dialog that clicks the
 * button, and an entry without keys only names it. The action carries the button's id as a
 * property, which is how CommandAction finds it later. Controls are looked up by id, so they must
 * exist before the tooltips and shortcuts are added.
 */
#include "app/WindowCommands.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPushButton>

#include "app/VistrelDlg.h"
#include "resources/DialogBuilder.h"

namespace {

const char* const ButtonIdProperty = "commandButtonId";

// Keeps a shortcut's action as enabled as its button.
class CEnabledFollower : public QObject {
public:
    // Being a child of the action, the follower is deleted with it, so Action can't outlive its
    // use here.
    CEnabledFollower(QAbstractButton* button, QAction* action) : QObject(action), Action(action)
    {
        button->installEventFilter(this);
        // The filter sees only later changes, so the present state is copied once.
        Action->setEnabled(button->isEnabled());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends this event after the state has changed, also when a parent widget is disabled,
        // so isEnabled() already gives the new value.
        if (event->type() == QEvent::EnabledChange)
            Action->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        // False passes the event on, so the button still handles it itself.
        return false;
    }

private:
    QAction* Action;
};

QString KeysText(const QList<QKeySequence>& keys)
{
    QStringList texts;
    for (const QKeySequence& key : keys)
        texts << key.toString(QKeySequence::NativeText);
    return texts.join(", ");
}

}  // namespace

const QList<CommandKeys>& PictureCommandKeys()
{
    static const QList<CommandKeys> commands = {
        {IDC_SNAPSHOT, "Snapshot", {QKeySequence(Qt::Key_Space), QKeySequence(Qt::CTRL | Qt::Key_T)}},
        {IDC_DELETE, "Delete the selected picture", {QKeySequence(Qt::Key_Delete)}},
        {IDC_MIRROR, "Mirror the selected picture", {QKeySequence(Qt::CTRL | Qt::Key_M)}},
        {IDC_ROTATE, "Rotate the selected picture clockwise", {QKeySequence(Qt::CTRL | Qt::Key_R)}},
        {IDC_SAVE, "Save all pictures to the folder below", {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {IDC_EXIT, "Exit", {}},
        {IDC_BROWSE, "Choose the folder to save to", {}},
    };
    return commands;
}

void AddPictureCommands(QWidget* dialog, const std::function<void()>& snapshotKey)
{
    for (const CommandKeys& command : PictureCommandKeys()) {
        auto* button = GetDlgItemAs<QAbstractButton>(dialog, command.ButtonId);
        if (!button)
            continue;
        const QString name = QString::fromUtf8(command.Name);
        // With both snapshot keys this gives, for example, "Snapshot (Space, Ctrl+T)".
        button->setToolTip(command.Keys.isEmpty() ? name : QString("%1 (%2)").arg(name, KeysText(command.Keys)));
        button->setAccessibleName(name);
        if (command.Keys.isEmpty())
            continue;
        auto* action = new QAction(name, dialog);
        action->setShortcuts(command.Keys);
        // Works whichever child has the focus, though a focused text box takes keys it edits with,
        // such as Space or Delete, first.
        action->setShortcutContext(Qt::WindowShortcut);
        action->setProperty(ButtonIdProperty, command.ButtonId);
        // Having the dialog as parent isn't enough: a shortcut fires only once its action is added
        // to a widget.
        dialog->addAction(action);
        if (command.ButtonId == IDC_SNAPSHOT && snapshotKey) {
            QObject::connect(action, &QAction::triggered, dialog, snapshotKey);
            // Skips the follower too, so this action stays enabled when its button is not.
            continue;
        }
        // The button's own click: its handler runs, and only while it is enabled.
        QObject::connect(action, &QAction::triggered, button, [button] {
            if (button->isEnabled())
                button->click();
        });
        new CEnabledFollower(button, action);
    }
}

void AddControlHints(QWidget* dialog)
{
    const struct {
        int Id;
        const char* Hint;
    } hints[] = {
        {1003, "Colour negative film, in the film holder (the live view shows it as a positive)"},
        {1002, "Colour slide or positive film, in the film holder"},
        {1027, "Black-and-white negative film, in the film holder"},
        {1021, "A photo print on the glass (the film holder taken out)"},
        {1022, "A business card on the glass (the film holder taken out)"},
        // The quality buttons' hints say what each gives for the chosen type
        // (CVistrelDlg::UpdateQualityTooltips).
        {IDC_SAVE_LOCATION, "The folder the pictures are saved to: type one, or choose it with the folder button"},
        {IDC_COLOR_BRIGHTNESS, "Brightness and colour balance of the scanner's picture (stills follow it)"},
    };
    for (const auto& h : hints)
        if (QWidget* control = GetDlgItem(dialog, h.Id)) {
            control->setToolTip(QString::fromUtf8(h.Hint));
            // A description already set is kept, while the tooltip is replaced regardless.
            if (control->accessibleDescription().isEmpty())
                control->setAccessibleDescription(QString::fromUtf8(h.Hint));
        }
}

QPushButton* AddMenuButton(QWidget* dialog, QMenu* menu)
{
    auto* button = new QPushButton(dialog);
    button->setObjectName("MenuButton");
    button->setText("Menu");
    button->setToolTip("The window menu: About, RAW Property Page (Alt+Space, or right-click the window)");
    button->setMenu(menu);
    // Push buttons in a QDialog are auto-default otherwise, and Enter could open the menu.
    button->setAutoDefault(false);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(DialogUnitsToPixels(MenuButtonX, MenuButtonY, MenuButtonWidth, MenuButtonHeight));
    // A child added to a dialog already on screen stays hidden until shown.
    button->show();
    return button;
}

QAction* CommandAction(const QWidget* dialog, int buttonId)
{
    // Commands without keys have no action and give null. An action lacking the property reads as
    // 0, so 0 can't serve as a button id.
    for (QAction* action : dialog->actions())
        if (action->property(ButtonIdProperty).toInt() == buttonId)
            return action;
    return nullptr;
}
