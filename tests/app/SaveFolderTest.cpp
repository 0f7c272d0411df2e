// The save folder across runs and as typed: the last run's folder comes back at start while it
// is there, and a "~" in the box is the home folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>

#include "app/Profile.h"
#include "resources/DialogBuilder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowOnSimulator.h"

namespace {

QString BoxText(CVistrelDlg& dlg)
{
    return GetDlgItemAs<QLineEdit>(&dlg, IDC_SAVE_LOCATION)->text();
}

TEST(SaveFolderAcrossRuns, TheLastRunsFolderComesBackWhileItIsThere)
{
    ScratchFolder scratch("save-folder-kept");
    const QString kept = QString::fromStdString((scratch / "Roll 7").string());
    ASSERT_TRUE(QDir().mkpath(kept));
    {
        WindowOnSimulator w(std::nullopt);
        GetDlgItemAs<QLineEdit>(w.dlg.get(), IDC_SAVE_LOCATION)->setText(kept);
        // Setting the text does not by itself change SavePath; this call takes the box's content
        // into the member, and the next run then finds it after the close.
        w.dlg->DoDataExchange(true);
        w.dlg->close();
    }
    {
        WindowOnSimulator w(std::nullopt);
        EXPECT_EQ(w.dlg->SavePath, kept);
        EXPECT_EQ(BoxText(*w.dlg), kept);
        w.dlg->close();
    }
    // The folder has gone since: the default, without a word.
    ASSERT_TRUE(QDir(kept).removeRecursively());
    WindowOnSimulator w(std::nullopt);
    // A remembered folder that no longer exists is not created again; the system's pictures folder
    // takes its place in both the member and the box.
    EXPECT_EQ(w.dlg->SavePath, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(BoxText(*w.dlg), w.dlg->SavePath);
    EXPECT_EQ(w.boxes.Count(), 0u);
}

TEST(SaveFolderAcrossRuns, ALeadingTildeIsTheHomeFolder)
{
    const QString home = QDir::homePath();
    // Only a "~" that stands alone or is followed by "/" is expanded, and a trailing slash is
    // kept. "~roll" is an ordinary name, and a tilde further along the path stays as typed.
    const struct {
        QString typed, meant;
    } cases[] = {
        {"~", home},
        {"~/", home + "/"},
        {"~/Roll 1", home + "/Roll 1"},
        {"~roll", "~roll"},
        {"/films/~/Roll 1", "/films/~/Roll 1"},
        {"Roll ~1", "Roll ~1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVistrelDlg::ExpandHomeFolder(c.typed), c.meant) << c.typed.toStdString();
}

TEST(SaveFolderAcrossRuns, SavingToATildeFolderWritesIntoTheHomeFolder)
{
    ScratchFolder scratch("save-folder-tilde");
    const QByteArray home = qgetenv("HOME");
    // QDir::homePath follows HOME on Unix, so "~/Roll 1" becomes "Roll 1" inside the scratch
    // folder and the real home folder is not touched. The variable belongs to the whole process,
    // which is why the old value is kept.
    qputenv("HOME", QByteArray::fromStdString(scratch.Path().string()));
    {
        Window w(false);
        ASSERT_EQ(w.InjectStill(64, 48), 0);
        GetDlgItemAs<QLineEdit>(w.dlg.get(), IDC_SAVE_LOCATION)->setText("~/Roll 1");
        // OnSave asks during the call, so the answer must be queued first.
        w.boxes.QueueAnswers({IDYES});  // make the folder
        w.dlg->OnSave();
        EXPECT_EQ(w.dlg->Pictures.Count(), 0);
        EXPECT_TRUE(fs::exists(scratch / "Roll 1" / "IMG_0001.jpg"));
        // A tilde taken literally would make a folder named "~", either in the working directory
        // or in the scratch folder.
        EXPECT_FALSE(fs::exists(fs::current_path() / "~" / "Roll 1"));
        EXPECT_FALSE(fs::exists(scratch / "~"));
    }
    // Put back only after the inner block has destroyed the window, so the window sees one home
    // folder for its whole life.
    qputenv("HOME", home);
}

}  // namespace
