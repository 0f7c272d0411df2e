// Going through the pictures in the viewer (keys and buttons), and putting a deleted picture
// back: with its file, its turn and its place in the list, as long as the run lasts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/PictureViewer.h"
#include "processing/ImageCodecs.h"
#include "resources/DialogBuilder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowOnSimulator.h"

namespace {

// Three pictures of different sizes, so that each is known by its size in the viewer.
void ThreePictures(Window& w)
{
    w.dlg->Scan().ScanMode().SetDeviceMode(3);  // each stored at its own size
    ASSERT_EQ(w.InjectStill(64, 48, 1), 0);
    ASSERT_EQ(w.InjectStill(80, 40, 2), 0);
    ASSERT_EQ(w.InjectStill(96, 32, 3), 0);
    // The tests read the stored files and the thumbnails right after this call, so the workers
    // have to be done before it returns.
    ASSERT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
}

TEST(ViewerSteps, KeysAndButtonsGoToThePreviousAndNextPicture)
{
    Window w(false);
    ThreePictures(w);
    CPictureViewer* viewer = w.dlg->OpenViewer(0);
    ASSERT_NE(viewer, nullptr);
    viewer->activateWindow();
    // QApplication::focusWidget() is null while none of the program's windows is active, so the
    // viewer must be active before keys are sent to the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    EXPECT_FALSE(viewer->PreviousButton()->isEnabled()) << "the first picture";
    EXPECT_TRUE(viewer->NextButton()->isEnabled());
    // The expected sizes are read from the stored files, so the viewer is compared with what the
    // list really holds.
    QSize sizes[3];
    for (int i = 0; i < 3; ++i) {
        DecodedPicture stored;
        ASSERT_EQ(LoadPictureFile(w.dlg->Pictures.File(i), stored), DecodeStatus::Ok);
        sizes[i] = QSize(stored.Width, stored.Height);
    }
    // Neighbours must differ in size, or a step that did not move would still pass the size check.
    // The first and third may be alike, since no step jumps between them.
    ASSERT_NE(sizes[0], sizes[1]);
    ASSERT_NE(sizes[1], sizes[2]);
    // The steps build on each other, starting at slot 0: Right gives 1, PageDown 2, the second
    // Right stays at 2 because the list does not wrap round, then Previous 1, Left 0, Next 1 and
    // PageUp 0.
    const struct {
        const char* how;
        int slot;
    } steps[] = {{"Right", 1}, {"PageDown", 2}, {"Right", 2}, {"Previous", 1}, {"Left", 0}, {"Next", 1}, {"PageUp", 0}};
    for (const auto& s : steps) {
        // As a std::string the name is compared by its text; two const char pointers would be
        // compared by address.
        const std::string how = s.how;
        if (how == "Previous" || how == "Next")
            QTest::mouseClick(how == "Next" ? viewer->NextButton() : viewer->PreviousButton(), Qt::LeftButton);
        else
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : viewer,
                            how == "Right"          ? Qt::Key_Right
                                : how == "Left"     ? Qt::Key_Left
                                : how == "PageDown" ? Qt::Key_PageDown
                                                    : Qt::Key_PageUp);
        EXPECT_EQ(viewer->Picture().size(), sizes[s.slot]) << how;
        EXPECT_EQ(viewer->windowTitle(), QString("Picture %1 of 3").arg(s.slot + 1)) << how;
        // The selection in the main window's list has to follow the viewer.
        EXPECT_EQ(w.dlg->Pictures.Selected(), s.slot) << how;
        EXPECT_EQ(viewer->PreviousButton()->isEnabled(), s.slot > 0) << how;
        EXPECT_EQ(viewer->NextButton()->isEnabled(), s.slot < 2) << how;
    }
    viewer->close();
    EXPECT_EQ(w.boxes.Count(), 0u);
}

TEST(UndoDelete, PutsThePictureBackWithItsFileTurnAndPlace)
{
    Window w(false);
    ThreePictures(w);
    w.dlg->Pictures.Select(1);
    w.dlg->OnRotate();
    // File, turn and thumbnail are noted before the delete, as the values the undo must bring
    // back.
    const std::string file = w.dlg->Pictures.File(1);
    const int turn = w.dlg->Pictures.Orientation(1);
    const QImage thumbnail = w.dlg->Thumbnails[1];
    w.dlg->Pictures.Select(1);
    w.dlg->OnDelete();
    ASSERT_EQ(w.dlg->Pictures.Count(), 2);
    EXPECT_TRUE(fs::exists(file)) << "the file waits for an undo";
    EXPECT_TRUE(w.dlg->StatusBar.GetText().contains("Ctrl+Z"));
    // The first picture goes too; the undos put them back last first.
    w.dlg->Pictures.Select(0);
    w.dlg->OnDelete();
    // What is left is the third picture, now in slot 0.
    ASSERT_EQ(w.dlg->Pictures.Count(), 1);

    w.dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.dlg.get()));
    QWidget* exit = GetDlgItem(w.dlg.get(), IDC_EXIT);  // the focus where Ctrl+Z is no text's undo
    exit->setFocus();
    QTest::keyClick(exit, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(w.dlg->Pictures.Count(), 2);
    // Undoing the last delete puts Tmp0.bmp in front again, giving Tmp0, Tmp2. The second undo
    // then inserts at slot 1 and moves Tmp2.bmp on to slot 2.
    EXPECT_EQ(w.FileName(0), "Tmp0.bmp");
    QTest::keyClick(exit, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(w.dlg->Pictures.Count(), 3);
    EXPECT_EQ(w.dlg->Pictures.File(1), file) << "back in its place";
    EXPECT_EQ(w.FileName(2), "Tmp2.bmp");
    EXPECT_EQ(w.dlg->Pictures.Orientation(1), turn);
    EXPECT_EQ(w.dlg->Pictures.State(1), StoreState::Stored);
    EXPECT_EQ(w.dlg->Thumbnails[1], thumbnail);
    EXPECT_EQ(w.dlg->Pictures.Selected(), 1);
    // Nothing more to put back: nothing changes.
    QTest::keyClick(exit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.dlg->Pictures.Count(), 3);

    // The restored picture is saved as any other, turned.
    DecodedPicture stored;
    // The stored size is read before the save, because saving empties the list.
    ASSERT_EQ(LoadPictureFile(file, stored), DecodeStatus::Ok);
    ScratchFolder out("undo-delete");
    w.SaveInto(out.Path());
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    DecodedPicture saved;
    ASSERT_EQ(LoadPictureFile((out / "IMG_0002.jpg").string(), saved), DecodeStatus::Ok);
    // Width and height change places: a picture stored as 80 x 40 has to be saved as 40 x 80.
    EXPECT_EQ(QSize(saved.Width, saved.Height), QSize(stored.Height, stored.Width)) << "the quarter turn kept";
    EXPECT_EQ(w.boxes.Count(), 0u);
}

TEST(UndoDelete, AFullListTakesNothingBackAndDiscardingEndsTheUndo)
{
    Window w(false);
    ASSERT_EQ(w.InjectStill(64, 48), 0);
    ASSERT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
    const std::string deleted = w.dlg->Pictures.File(0);
    w.dlg->Pictures.Select(0);
    w.dlg->OnDelete();
    // The deleted picture no longer counts towards the limit, so MaxImages new ones fit.
    for (int i = 0; i < CVistrelDlg::MaxImages; ++i)
        ASSERT_EQ(w.InjectStill(32, 16, static_cast<BYTE>(i)), 0);
    w.dlg->OnUndoDelete();
    EXPECT_EQ(w.dlg->Pictures.Count(), CVistrelDlg::MaxImages);
    EXPECT_TRUE(w.dlg->StatusBar.GetText().startsWith("The list is full"));
    // A refused undo keeps the file. It goes when the pictures are discarded, together with the
    // record that DeletedCount() counts.
    EXPECT_TRUE(fs::exists(deleted));
    w.dlg->DiscardAllPictures();
    EXPECT_FALSE(fs::exists(deleted)) << "no undo after the pictures were discarded";
    EXPECT_EQ(w.dlg->Pictures.DeletedCount(), 0);
    EXPECT_EQ(w.boxes.Count(), 0u);
}

}  // namespace
