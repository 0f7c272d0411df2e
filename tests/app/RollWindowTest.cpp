// Rolls, file names and saving each picture as it is taken, in the main window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <fstream>
#include <set>

#include "pictures/ImageSaving.h"
#include "processing/ImageCodecs.h"
#include "resources/DialogBuilder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowOnSimulator.h"

namespace {

// Sends real key presses, so the dialog reacts as it does to a user. Selecting everything first
// makes the text replace the old content, and Return commits it.
void TypeInto(CVistrelDlg& dlg, int id, const QString& text)
{
    auto* edit = GetDlgItemAs<QLineEdit>(&dlg, id);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void Click(CVistrelDlg& dlg, int id)
{
    QTest::mouseClick(GetDlgItemAs<QAbstractButton>(&dlg, id), Qt::LeftButton);
}

// Paths are relative to the folder and include subfolders, as in "Film A/Film A_01.jpg". Folders
// themselves are left out, so an empty one goes unnoticed.
std::set<std::string> FilesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// Waits until no worker is running and every picture in the list is stored, running the event loop
// meanwhile. It returns false if that has not come about after 20 seconds.
bool WaitStored(CVistrelDlg& dlg)
{
    return QTest::qWaitFor(
        [&] { return !dlg.Pictures.AnyWorker() && dlg.Pictures.CountStored() == dlg.Pictures.Count(); }, 20000);
}

// Finds the label by how its text begins. An empty string comes back when there is none, so a
// check for some wording then fails.
QString Caption(CVistrelDlg& dlg)
{
    for (QLabel* label : dlg.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->text().startsWith("Final images to save"))
            return label->text();
    return {};
}

TEST(Rolls, FilesAreNamedByRollAndFrameAndANewRollStartsAtOne)
{
    ScratchFolder out("roll-names");
    {
        // The block closes this window before the next one is built, so that the next reads what
        // this one left behind.
        Window w;
        CVistrelDlg& dlg = *w.dlg;
        TypeInto(dlg, IDC_ROLL_NAME, "Film A");
        TypeInto(dlg, IDC_NAME_PATTERN, "{roll}_{frame}");
        Click(dlg, IDC_ROLL_FOLDERS);
        EXPECT_EQ(dlg.Roll.NextFrame, 1);
        w.InjectStill(64, 48, 1);
        w.InjectStill(64, 48, 2);
        // Frame numbers are given out as pictures are taken in, not when they are saved: two
        // pictures move the next frame from 1 to 3 before anything is written.
        EXPECT_EQ(dlg.Roll.NextFrame, 3);
        ASSERT_TRUE(WaitStored(dlg));
        w.SaveInto(out.Path());
        TypeInto(dlg, IDC_ROLL_NAME, "Film B");
        // Changing the roll's name alone restarts the count; the spin box has to follow the
        // member.
        EXPECT_EQ(dlg.Roll.NextFrame, 1);
        EXPECT_EQ(GetDlgItemAs<QSpinBox>(&dlg, IDC_NEXT_FRAME)->value(), 1);
        w.InjectStill(64, 48, 3);
        ASSERT_TRUE(WaitStored(dlg));
        w.SaveInto(out.Path());
        // The first save emptied its pictures into Film A, so the second adds just the one taken
        // under Film B.
        EXPECT_EQ(FilesIn(out.Path()),
                  (std::set<std::string>{"Film A/Film A_01.jpg", "Film A/Film A_02.jpg", "Film B/Film B_01.jpg"}));
        EXPECT_EQ(w.boxes.Count(), 0u);

        // A pattern that cannot name files is refused where it is typed; the one in use stays.
        TypeInto(dlg, IDC_NAME_PATTERN, "{reel}");
        EXPECT_EQ(dlg.NamePattern, "{roll}_{frame}");
        EXPECT_TRUE(dlg.StatusBar.GetText().contains("{reel}")) << dlg.StatusBar.GetText().toStdString();
    }
    // The next start goes on where this one ended.
    Window again;
    EXPECT_EQ(again.dlg->Roll.Name, "Film B");
    // Film B has had one picture, frame 1, so the count resumes at 2. The refused pattern was not
    // remembered either.
    EXPECT_EQ(again.dlg->Roll.NextFrame, 2);
    EXPECT_EQ(again.dlg->NamePattern, "{roll}_{frame}");
    EXPECT_TRUE(again.dlg->FolderPerRoll);
    EXPECT_EQ(GetDlgItemAs<QLineEdit>(again.dlg.get(), IDC_ROLL_NAME)->text(), "Film B");
}

// The default names are the old ones, and a picture deleted before it was saved gives its frame back.
TEST(Rolls, DefaultNamesAreUnchangedAndADeletedNewestFrameComesBack)
{
    ScratchFolder out("roll-default");
    Window w;
    CVistrelDlg& dlg = *w.dlg;
    EXPECT_EQ(dlg.NamePattern, DefaultNamePattern);
    // A foreign file holds number 1 under another extension. Numbers are compared without the
    // extension, so the remaining picture, frame 1, moves on to IMG_0002.jpg and this file is left
    // as it is.
    std::ofstream(out.Path() / "IMG_0001.tif") << "someone's";
    w.InjectStill(64, 48, 1);
    w.InjectStill(64, 48, 2);
    dlg.OnDelete();  // the newest
    // Two pictures had moved the count to 3; deleting the newest hands frame 2 back.
    EXPECT_EQ(dlg.Roll.NextFrame, 2);
    ASSERT_TRUE(WaitStored(dlg));
    w.SaveInto(out.Path());
    EXPECT_EQ(FilesIn(out.Path()), (std::set<std::string>{"IMG_0001.tif", "IMG_0002.jpg"}));
}

// A window that writes each picture to the folder as soon as it is stored. The folder is set and
// shown in its box before the option is switched on, so no picture can be saved to another place.
struct AtOnceWindow : Window {
    explicit AtOnceWindow(const fs::path& folder)
    {
        dlg->SavePath = QString::fromStdString(folder.string());
        dlg->DoDataExchange(false);
        Click(*dlg, IDC_SAVE_AT_ONCE);
        EXPECT_TRUE(dlg->SaveAtOnce);
    }
    // A picture taken in and written.
    bool Take(BYTE seed, int w = 64, int h = 48)
    {
        // Has to be read before the picture goes in. A full strip drops its oldest picture,
        // already written, to make room, so the count first falls by one: with 12 written the base
        // is 11, and the wait is for 12 again. Without the correction it would wait for 13, which
        // the strip cannot hold.
        const int written = dlg->Pictures.CountWritten() + (dlg->Pictures.Full() ? -1 : 0);
        InjectStill(w, h, seed);
        return QTest::qWaitFor([&] { return dlg->Pictures.CountWritten() == written + 1; }, 20000);
    }
};

TEST(SaveAtOnce, EachPictureIsSavedAsItIsStoredAndTheStripNeverFills)
{
    ScratchFolder out("at-once");
    AtOnceWindow w(out.Path());
    CVistrelDlg& dlg = *w.dlg;
    // Goes three pictures past a full strip, so the last three each push out an older one.
    for (int i = 1; i <= CVistrelDlg::MaxImages + 3; ++i)
        ASSERT_TRUE(w.Take(static_cast<BYTE>(i))) << i;
    EXPECT_EQ(dlg.Pictures.Count(), CVistrelDlg::MaxImages);
    EXPECT_EQ(dlg.Pictures.CountWritten(), CVistrelDlg::MaxImages);
    // Pictures dropped from the strip keep their files: 12 in the list, 15 on disk.
    EXPECT_EQ(FilesIn(out.Path()).size(), size_t(CVistrelDlg::MaxImages + 3));
    EXPECT_TRUE(FilesIn(out.Path()).count("IMG_0015.jpg"));
    EXPECT_EQ(w.boxes.Count(), 0u);
    EXPECT_TRUE(Caption(dlg).contains("all saved")) << Caption(dlg).toStdString();
    // The strip shows the latest: the newest picture is the last slot's.
    EXPECT_EQ(dlg.Pictures.Written(CVistrelDlg::MaxImages - 1).Path, (out.Path() / "IMG_0015.jpg").string());

    // A turn rewrites the newest's file, a delete removes it.
    dlg.SelectSlot(CVistrelDlg::MaxImages - 1);
    DecodedPicture straight, turned;
    ASSERT_EQ(LoadPictureFile((out.Path() / "IMG_0015.jpg").string(), straight), DecodeStatus::Ok);
    dlg.OnRotate();
    // Read straight after the turn without waiting, so OnRotate must have rewritten the file by
    // the time it returns.
    ASSERT_EQ(LoadPictureFile((out.Path() / "IMG_0015.jpg").string(), turned), DecodeStatus::Ok);
    EXPECT_EQ(turned.Width, straight.Height);
    EXPECT_EQ(turned.Height, straight.Width);
    // With a square picture the swapped sides above would match even if nothing had been turned.
    EXPECT_NE(turned.Width, turned.Height);
    dlg.OnDelete();
    EXPECT_FALSE(fs::exists(out.Path() / "IMG_0015.jpg"));
    // A file that is no longer the one written is left alone.
    dlg.SelectSlot(0);
    // The path is copied because the delete below takes this slot's picture out of the list.
    const fs::path first = dlg.Pictures.Written(0).Path;
    fs::remove(first);
    // The temporary stream closes at the end of the statement, so the new content is on disk
    // before OnDelete looks at the file.
    std::ofstream(first) << "theirs";
    dlg.OnDelete();
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(w.boxes.Count(), 0u);

    // Nothing to ask at the end: every picture is saved.
    dlg.close();
    EXPECT_EQ(w.boxes.Count(), 0u);
    EXPECT_TRUE(fs::exists(out.Path() / "IMG_0014.jpg"));
}

TEST(SaveAtOnce, APictureThatCannotBeWrittenStaysAndTheUserIsTold)
{
    ScratchFolder out("at-once-fails");
    // This subfolder is never created, so each write into it fails.
    AtOnceWindow w(out.Path() / "not there");
    CVistrelDlg& dlg = *w.dlg;
    w.InjectStill(64, 48, 1);
    // The failure is reported only after the background work ends, hence the wait. It is an ASSERT
    // because the next line reads the first entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.boxes.Count() > 0; }, 20000));
    EXPECT_NE(w.boxes.Entries()[0].Text.find("stays in the list"), std::string::npos) << w.boxes.Entries()[0].Text;
    EXPECT_EQ(dlg.Pictures.Count(), 1);
    EXPECT_EQ(dlg.Pictures.CountWritten(), 0);
    EXPECT_TRUE(Caption(dlg).contains("1 not saved yet")) << Caption(dlg).toStdString();
    // Save takes it once the folder is there.
    w.SaveInto(out.Path());
    EXPECT_EQ(dlg.Pictures.Count(), 0);
    // The failed attempt used up no number: the picture is still IMG_0001.
    EXPECT_EQ(FilesIn(out.Path()), (std::set<std::string>{"IMG_0001.jpg"}));
}

}  // namespace
