// One key per frame: Space takes a snapshot wherever the focus is, a text box keeps it for typing
// until Enter (or a click on the live view) gives the keys back, and presses during a still are
// queued or refused where the user sees it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "capture/ScanSession.h"
#include "platform/MessageBox.h"
#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"
#include "tests/support/WindowOnSimulator.h"

namespace {

// A window without a camera whose snapshot button is live (a snapshot then fails at once, which
// is enough to see the key reach the button).
class SnapshotKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetScanModeState();
        Dlg.OnInitDialog();
        Dlg.Scan().ScanMode().SetDeviceMode(0);
        Dlg.show();
        Dlg.UpdateControlState(0);
        Dlg.UpdateControlState(5);
        Dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    }
    QAbstractButton* Snapshot() { return GetDlgItemAs<QAbstractButton>(&Dlg, IDC_SNAPSHOT); }
    // Space as a person presses it: to whatever has the focus.
    void PressSpace()
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &Dlg, Qt::Key_Space);
    }

    CMessageBoxRecorder Messages;
    CVistrelDlg Dlg;
};

TEST_F(SnapshotKeys, SpaceSnapsWhateverHasTheFocusButATextBox)
{
    int tried = 0;
    for (QWidget* child : Dlg.findChildren<QWidget*>()) {
        if (child->window() != &Dlg || child->focusPolicy() == Qt::NoFocus || !child->isVisible() ||
            !child->isEnabled() || qobject_cast<QLineEdit*>(child) || qobject_cast<QAbstractSpinBox*>(child))
            continue;
        child->setFocus();
        if (QApplication::focusWidget() != child)
            continue;
        ++tried;
        QSignalSpy clicked(Snapshot(), &QAbstractButton::clicked);
        PressSpace();
        EXPECT_EQ(clicked.count(), 1) << child->metaObject()->className() << " " << child->objectName().toStdString()
                                      << " at " << child->x() << "," << child->y();
    }
    EXPECT_GT(tried, 5);
}

TEST_F(SnapshotKeys, EnterLeavesTheTextBoxAndTheNextSpaceSnaps)
{
    auto* edit = GetDlgItemAs<QLineEdit>(&Dlg, IDC_SAVE_LOCATION);
    edit->setFocus();
    edit->clear();
    QSignalSpy clicked(Snapshot(), &QAbstractButton::clicked);
    QTest::keyClicks(edit, "Roll 1");  // the space is typed
    EXPECT_EQ(clicked.count(), 0);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Dlg.SavePath, "Roll 1");
    EXPECT_FALSE(edit->hasFocus());
    PressSpace();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(edit->text(), "Roll 1");

    // The JPEG quality's box alike.
    auto* quality = GetDlgItemAs<QAbstractSpinBox>(&Dlg, IDC_JPEG_QUALITY);
    ASSERT_NE(quality, nullptr);
    quality->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    PressSpace();
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(SnapshotKeys, AClickOnTheLiveViewTakesTheKeysBack)
{
    auto* edit = GetDlgItemAs<QLineEdit>(&Dlg, IDC_SAVE_LOCATION);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QTest::mouseClick(Dlg.LiveView, Qt::LeftButton, {}, Dlg.LiveView->rect().center());
    EXPECT_FALSE(edit->hasFocus());
    QSignalSpy clicked(Snapshot(), &QAbstractButton::clicked);
    const QString before = edit->text();
    PressSpace();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(edit->text(), before);
}

// A still under way: presses wait their turn up to the limit, the bar counting them; one more is
// refused there too; a failed still drops the waiting ones and says so.
TEST_F(SnapshotKeys, PressesDuringAStillAreCountedRefusedOrDroppedVisibly)
{
    Dlg.UpdateControlState(4);  // as a snapshot leaves it
    Dlg.SnapshotWatch.start();
    for (int i = 1; i <= CVistrelDlg::MaxQueuedSnapshots; ++i) {
        PressSpace();
        EXPECT_EQ(Dlg.QueuedSnapshots, i);
        EXPECT_TRUE(Dlg.StatusBar.GetText().contains(QString("%1 more to take").arg(i)))
            << Dlg.StatusBar.GetText().toStdString();
    }
    PressSpace();
    EXPECT_EQ(Dlg.QueuedSnapshots, CVistrelDlg::MaxQueuedSnapshots);
    EXPECT_TRUE(Dlg.StatusBar.GetText().contains("not taken")) << Dlg.StatusBar.GetText().toStdString();

    Dlg.OnSnapshotTimeout();
    EXPECT_EQ(Dlg.QueuedSnapshots, 0);
    EXPECT_TRUE(Dlg.StatusBar.GetText().contains(
        QString("%1 waiting snapshots were not taken").arg(CVistrelDlg::MaxQueuedSnapshots)))
        << Dlg.StatusBar.GetText().toStdString();
    EXPECT_EQ(Messages.Count(), 1u);  // "Snapshot failed!"
}

// On the simulated scanner: three quick presses give three pictures.
TEST(SnapshotKeysOnScanner, ThreeQuickPressesGiveThreePictures)
{
    Window w;
    w.dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.dlg.get()));
    ASSERT_TRUE(GetDlgItem(w.dlg.get(), IDC_SNAPSHOT)->isEnabled());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(w.dlg.get(), Qt::Key_Space);
    EXPECT_EQ(w.dlg->QueuedSnapshots, 2);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.dlg->Pictures.Count() == 3 && !w.dlg->SnapshotWatch.isActive(); }, 60000))
        << w.dlg->Pictures.Count();
    EXPECT_EQ(w.dlg->QueuedSnapshots, 0);
    EXPECT_EQ(w.dlg->StatusBar.GetText(), "Ready");
    EXPECT_EQ(w.boxes.Count(), 0u);
}

}  // namespace
