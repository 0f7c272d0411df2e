// The captured image list in the main window: snapshots on the simulated scanner, the strip,
// turning and deleting, and saving as the user does it.
#include <gtest/gtest.h>

#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTransform>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/WindowOnSimulator.h"
#include "app/DeviceOpening.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"
#include "processing/StillFrame.h"
#include "resources/StaticSurface.h"
#include "resources/StringTable.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Follows the list through taking, storing, deleting and taking again. Slots close up after a
// deletion, but a file keeps its name, so slot 1 goes from Tmp1.bmp to Tmp2.bmp while the next new
// file is Tmp3.bmp.
TEST(ImageList, ThreeSnapshotsThenDeletingTheMiddleOne)
{
    Window w;
    ASSERT_TRUE(w.session->Device().Result().Opened);
    // Connected before the first snapshot so that no signal is missed. Its wait() also runs the
    // event loop, which lets the picture arrive.
    QSignalSpy changed(w.dlg.get(), &CVistrelDlg::ImageListChanged);
    for (int i = 0; i < 3; ++i) {
        w.dlg->OnSnapshot();
        // Checked right after the call, before any event is handled, so the text must be set by
        // the command itself.
        EXPECT_EQ(w.dlg->StatusBar.GetText(), "Taking a snapshot...");
        // A busy bar moves while the picture is taken and developed.
        QProgressBar* bar = w.dlg->StatusBar.GetProgressCtrl();
        EXPECT_TRUE(bar->isVisible());
        // A maximum of 0, with the minimum at 0 too, is how Qt shows a bar that moves without a
        // known end.
        EXPECT_EQ(bar->maximum(), 0);
        ASSERT_TRUE(changed.wait(30000)) << "snapshot " << i;
        EXPECT_FALSE(bar->isVisible());
        // The bar must be given its ordinary range back, or its next use would start as a busy
        // one.
        EXPECT_EQ(bar->maximum(), 11);
    }
    ASSERT_EQ(w.dlg->Pictures.Count(), 3);
    EXPECT_EQ(w.FileName(0), "Tmp0.bmp");
    EXPECT_EQ(w.FileName(1), "Tmp1.bmp");
    EXPECT_EQ(w.FileName(2), "Tmp2.bmp");
    EXPECT_EQ(w.dlg->Pictures.Selected(), 2);
    EXPECT_EQ(w.dlg->HighlightedSlot, 2);
    // Pictures enter the list before their files are complete. The count of stored pictures and
    // the file size below are meaningful only after the workers are done.
    EXPECT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
    EXPECT_EQ(w.dlg->Pictures.CountStored(), 3);
    // A mode-1 picture, cropped to the chosen type, is stored at 2520 x 1680 (1800 DPI).
    EXPECT_EQ(fs::file_size(w.dlg->Pictures.File(0)), 54u + 2520u * 1680 * 3)
        << "mode " << w.dlg->Scan().ScanMode().DeviceMode() << " crop " << CropActive << "/" << CropKind << " still "
        << StillFrameHeader.biWidth << "x" << StillFrameHeader.biHeight;

    // The path is kept beforehand, because after the deletion slot 1 names another picture's file.
    const std::string middle = w.dlg->Pictures.File(1);
    w.dlg->Pictures.Select(1);
    w.dlg->OnDelete();
    EXPECT_EQ(w.dlg->Pictures.Count(), 2);
    EXPECT_EQ(w.FileName(0), "Tmp0.bmp");
    EXPECT_EQ(w.FileName(1), "Tmp2.bmp");
    EXPECT_TRUE(w.dlg->Pictures.File(2).empty());
    EXPECT_EQ(w.dlg->Pictures.Selected(), 1) << "the picture that moved up is selected";
    EXPECT_TRUE(fs::exists(middle)) << "kept while the delete can be undone";

    // The next picture's name is one no picture of this run had.
    w.dlg->OnSnapshot();
    ASSERT_TRUE(changed.wait(30000));
    EXPECT_EQ(w.FileName(2), "Tmp3.bmp");
    EXPECT_EQ(w.boxes.Count(), 0u);
}

// With two pictures the selection goes from 1 to 0 and then to -1 as they are deleted. The third
// delete finds nothing selected and must only show a message.
TEST(ImageList, DeletingTheLastAndTheOnlyPicture)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    ASSERT_EQ(w.InjectStill(64, 48), 0);
    ASSERT_EQ(w.InjectStill(64, 48), 0);
    w.dlg->OnDelete();  // the last one is selected
    EXPECT_EQ(w.dlg->Pictures.Selected(), 0);
    w.dlg->OnDelete();
    EXPECT_EQ(w.dlg->Pictures.Selected(), -1);
    EXPECT_EQ(w.dlg->HighlightedSlot, -1);
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    w.dlg->OnDelete();
    ASSERT_EQ(w.boxes.Count(), 1u);
    EXPECT_EQ(w.boxes.Entries()[0].Text, "Please select image!");
}

// The list holds 12 pictures. Both ways in are tried on a full one: the snapshot command and a
// still that arrives without it, and each must show its own message.
TEST(ImageList, AFullListRefusesSnapshotsAndStills)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(w.InjectStill(32, 16), 0);
    w.dlg->OnSnapshot();
    ASSERT_EQ(w.InjectStill(32, 16), E_FAIL);
    // A refusal must not free or take over the pixels.
    EXPECT_NE(StillFramePixels, nullptr) << "the refused picture stays where the intake put it";
    const auto entries = w.boxes.Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.Text, LoadStringResource(IDS_IMAGE_LIST_FULL));
        // The mask leaves only the icon bits, so the buttons of the message don't matter here.
        EXPECT_EQ(e.Flags & MB_ICONMASK, MB_ICONINFORMATION);
    }
    EXPECT_EQ(w.dlg->Pictures.Count(), 12);
}

TEST(ImageList, ANotificationWithoutAPictureDoesNotEnterTheList)
{
    Window w(false);
    delete[] StillFramePixels;
    // Null is what tells the intake that there is no picture; after the delete alone the pointer
    // would still look like one.
    StillFramePixels = nullptr;
    EXPECT_EQ(w.dlg->OnStillImageReady(), E_FAIL);
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    EXPECT_EQ(w.boxes.Count(), 1u);
}

// Two stills leave slot 1 selected, so the click on slot 0 must change the selection, and the two
// clicks that hit no picture must leave it at 0.
TEST(ImageList, ClicksSelectOnlySlotsWithPictures)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    w.InjectStill(64, 48);
    w.InjectStill(64, 48);
    ASSERT_EQ(w.dlg->Pictures.Selected(), 1);
    // The click is sent to the dialog at the slot's position, so the dialog has to work out which
    // slot was hit.
    QTest::mouseClick(w.dlg.get(), Qt::LeftButton, {}, w.dlg->ThumbnailWindows[0]->geometry().center());
    EXPECT_EQ(w.dlg->Pictures.Selected(), 0);
    QTest::mouseClick(w.dlg.get(), Qt::LeftButton, {}, w.dlg->ThumbnailWindows[5]->geometry().center());
    EXPECT_EQ(w.dlg->Pictures.Selected(), 0) << "an empty slot";
    // topRight() is still inside the slot, on its last column. Two columns further on lies in the
    // space before the next slot.
    const QRect gap(w.dlg->ThumbnailWindows[0]->geometry().topRight() + QPoint(2, 10), QSize(1, 1));
    QTest::mouseClick(w.dlg.get(), Qt::LeftButton, {}, gap.topLeft());
    EXPECT_EQ(w.dlg->Pictures.Selected(), 0) << "between slots";
}

// The 64 x 48 picture stands 48 x 64 after one turn, so it leaves black at the left and right of
// the slot. A second turn makes it landscape again and the left edge is covered. The middle row is
// sampled, where black can only come from the sides.
TEST(ImageList, AQuarterTurnShowsThePortraitThumbnailCentredOnBlack)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    w.InjectStill(64, 48);
    w.dlg->OnRotate();
    const QImage& slot = w.dlg->ThumbnailWindows[0]->Canvas();
    EXPECT_EQ(slot.pixelColor(0, slot.height() / 2), QColor(0, 0, 0));
    EXPECT_EQ(slot.pixelColor(slot.width() - 1, slot.height() / 2), QColor(0, 0, 0));
    w.dlg->OnRotate();
    EXPECT_NE(w.dlg->ThumbnailWindows[0]->Canvas().pixelColor(0, slot.height() / 2), QColor(0, 0, 0));
}

// The folder is read from the scratch object, so the scratch object has to be declared first:
// members are initialised in the order of their declaration.
class SaveFolder : public testing::Test {
protected:
    ScratchFolder scratch{"image-list-save"};
    const fs::path folder = scratch.Path();
};

// Compares the saved file with the same two steps done by Qt on the full picture. The sides differ
// and one corner is marked, so a missing step, a turn the other way or the wrong order gives
// another size or other pixels.
TEST_F(SaveFolder, MirrorThenRotateIsSavedAsTheThumbnailShowsIt)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);  // stored at its own size
    const int W = 96, H = 64;
    // A smooth picture with a corner marker, so any wrong turn shows.
    delete[] StillFramePixels;
    // A row is 96 * 3 = 288 bytes, a multiple of 4, so the rows need no padding.
    StillFramePixels = new BYTE[W * H * 3];
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The top row, y = 0, goes to the last row of the buffer: its first pixel lies at 63 *
            // 96 * 3 = 18144.
            BYTE* p = &StillFramePixels[((H - 1 - y) * W + x) * 3];  // bottom-up
            const bool marker = x < 24 && y < 16;
            // The slopes stay within a byte: at most 95 * 2 = 190 here and 63 * 3 = 189 below.
            // Gentle slopes also lose little in JPEG.
            p[0] = marker ? 255 : static_cast<BYTE>(x * 2);
            p[1] = marker ? 255 : static_cast<BYTE>(y * 3);
            p[2] = marker ? 255 : 40;
        }
    StillFrameHeader = BITMAPINFOHEADER{40, W, H, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Made before the intake runs, with memory of its own, and flipped to top-down as QImage
    // counts its rows.
    const QImage full = QImage(StillFramePixels, W, H, W * 3, QImage::Format_BGR888).mirrored(false, true).copy();
    ASSERT_EQ(w.dlg->OnStillImageReady(), 0);
    w.dlg->OnMirror();
    w.dlg->OnRotate();
    EXPECT_EQ(w.dlg->Pictures.Orientation(0), 7);

    w.dlg->SavePath = QString::fromStdString(folder.string());
    w.dlg->DoDataExchange(false);
    w.dlg->OnSave();
    EXPECT_EQ(w.boxes.Count(), 0u);
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    DecodedPicture jpeg;
    ASSERT_EQ(LoadPictureFile((folder / "IMG_0001.jpg").string(), jpeg), DecodeStatus::Ok);
    // The thumbnail's two steps on the full picture.
    const QImage turned = full.mirrored(true, false).transformed(QTransform().rotate(90)).convertToFormat(QImage::Format_BGR888);
    ASSERT_EQ(jpeg.Width, turned.width());
    ASSERT_EQ(jpeg.Height, turned.height());
    // JPEG at its default quality: within 40 per byte (the marker's hard edge) and 4 on average.
    long total = 0;
    int worst = 0;
    for (int y = 0; y < turned.height(); ++y) {
        const BYTE* seen = turned.constScanLine(y);
        // The decoded rows run bottom-up and the expected ones top-down, so row y is compared with
        // row Height - 1 - y. Both hold blue, green and red in that order.
        const BYTE* decoded = &jpeg.Pixels[size_t(jpeg.Height - 1 - y) * jpeg.Width * 3];
        for (int i = 0; i < jpeg.Width * 3; ++i) {
            const int d = std::abs(int(seen[i]) - int(decoded[i]));
            total += d;
            worst = std::max(worst, d);
        }
    }
    EXPECT_LE(worst, 40);
    EXPECT_LE(double(total) / (jpeg.Width * jpeg.Height * 3), 4.0);
}

// Four saves that can't go ahead, run in one window. Each must show exactly one message and leave
// the list as it was.
TEST_F(SaveFolder, RefusalsKeepEveryPicture)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    struct Case {
        QString path;
        bool withPicture;
        std::string message;
    };
    const std::string missing = (folder / "missing").string();
    const std::string file = (folder / "a file").string();
    // Makes a plain file with the path that the third case gives as a folder.
    std::ofstream(file) << "x";
    const Case cases[] = {
        {"", true,
         "Choose the folder to save to: type it under \"Save to this location:\" or press the folder button beside it."},
        {QString::fromStdString(missing), true,
         "The folder \"" + missing + "\" does not exist.\n\nCreate it and save the pictures there?"},
        {QString::fromStdString(file), true, "\"" + file + "\" is a file, not a folder. Choose a folder to save to."},
        {QString::fromStdString(folder.string()), false, "There are no pictures to save yet: take one with Snapshot first."},
    };
    w.boxes.DefaultYesNo = IDNO;  // the folder is not to be made
    for (const Case& c : cases) {
        w.boxes.Clear();
        // The picture is made once and must outlast the first three refusals. The last case
        // deletes it to reach the empty list, so the order of the cases matters.
        if (c.withPicture && w.dlg->Pictures.Count() == 0)
            w.InjectStill(32, 16);
        if (!c.withPicture) {
            w.dlg->Pictures.Select(0);
            w.dlg->OnDelete();
        }
        w.dlg->SavePath = c.path;
        w.dlg->DoDataExchange(false);
        w.dlg->OnSave();
        ASSERT_EQ(w.boxes.Count(), 1u) << c.message;
        EXPECT_EQ(w.boxes.Entries()[0].Text, c.message);
        EXPECT_EQ(w.dlg->Pictures.Count(), c.withPicture ? 1 : 0);
    }
    // Answering no must not create the folder. Once the helper file is gone, nothing else may be
    // left behind.
    EXPECT_FALSE(fs::exists(missing));
    fs::remove(file);
    EXPECT_TRUE(fs::is_empty(folder));
}

// A folder that does not exist yet is made when the user says so, and the pictures go there; one
// that cannot be made is reported with the system's reason.
TEST_F(SaveFolder, AMissingFolderIsOfferedToBeCreated)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    w.InjectStill(32, 16);
    // Two levels are missing, so the parent has to be created as well.
    const fs::path made = folder / "new" / "scans";
    w.boxes.QueueAnswers({IDYES});
    w.SaveInto(made);
    ASSERT_GE(w.boxes.Count(), 1u);
    EXPECT_EQ(w.boxes.Entries()[0].Flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_TRUE(fs::exists(made / "IMG_0001.jpg"));
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);

    w.InjectStill(32, 16);
    // A plain file in the middle of the path makes creating the folder below it fail, for root
    // too.
    std::ofstream(folder / "plain") << "x";
    w.boxes.Clear();
    w.boxes.QueueAnswers({IDYES});
    w.SaveInto(folder / "plain" / "below");
    // The question comes first and the failure second.
    ASSERT_EQ(w.boxes.Count(), 2u);
    // Finding the text at position 0 means the message starts with it. The system's reason that
    // follows is left open, as its wording varies.
    EXPECT_EQ(w.boxes.Entries()[1].Text.rfind("The folder \"" + (folder / "plain" / "below").string() +
                                                  "\" could not be created: ",
                                              0),
              0u)
        << w.boxes.Entries()[1].Text;
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
}

// One failing picture must not stop the others: the second is saved and leaves the list, while the
// first stays with its file.
TEST_F(SaveFolder, PicturesThatCouldNotBeSavedStayInTheList)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    w.InjectStill(32, 16);
    w.InjectStill(32, 16, 7);
    // The file must be completely written before it is damaged, or a worker could still write the
    // good picture over the damage.
    ASSERT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
    // The first picture's file is damaged: it cannot be saved and must not be thrown away.
    const std::string damaged = w.dlg->Pictures.File(0);
    std::ofstream(damaged, std::ios::trunc) << "BM damaged";
    w.dlg->SavePath = QString::fromStdString(folder.string());
    w.dlg->DoDataExchange(false);
    w.dlg->OnSave();
    EXPECT_EQ(w.boxes.Count(), 1u);
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
    EXPECT_EQ(w.dlg->Pictures.File(0), damaged);
    EXPECT_TRUE(fs::exists(damaged));
    // The saved picture is number 2, as its place in the list was, although number 1 was not
    // written.
    EXPECT_TRUE(fs::exists(folder / "IMG_0002.jpg"));
    EXPECT_EQ(w.dlg->StatusBar.GetText(), QString("Saved 1 of 2 pictures to %1; 1 stays in the list").arg(folder.c_str()));
}

// Saves three pictures and then one, recording every step of the bar. The first round must give 1
// of 3, 2 of 3 and 3 of 3, the second just 1 of 1.
TEST_F(SaveFolder, ProgressCountsThePictureInHandAndTheEndSaysWhereTheyWent)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    QProgressBar* bar = w.dlg->StatusBar.GetProgressCtrl();
    for (const int count : {3, 1}) {
        for (int i = 0; i < count; ++i)
            w.InjectStill(32, 16, static_cast<BYTE>(i));
        ASSERT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
        std::vector<std::pair<int, int>> seen;  // value, maximum
        const auto connection = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
            // A value of 0 is the bar being reset, not a picture being worked on. The maximum is
            // read at the same moment, since it changes from run to run.
            if (value > 0)
                seen.emplace_back(value, bar->maximum());
        });
        w.SaveInto(folder);
        // The handler writes to a vector that lives for this round only, so it must be cut off
        // before the round ends.
        QObject::disconnect(connection);
        // Picture k of n is worked on with the bar at k of n; one picture is a full bar, not a busy one.
        std::vector<std::pair<int, int>> expected;
        for (int k = 1; k <= count; ++k)
            expected.emplace_back(k, count);
        EXPECT_EQ(seen, expected);
        EXPECT_FALSE(bar->isVisible());
        const QString summary = count == 1 ? QString("Saved 1 picture to %1").arg(folder.c_str())
                                           : QString("Saved %1 pictures to %2").arg(count).arg(folder.c_str());
        EXPECT_EQ(w.dlg->StatusBar.GetText(), summary);
    }
    EXPECT_EQ(w.boxes.Count(), 0u);
    // The summary stays until the next command.
    w.dlg->PumpMessages();
    EXPECT_TRUE(w.dlg->StatusBar.GetText().startsWith("Saved 1 picture"));
    w.dlg->OnQualityButton(IDC_DPI_3600);
    EXPECT_EQ(w.dlg->StatusBar.GetText(), "Ready");
}

// A folder of its own kind for a test: a small or read-only file system when this machine lets
// us mount one (as root), else (read-only only) a folder without write permission for a user.
struct TestMount {
    fs::path path;
    bool mounted = false;
    TestMount(const fs::path& where, const char* options) : path(where)
    {
        fs::create_directories(path);
        // Mounting is tried only as root, and failure is no error: the flag stays false and the
        // test chooses another way or skips.
        mounted = ::geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    // Changes the existing mount in place, so a folder can be prepared while writable and then
    // made read-only.
    void Remount(unsigned long flags, const char* options)
    {
        ::mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | flags, options);
    }
    ~TestMount()
    {
        // A detached unmount succeeds even while a file in it is still open.
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
};

TEST_F(SaveFolder, AReadOnlyFolderIsReportedAndKeepsThePictures)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    w.InjectStill(32, 16);
    w.InjectStill(32, 16, 3);
    TestMount ro(folder / "ro", "size=1m");
    if (ro.mounted)
        ro.Remount(MS_RDONLY, "size=1m");
    else if (::geteuid() != 0)
        fs::permissions(ro.path, fs::perms::owner_read | fs::perms::owner_exec);
    else
        GTEST_SKIP() << "needs a read-only mount or a non-root user";
    w.SaveInto(ro.path);
    // Gives the write permission back, so the folder can be used and removed normally again.
    if (!ro.mounted)
        fs::permissions(ro.path, fs::perms::owner_all);
    // Two pictures fail for the same reason, and the user is told once.
    ASSERT_EQ(w.boxes.Count(), 1u) << "one message, not one per picture";
    EXPECT_EQ(w.boxes.Entries()[0].Text.find("Error code"), std::string::npos);
    EXPECT_NE(w.boxes.Entries()[0].Text.find("Could not save"), std::string::npos);
    EXPECT_EQ(w.dlg->Pictures.Count(), 2);
    // Both pictures still have their stored files, so saving them to another folder remains
    // possible.
    EXPECT_EQ(w.dlg->Pictures.CountStored(), 2);
}

// The raw picture is 512 * 512 * 3 = 786,432 bytes against 16 KiB of space, so writing starts and
// then fails for lack of room.
TEST_F(SaveFolder, AFullFolderIsReportedLeavesNoPartialFileAndKeepsThePicture)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);
    w.InjectStill(512, 512);  // a busy picture: its JPEG is far larger than the file system
    TestMount full(folder / "full", "size=16k");
    if (!full.mounted)
        GTEST_SKIP() << "needs a small tmpfs (root); the full disk itself is covered by the save run's tests";
    w.SaveInto(full.path);
    ASSERT_EQ(w.boxes.Count(), 1u);
    // The message must join the file's name with the system's own text for a full disk.
    EXPECT_NE(w.boxes.Entries()[0].Text.find(std::string("IMG_0001.jpg\": ") + std::strerror(ENOSPC)), std::string::npos)
        << w.boxes.Entries()[0].Text;
    // The part that was written before the space ran out must have been removed.
    EXPECT_TRUE(fs::is_empty(full.path));
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
    EXPECT_EQ(w.dlg->Pictures.CountStored(), 1);
}

}  // namespace
