// What the main window shows a newcomer: buttons that look off when they are off.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QPushButton>

#include "app/ScanMode.h"
#include "app/WindowCommands.h"
#include "app/VistrelDlg.h"
#include "capture/ScanSession.h"
#include "platform/MessageBox.h"
#include "resources/BitmapButton.h"
#include "resources/DialogBuilder.h"
#include "resources/ResourceImages.h"

namespace {

// A window without a camera whose control states are driven by hand (a target device's mode).
class WindowFace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before OnInitDialog, so that the dialog starts from the reset state whichever test
        // ran before.
        ResetScanModeState();
        Dlg.OnInitDialog();
        Dlg.Scan().ScanMode().SetDeviceMode(0);
        Dlg.show();
    }
    // Declared before the dialog, so it is built first and destroyed last, and is still there
    // while the dialog is torn down.
    CMessageBoxRecorder Messages;
    CVistrelDlg Dlg;
};

TEST_F(WindowFace, EveryPictureButtonLooksAsEnabledAsItIs)
{
    const int ids[] = {IDC_SNAPSHOT, IDC_DELETE, IDC_MIRROR, IDC_ROTATE, IDC_SAVE, IDC_EXIT, IDC_BROWSE};
    // Nine steps with seven buttons make 63 comparisons; these counts show that both faces were
    // really met among them.
    int seenOff = 0, seenOn = 0;
    // Through every state of the control table, each from the one before.
    for (int state : {2, 0, 4, 5, 6, 7, 3, 1, 0}) {
        Dlg.UpdateControlState(state);
        for (int id : ids) {
            auto* button = GetDlgItemAs<BitmapButton>(&Dlg, id);
            ASSERT_NE(button, nullptr) << id;
            // The picture's name is the button's text in capitals plus U, so a text of "Save"
            // would load "SAVEU". Both images are brought to one pixel format, as the comparison
            // below is by raw value.
            const QImage normal = LoadBitmapResource(button->text().toUpper() + "U").convertToFormat(QImage::Format_RGB32);
            const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The same middle point is read from both images, so their sizes have to agree first.
            ASSERT_EQ(shown.size(), normal.size()) << id;
            // The middle of the glyph tells the faces apart.
            const QPoint middle(normal.width() / 2, normal.height() / 2);
            // One pixel decides: an off face need only differ from the normal one here, and which
            // other face it is does not matter.
            const bool looksNormal = shown.pixel(middle) == normal.pixel(middle);
            EXPECT_EQ(looksNormal, button->isEnabled()) << "state " << state << ", button " << id;
            (button->isEnabled() ? seenOn : seenOff)++;
        }
    }
    EXPECT_GT(seenOff, 0);
    EXPECT_GT(seenOn, 0);
}

}  // namespace

namespace {

// Each picture command's keys press its button exactly while the button is enabled.
TEST_F(WindowFace, ShortcutsRunExactlyTheEnabledCommands)
{
    // Qt matches a window's shortcuts only while that window is active.
    Dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    for (int state : {2, 0, 4, 5, 6, 7, 3, 1}) {
        Dlg.UpdateControlState(state);
        for (const CommandKeys& command : PictureCommandKeys()) {
            auto* button = GetDlgItemAs<QAbstractButton>(&Dlg, command.ButtonId);
            for (const QKeySequence& key : command.Keys) {
                // A new spy for each key, so clicks from the key before are not counted again.
                QSignalSpy clicked(button, &QAbstractButton::clicked);
                QTest::keySequence(&Dlg, key);
                // The enabled state is read after the key was sent, so a click that disabled its
                // own button would count as a mismatch.
                EXPECT_EQ(clicked.count(), button->isEnabled() ? 1 : 0)
                    << "state " << state << ", " << key.toString().toStdString();
            }
            // The tooltip names the button and its keys.
            EXPECT_TRUE(button->toolTip().startsWith(command.Name)) << command.Name;
            // The tooltip is compared in the platform's own spelling of the keys, unlike the
            // failure message above, which uses the portable one.
            for (const QKeySequence& key : command.Keys)
                EXPECT_TRUE(button->toolTip().contains(key.toString(QKeySequence::NativeText))) << command.Name;
        }
    }
}

TEST_F(WindowFace, SpaceAndDeleteStillTypeInTheSaveLocation)
{
    Dlg.UpdateControlState(0);
    Dlg.UpdateControlState(5);
    Dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    auto* edit = GetDlgItemAs<QLineEdit>(&Dlg, IDC_SAVE_LOCATION);
    edit->setFocus();
    edit->setText("ab");
    // With the cursor between the letters, Space makes "a b" and Delete then removes the b,
    // leaving "a ". Had the edit missed Space the text would be "a", and had it missed Delete, "a
    // b".
    edit->setCursorPosition(1);
    QSignalSpy snapshot(GetDlgItemAs<QAbstractButton>(&Dlg, IDC_SNAPSHOT), &QAbstractButton::clicked);
    QSignalSpy deleted(GetDlgItemAs<QAbstractButton>(&Dlg, IDC_DELETE), &QAbstractButton::clicked);
    // The keys go to the focused edit, which Qt lets claim a key before it is tried as a shortcut.
    QTest::keyClick(edit, Qt::Key_Space);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), "a ");
    EXPECT_EQ(snapshot.count(), 0);
    EXPECT_EQ(deleted.count(), 0);
}

TEST_F(WindowFace, MenuButtonOpensTheWindowMenu)
{
    ASSERT_NE(Dlg.MenuButton, nullptr);
    EXPECT_TRUE(Dlg.MenuButton->isVisible());
    // The same menu object, not a copy, so the entries checked below are the ones the button
    // opens.
    EXPECT_EQ(Dlg.MenuButton->menu(), Dlg.WindowMenu);
    QStringList items;
    for (QAction* action : Dlg.WindowMenu->actions())
        items << action->text();
    // The whole text must match, including the ampersand that marks the access key and the space
    // before the dots.
    EXPECT_TRUE(items.contains("&About Vistrel Tool ...")) << items.join('|').toStdString();
    EXPECT_TRUE(items.contains("&RAW Property Page...")) << items.join('|').toStdString();
    // It stays clear of every control of the template.
    for (QWidget* child : Dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != Dlg.MenuButton && child->isVisible() && child != Dlg.StatusBar.GetSafeHwnd()) {
            // Direct children all have their geometry in the dialog's coordinates, so the
            // rectangles can be compared as they are; neighbours that merely touch do not
            // intersect.
            EXPECT_FALSE(child->geometry().intersects(Dlg.MenuButton->geometry())) << child->objectName().toStdString();
        }
}

}  // namespace
