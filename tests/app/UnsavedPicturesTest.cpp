// Pictures are never lost or mixed up: each window's own temporary folder, pictures of ended runs
// offered back at start-up, failed and unfinished stores, and the question before the window ends.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <fstream>
#include <thread>

#include "tests/support/WindowOnSimulator.h"
#include "pictures/ImageOrientation.h"
#include "processing/ImageCodecs.h"
#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Drives the application window on a simulator and checks what becomes of pictures that were taken
// but not yet saved. Tests inject single-colour stills into the window, let the background store
// finish, then look at the picture list, the recorded message boxes and the files on disk, where
// the colour tells which picture ended up under which name. A killed run is imitated by abandoning
// a window, and the next window constructed finds its folder. Run folders share one parent, so
// what a test leaves there can be offered to windows of later tests.
constexpr BYTE Red[3] = {0, 0, 255};  // B, G, R
constexpr BYTE Blue[3] = {255, 0, 0};

// A still of one colour, handed to the window as the still intake does.
LRESULT InjectColour(Window& w, const BYTE* bgr, int width = 32, int height = 16)
{
    // The frame buffer is shared by all windows of the process, so each injected still frees and
    // replaces the one before. It must therefore be null or come from new[], and a window may not
    // rely on it after the next injection.
    delete[] StillFramePixels;
    // Rows are written without padding, so width * 3 has to be a multiple of four to agree with
    // the header's bitmap layout. The widths used here fit: 32 gives 96 bytes a row and 256 gives
    // 768.
    StillFramePixels = new BYTE[size_t(width) * height * 3];
    for (size_t i = 0; i < size_t(width) * height; ++i)
        std::copy(bgr, bgr + 3, StillFramePixels + i * 3);
    // An image size of 0 is valid for uncompressed BI_RGB data. The positive height means rows run
    // bottom-up, which makes no difference to a picture of one colour.
    StillFrameHeader = BITMAPINFOHEADER{40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    return w.dlg->OnStillImageReady();
}

// The colour at the middle of a saved JPEG, as B, G, R.
std::array<int, 3> MiddleColour(const fs::path& file)
{
    DecodedPicture picture;
    // EXPECT is needed because gtest's ASSERT macros return without a value and do not compile in
    // a function that returns one. Execution goes on after a failed load, hence the check for an
    // empty picture below.
    EXPECT_EQ(LoadPictureFile(file.string(), picture), DecodeStatus::Ok) << file;
    if (picture.Pixels.empty())
        return {-1, -1, -1};
    // Pixels are taken as tightly packed triples. For a 32 x 16 picture this is row 8, column 16,
    // at byte (8 * 32 + 16) * 3 = 816.
    const BYTE* p = &picture.Pixels[(size_t(picture.Height / 2) * picture.Width + picture.Width / 2) * 3];
    return {p[0], p[1], p[2]};
}

// Compares channel by channel with a tolerance of 24, since JPEG does not keep colours exactly.
// Against Red, {3, 2, 250} passes, while {0, 0, 230} is 25 off and fails. The {-1, -1, -1} of an
// unreadable file matches neither Red nor Blue, being 256 away in one channel.
bool Near(const std::array<int, 3>& colour, const BYTE (&bgr)[3])
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(colour[c] - bgr[c]) > 24)
            return false;
    return true;
}

// A window without a camera whose pictures are stored at their own size.
struct SmallWindow : Window {
    // Questions about earlier runs come up while the base window is being constructed, so their
    // answers have to be passed in here; queueing them on the finished window would be too late.
    explicit SmallWindow(std::initializer_list<int> startAnswers = {}) : Window(false, startAnswers)
    {
        dlg->Scan().ScanMode().SetDeviceMode(3);
    }
};

// Waits (events running) until `condition` holds.
template <typename F>
bool WaitFor(F condition)
{
    // Gives up after 5000 ms and returns false, so callers have to assert the result.
    return QTest::qWaitFor(condition, 5000);
}

// Needs a living dialog: callers that check the folder after a window has gone must fetch the path
// beforehand.
fs::path RunFolderOf(const Window& w)
{
    return w.dlg->Pictures.FolderPath();
}

// Lists plain files as well as folders, in no fixed order, and gives an empty list when the parent
// does not exist. Comparing the result directly is therefore only sound for a single expected
// entry.
std::vector<fs::path> FoldersIn(const fs::path& parent)
{
    std::vector<fs::path> folders;
    if (fs::exists(parent))
        for (const auto& e : fs::directory_iterator(parent))
            folders.push_back(e.path());
    return folders;
}

// A run that takes pictures of these colours and is then killed; its folder.
fs::path EndedRun(std::initializer_list<const BYTE*> colours)
{
    // No answers are queued for the start. When another ended run is already on disk, this
    // window's question gets the cautious answer, which leaves that run's pictures alone, so
    // several ended runs can be built up one after another.
    SmallWindow killed;
    for (const BYTE* bgr : colours)
        InjectColour(killed, bgr);
    // The store runs in the background. Abandoning the window earlier could leave files missing or
    // half written, and the tests count on finding one for each colour.
    killed.dlg->WaitForWorkers();
    const fs::path folder = RunFolderOf(killed);
    killed.Abandon();
    return folder;
}

class Pictures : public testing::Test {
protected:
    ScratchFolder scratch{"unsaved-pictures"};
    // Members are initialised in the order they are declared, so this has to stay below scratch,
    // whose path it reads.
    const fs::path folder = scratch.Path();
};

TEST_F(Pictures, TwoWindowsAtOnceNeverTouchEachOthersFiles)
{
    SmallWindow a;
    SmallWindow b;
    // Both windows name their first picture Tmp0.bmp, so separate folders are the only thing that
    // keeps the two files apart.
    ASSERT_NE(a.dlg->Pictures.FolderPath(), b.dlg->Pictures.FolderPath());
    EXPECT_EQ(fs::path(RunFolderOf(a)).parent_path(), fs::path(RunFolderOf(b)).parent_path());
    ASSERT_EQ(InjectColour(a, Red), 0);
    ASSERT_EQ(InjectColour(b, Blue), 0);
    ASSERT_EQ(a.dlg->WaitForWorkers(), WAIT_OBJECT_0);
    ASSERT_EQ(b.dlg->WaitForWorkers(), WAIT_OBJECT_0);
    EXPECT_EQ(a.FileName(0), "Tmp0.bmp");
    EXPECT_EQ(b.FileName(0), "Tmp0.bmp");

    // The second window is closed and its picture discarded: the first one's stays, and saves.
    b.boxes.QueueAnswers({IDNO});
    b.dlg->close();
    EXPECT_FALSE(fs::exists(RunFolderOf(b)));
    ASSERT_TRUE(fs::exists(a.dlg->Pictures.File(0)));
    b.dlg.reset();
    // A window started now sees neither folder as left behind.
    SmallWindow c;
    EXPECT_EQ(c.dlg->Pictures.Count(), 0);
    // Drops whatever was recorded so far, so that the count below covers only the save made by the
    // first window.
    c.boxes.Clear();
    a.SaveInto(folder);
    EXPECT_EQ(c.boxes.Count(), 0u);  // the newest recorder hears every window
    EXPECT_EQ(a.dlg->Pictures.Count(), 0);
    EXPECT_TRUE(Near(MiddleColour(folder / "IMG_0001.jpg"), Red));
}

TEST_F(Pictures, AnEndedRunsPicturesComeBackIntoTheList)
{
    const fs::path ended = EndedRun({Red, Blue});
    ASSERT_TRUE(fs::exists(ended / "Tmp1.bmp"));

    SmallWindow w({IDYES});
    // Taken straight after construction, so it holds just the boxes shown during start-up.
    const auto early = w.boxes.Entries();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].Text,
              "2 pictures taken in an earlier session were not saved.\r\n\r\n"
              "Yes: bring them back into the image list\r\nNo: discard them\r\n"
              "Cancel: keep them on disk and ask again at the next start");
    EXPECT_EQ(early[0].Flags, MB_YESNOCANCEL | MB_ICONQUESTION);
    ASSERT_EQ(w.dlg->Pictures.Count(), 2);
    EXPECT_EQ(w.dlg->Pictures.Selected(), 0);
    // The pictures' files now lie in the new window's own folder and the old folder is gone, so a
    // later start cannot offer the same pictures again.
    EXPECT_FALSE(fs::exists(ended)) << "taken over whole";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(w.dlg->Pictures.State(i), StoreState::Stored);
        EXPECT_FALSE(w.dlg->Thumbnails[i].isNull());
        EXPECT_EQ(fs::path(w.dlg->Pictures.File(i)).parent_path(), RunFolderOf(w));
    }
    // The thumbnails are rebuilt from the files: red first, as they were taken.
    EXPECT_EQ(w.dlg->Thumbnails[0].pixelColor(3, 3), QColor(255, 0, 0));
    EXPECT_EQ(w.dlg->Thumbnails[1].pixelColor(3, 3), QColor(0, 0, 255));
    // A new picture takes a name none of them has.
    InjectColour(w, Blue);
    EXPECT_EQ(w.dlg->Pictures.File(2), w.dlg->Pictures.FolderPath() + "/Tmp2.bmp");
    w.SaveInto(folder);
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    EXPECT_TRUE(Near(MiddleColour(folder / "IMG_0001.jpg"), Red));
    EXPECT_TRUE(Near(MiddleColour(folder / "IMG_0002.jpg"), Blue));
}

TEST_F(Pictures, ATurnedPictureComesBackTurned)
{
    fs::path ended;
    QImage shown;
    {
        SmallWindow killed;
        InjectColour(killed, Red, 32, 16);
        InjectColour(killed, Blue, 32, 16);
        killed.dlg->Pictures.Select(0);
        killed.dlg->OnRotate();
        killed.dlg->OnMirror();
        killed.dlg->Pictures.Select(1);
        killed.dlg->OnMirror();
        killed.dlg->OnMirror();  // turned back: nothing is kept for it
        killed.dlg->WaitForWorkers();
        // The turned thumbnail is copied while the killed window still exists, to be compared with
        // the one the next window rebuilds from disk.
        shown = killed.dlg->Thumbnails[0];
        ended = RunFolderOf(killed);
        killed.Abandon();
    }
    SmallWindow w({IDYES});
    ASSERT_EQ(w.dlg->Pictures.Count(), 2);
    // The rotation was made first and the mirroring second, and the later step is the first
    // argument. The order matters: a quarter turn and a flip give different results when swapped.
    EXPECT_EQ(w.dlg->Pictures.Orientation(0), ComposeOrientation(RotateNoneFlipX, Rotate90FlipNone));
    EXPECT_EQ(w.dlg->Pictures.Orientation(1), 0);
    // The thumbnail is the turned one the user saw.
    EXPECT_LT(w.dlg->Thumbnails[0].width(), w.dlg->Thumbnails[0].height());
    EXPECT_EQ(w.dlg->Thumbnails[0], shown);
    w.SaveInto(folder);
    DecodedPicture first;
    ASSERT_EQ(LoadPictureFile((folder / "IMG_0001.jpg").string(), first), DecodeStatus::Ok);
    // The still was 32 x 16, so a quarter turn swaps its sides. The saved file has to decode to
    // the turned shape, not just the thumbnail.
    EXPECT_EQ(first.Width, 16);
    EXPECT_EQ(first.Height, 32);
    // Saved pictures leave no code behind in the folder.
    for (const auto& entry : fs::directory_iterator(RunFolderOf(w)))
        EXPECT_EQ(entry.path().filename().string().find(".turn"), std::string::npos) << entry.path();
}

TEST_F(Pictures, AnEndedRunsPicturesAreDiscardedOrKeptAsTheUserSays)
{
    const fs::path ended = EndedRun({Red});
    {
        SmallWindow later({IDCANCEL});
        EXPECT_EQ(later.boxes.Count(), 1u);
        EXPECT_EQ(later.dlg->Pictures.Count(), 0);
        EXPECT_TRUE(fs::exists(ended / "Tmp0.bmp")) << "kept for the next start";
    }
    SmallWindow w({IDNO});
    EXPECT_EQ(w.boxes.Count(), 1u) << "asked again";
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    EXPECT_FALSE(fs::exists(ended));
    // Stricter than checking that the ended folder is gone: the shared parent may hold nothing but
    // this window's folder. That also fails if an earlier test left something behind.
    EXPECT_EQ(FoldersIn(fs::path(RunFolderOf(w)).parent_path()), std::vector<fs::path>{RunFolderOf(w)});
}

TEST_F(Pictures, WhatDoesNotFitStaysOnDiskAndIsOfferedAgain)
{
    std::vector<fs::path> ended;
    // Two runs of seven make 14 pictures. The list takes 12, which leaves 2 on disk for the next
    // start.
    for (int run = 0; run < 2; ++run)
        ended.push_back(EndedRun({Red, Blue, Red, Blue, Red, Blue, Red}));
    {
        SmallWindow w({IDYES});
        EXPECT_EQ(w.dlg->Pictures.Count(), 12);
        const auto early = w.boxes.Entries();
        ASSERT_EQ(early.size(), 2u);
        EXPECT_NE(early[0].Text.find("14 pictures"), std::string::npos);
        EXPECT_EQ(early[1].Text.rfind("2 pictures of the earlier session could not be brought back", 0), 0u)
            << early[1].Text;
        EXPECT_EQ(early[1].Flags & MB_ICONMASK, MB_ICONINFORMATION);
    }  // its twelve are discarded at its close
    SmallWindow again;
    ASSERT_EQ(again.boxes.Count(), 1u);
    EXPECT_NE(again.boxes.Entries()[0].Text.find("2 pictures taken in an earlier session"), std::string::npos);
    EXPECT_EQ(again.dlg->Pictures.Count(), 0) << "the cautious answer keeps them where they are";
    // Which of the two folders keeps the remaining pictures is left open, so both are counted. A
    // folder that was taken over completely no longer exists and has to be skipped, as iterating
    // over it would throw.
    std::size_t left = 0;
    for (const fs::path& f : ended)
        if (fs::exists(f))
            for (const auto& e : fs::directory_iterator(f))
                left += e.path().extension() == ".bmp";
    EXPECT_EQ(left, 2u);
    // Tidy up for the tests that follow.
    for (const fs::path& f : ended)
        fs::remove_all(f);
}

TEST_F(Pictures, AFailedStoreIsMarkedNamedWhenSavingAndDeletable)
{
    // An earlier run left a red picture under the name the next picture gets.
    const fs::path ended = EndedRun({Red});
    // Cancel keeps the red Tmp0.bmp on disk, so the blue picture's file has the same name in a
    // different folder. A mix-up would save the red picture in place of the failed blue one.
    SmallWindow w({IDCANCEL});
    w.boxes.Clear();
    // The blue picture's store fails: something stands in the way of its file.
    w.dlg->Pictures.BeforeStore = [](const std::string& file) { fs::create_directories(file); };
    // Taking the still succeeds even though its store will fail. The failure belongs to the
    // background worker and shows only later, in the picture's state and a message box.
    ASSERT_EQ(InjectColour(w, Blue), 0);
    w.dlg->WaitForWorkers();
    // The workers having ended is not enough: the report reaches the user through the event loop,
    // so events must run before the box can be counted.
    ASSERT_TRUE(WaitFor([&] { return w.boxes.Count() == 1; }));
    EXPECT_EQ(w.dlg->Pictures.State(0), StoreState::Failed);
    ASSERT_EQ(w.boxes.Count(), 1u);
    EXPECT_EQ(w.boxes.Entries()[0].Text.rfind("The picture could not be kept in the temporary folder \"", 0), 0u)
        << w.boxes.Entries()[0].Text;
    // The hook put a directory where the file should go, so opening it for writing fails with
    // EISDIR. The message has to pass on that system reason.
    EXPECT_NE(w.boxes.Entries()[0].Text.find(std::strerror(EISDIR)), std::string::npos) << w.boxes.Entries()[0].Text;
    // Marked on its thumbnail: red over the blue picture at a corner of the slot.
    const QImage& slot = w.dlg->ThumbnailWindows[0]->Canvas();
    EXPECT_EQ(slot.pixelColor(1, slot.height() / 2), QColor(230, 0, 0));
    EXPECT_EQ(w.dlg->Preview->Canvas().pixelColor(1, 40), QColor(230, 0, 0));

    w.boxes.Clear();
    w.SaveInto(folder);
    EXPECT_TRUE(fs::is_empty(folder)) << "neither the failed picture nor the earlier run's red one";
    ASSERT_EQ(w.boxes.Count(), 1u);
    EXPECT_EQ(w.boxes.Entries()[0].Text.rfind("Picture 1 of the list could not be saved", 0), 0u) << w.boxes.Entries()[0].Text;
    // Saving does not drop a picture it could not save; it stays in the list until the user
    // deletes it.
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);

    w.dlg->Pictures.Select(0);
    w.dlg->OnDelete();
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    EXPECT_TRUE(fs::exists(ended / "Tmp0.bmp")) << "the earlier run's picture is untouched";
    fs::remove_all(ended);
}

// What an ended run left may be anything by the next start: a FIFO as a kept turn, pictures that
// cannot be read, a lock that is a link. The start neither hangs nor strands a picture, and an
// unreadable one is moved aside once, with the user told where.
TEST_F(Pictures, LeftOversThatCannotBeReadAreSetAsideOnce)
{
    // Of these five pictures, 0 gets a FIFO as its turn, 1 to 3 are made unreadable and 4 stays
    // intact. With the one picture of the linked run, 6 are offered, 3 are set aside and 3 come
    // back, picture 0 among them without a turn.
    const fs::path ended = EndedRun({Red, Blue, Red, Blue, Red});
    ::mkfifo((ended / "Tmp0.bmp.turn").c_str(), 0600);
    fs::resize_file(ended / "Tmp1.bmp", 100);  // truncated
    {
        // Opening for both reading and writing keeps the existing content; a plain output stream
        // would empty the file.
        std::fstream header(ended / "Tmp2.bmp", std::ios::in | std::ios::out | std::ios::binary);
        const std::int32_t huge = 60000;
        // Offset 18 is the width field of a BMP: 14 bytes of file header, then the 4-byte size of
        // the info header. The height follows directly, so the two writes claim 60000 x 60000
        // pixels while the data stays small.
        header.seekp(18);
        header.write(reinterpret_cast<const char*>(&huge), 4);
        header.write(reinterpret_cast<const char*>(&huge), 4);
    }
    // Grows the file to 2 GiB. The 64-bit type is needed because 2 << 30 overflows a 32-bit int.
    fs::resize_file(ended / "Tmp3.bmp", std::uintmax_t{2} << 30);  // sparse
    const fs::path linked = EndedRun({Blue});
    fs::remove(linked / ".lock");
    // The link's target does not exist. The picture beside this lock still has to be counted and
    // brought back.
    fs::create_symlink(folder / "nowhere", linked / ".lock");

    const fs::path parent = ended.parent_path();
    {
        SmallWindow w({IDYES});
        const auto early = w.boxes.Entries();
        ASSERT_EQ(early.size(), 2u);
        EXPECT_NE(early[0].Text.find("6 pictures taken in an earlier session"), std::string::npos) << early[0].Text;
        EXPECT_EQ(early[1].Text, "3 pictures of the earlier session could not be read (the file is damaged or is not a "
                                 "picture). They were moved to \"" + (parent / "Unreadable pictures").string() +
                                     "\" and will not be offered again.");
        EXPECT_EQ(early[1].Flags & MB_ICONMASK, MB_ICONWARNING);
        EXPECT_EQ(w.dlg->Pictures.Count(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(w.dlg->Pictures.Orientation(i), 0);
        std::size_t aside = 0;
        for (const auto& e : fs::directory_iterator(parent / "Unreadable pictures"))
            aside += e.path().extension() == ".bmp";
        EXPECT_EQ(aside, 3u);
    }
    SmallWindow again;
    EXPECT_EQ(again.boxes.Count(), 0u) << "nothing is offered a second time";
    fs::remove_all(parent / "Unreadable pictures");
}

// Two thousand ended runs, under the usual limit of 1,024 descriptors: one question for all, and
// discarding them takes them all.
TEST_F(Pictures, ThousandsOfEndedRunsAreOneQuestion)
{
    // Has to be the folder the window itself uses for its runs, because the folders below are made
    // by hand instead of by running two thousand windows.
    const fs::path parent = fs::path(qgetenv("XDG_CACHE_HOME").toStdString()) / "Vistrel Tool";
    fs::create_directories(parent);
    constexpr int Runs = 2000;
    for (int i = 0; i < Runs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "run-%06d", i);
        fs::create_directory(parent / name);
        std::ofstream(parent / name / ".lock");
        // Two bytes are enough here: the runs are only counted and then discarded, and no picture
        // is brought back into the list.
        std::ofstream(parent / name / "Tmp0.bmp") << "BM";
    }
    struct rlimit old;
    ::getrlimit(RLIMIT_NOFILE, &old);
    // Only the soft limit is lowered, and never raised above its current value. The hard limit
    // stays, so the old value can be set again at the end. With 2000 runs, keeping one descriptor
    // open for each would exceed 1024.
    const struct rlimit usual = {std::min<rlim_t>(1024, old.rlim_cur), old.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &usual);
    {
        // Cancel comes first to show that the question alone changes nothing; the second window
        // then finds the same runs and discards them.
        SmallWindow w({IDCANCEL});
        ASSERT_EQ(w.boxes.Count(), 1u);
        EXPECT_NE(w.boxes.Entries()[0].Text.find("2000 pictures taken in an earlier session"), std::string::npos);
    }
    {
        SmallWindow w({IDNO});
        ASSERT_EQ(w.boxes.Count(), 1u);
        EXPECT_EQ(FoldersIn(parent).size(), 1u) << "only the window's own is left";
    }
    ::setrlimit(RLIMIT_NOFILE, &old);
}

// The usual temporary folder replaced by a link: the user is told why and where the pictures go
// instead, and pictures are still taken and saved.
TEST_F(Pictures, AnUnusableTemporaryFolderSaysWhyAndSnapshotsStillWork)
{
    const fs::path usual = fs::path(qgetenv("XDG_CACHE_HOME").toStdString()) / "Vistrel Tool";
    const fs::path kept = usual.string() + ".kept";
    // Created in case no window has made it yet, since the rename that follows needs something to
    // move.
    fs::create_directories(usual);
    fs::rename(usual, kept);
    fs::create_directories(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", usual);
    {
        SmallWindow w;
        ASSERT_EQ(w.boxes.Count(), 1u);
        const std::string text = w.boxes.Entries()[0].Text;
        EXPECT_EQ(text.rfind("The temporary folder \"" + usual.string() +
                                 "\" cannot be used: it is a symbolic link.\r\n\r\nPictures are kept in \"",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("Remove \"" + usual.string() + "\" (or make it a folder of your own)"), std::string::npos)
            << text;
        EXPECT_EQ(w.boxes.Entries()[0].Flags & MB_ICONMASK, MB_ICONWARNING);
        // The path must not begin with the usual folder, which is now a link; anything stored
        // below it would end up in the link's target.
        EXPECT_NE(w.dlg->Pictures.FolderPath().rfind(usual.string(), 0), 0u) << "never inside the link";
        ASSERT_EQ(InjectColour(w, Red), 0);
        ASSERT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
        EXPECT_EQ(w.dlg->Pictures.State(0), StoreState::Stored);
        fs::create_directories(folder / "saved");
        w.SaveInto(folder / "saved");
        EXPECT_TRUE(Near(MiddleColour(folder / "saved" / "IMG_0001.jpg"), Red));
        EXPECT_EQ(w.boxes.Count(), 1u) << "said once";
    }
    // Checked after the window has ended, so that files written at shutdown would be noticed too.
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
    // Removes the link itself and not the folder it points to. The name has to be free before the
    // real folder can be moved back for later tests.
    fs::remove(usual);
    fs::rename(kept, usual);
}

TEST_F(Pictures, AFileThatWentIsMarkedAndNamed)
{
    SmallWindow w;
    InjectColour(w, Red);
    InjectColour(w, Blue);
    ASSERT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
    // Deleted only after the store has ended, so the picture counts as stored until the save tries
    // to read it and marks it as failed.
    fs::remove(w.dlg->Pictures.File(0));
    w.SaveInto(folder);
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
    EXPECT_EQ(w.dlg->Pictures.State(0), StoreState::Failed);
    ASSERT_EQ(w.boxes.Count(), 1u);
    EXPECT_EQ(w.boxes.Entries()[0].Text.rfind("Picture 1 of the list could not be saved", 0), 0u);
    // The lost red picture uses up no number: the blue one, second in the list, becomes the first
    // saved file.
    EXPECT_TRUE(Near(MiddleColour(folder / "IMG_0001.jpg"), Blue));
}

TEST_F(Pictures, AStoreThatOutlastsTheWaitIsNotSavedUntilItHasEnded)
{
    SmallWindow w;
    // Atomic because the store's worker thread polls it while the test thread sets it.
    std::atomic<bool> open{false};
    w.dlg->Pictures.BeforeStore = [&open](const std::string&) {
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    // Cuts the wait for the worker to 50 ms, so the save gives up quickly while the store is held
    // back by the hook.
    w.dlg->Pictures.WorkerWaitMs = 50;
    InjectColour(w, Red);
    w.SaveInto(folder);
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
    // Running out of time is not a failure: the picture stays in the storing state and can still
    // be saved later.
    EXPECT_EQ(w.dlg->Pictures.State(0), StoreState::Storing);
    EXPECT_TRUE(fs::is_empty(folder));
    ASSERT_EQ(w.boxes.Count(), 1u);
    EXPECT_EQ(w.boxes.Entries()[0].Text,
              "Picture 1 of the list is still being stored and was not saved; save again in a moment.");

    open = true;
    ASSERT_TRUE(WaitFor([&] { return w.dlg->Pictures.State(0) == StoreState::Stored; }));
    w.SaveInto(folder);
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    EXPECT_TRUE(Near(MiddleColour(folder / "IMG_0001.jpg"), Red));
}

// The three ways to end the window (Enter and Esc never do).
enum class Ending { CloseBox, Exit, CtrlQ };

const char* Name(Ending e)
{
    switch (e) {
    case Ending::CloseBox:
        return "close box";
    case Ending::Exit:
        return "Exit";
    default:
        return "Ctrl+Q";
    }
}

// Answers have to be queued before the call, because the close box asks its question before
// close() returns. The other two ways only post the close, and the short waits run the events that
// deliver it.
void End(Window& w, Ending e)
{
    switch (e) {
    case Ending::CloseBox:
        w.dlg->close();
        break;
    case Ending::Exit:
        w.dlg->OnExit();  // posts the close
        QTest::qWait(50);
        break;
    case Ending::CtrlQ:
        w.dlg->activateWindow();
        // The key press is meant for the active window, and activation may take a while after it
        // is requested.
        QTest::qWaitForWindowActive(w.dlg.get());
        QTest::keyClick(w.dlg.get(), Qt::Key_Q, Qt::ControlModifier);  // posts the close
        QTest::qWait(50);
        break;
    }
}

TEST_F(Pictures, EveryWayToEndAsksFirstWhenPicturesAreUnsaved)
{
    for (Ending e : {Ending::CloseBox, Ending::Exit, Ending::CtrlQ}) {
        SCOPED_TRACE(Name(e));
        {
            // Without pictures nothing is asked and the window ends as before.
            SmallWindow w;
            QSignalSpy closing(w.dlg.get(), &CVistrelDlg::Closing);
            End(w, e);
            EXPECT_FALSE(w.dlg->isVisible());
            EXPECT_EQ(w.boxes.Count(), 0u);
            EXPECT_EQ(closing.count(), 1);
        }
        {
            // Go back: the window and its pictures stay.
            SmallWindow w;
            InjectColour(w, Red);
            // This is the folder that Yes would save to, and the question quotes it, so it has to
            // be set before the window is asked to end.
            w.dlg->SavePath = QString::fromStdString(folder.string());
            w.dlg->DoDataExchange(false);
            w.boxes.QueueAnswers({IDCANCEL});
            End(w, e);
            EXPECT_TRUE(w.dlg->isVisible());
            ASSERT_EQ(w.boxes.Count(), 1u);
            EXPECT_EQ(w.boxes.Entries()[0].Text,
                      "1 picture in the list has not been saved.\r\n\r\nYes: save it to \"" + folder.string() +
                          "\" now\r\nNo: discard it\r\nCancel: go back to the window");
            EXPECT_EQ(w.boxes.Entries()[0].Flags, MB_YESNOCANCEL | MB_ICONQUESTION);
            EXPECT_EQ(w.dlg->Pictures.Count(), 1);
        }
        {
            // Discard: the window ends and the pictures' files go.
            SmallWindow w;
            InjectColour(w, Red);
            InjectColour(w, Blue);
            w.dlg->WaitForWorkers();
            // Fetched while the dialog exists, because the last check comes after it has been
            // destroyed.
            const fs::path run = RunFolderOf(w);
            w.boxes.QueueAnswers({IDNO});
            End(w, e);
            EXPECT_FALSE(w.dlg->isVisible());
            EXPECT_EQ(w.dlg->Pictures.Count(), 0);
            EXPECT_FALSE(fs::exists(run / "Tmp0.bmp"));
            w.dlg.reset();
            EXPECT_FALSE(fs::exists(run));
        }
        {
            // Save: the window ends once every picture is saved.
            SmallWindow w;
            // There is no wait for the workers here, so the save on closing may find the store
            // still running and has to let it finish first.
            InjectColour(w, Blue);
            w.dlg->SavePath = QString::fromStdString(folder.string());
            w.dlg->DoDataExchange(false);
            w.boxes.QueueAnswers({IDYES});
            End(w, e);
            EXPECT_FALSE(w.dlg->isVisible());
            EXPECT_EQ(w.boxes.Count(), 1u);
            EXPECT_TRUE(Near(MiddleColour(folder / "IMG_0001.jpg"), Blue));
            // All three endings share one folder. Left in place, this file could satisfy the next
            // round's check even if nothing had been saved.
            fs::remove(folder / "IMG_0001.jpg");
        }
    }
}

TEST_F(Pictures, TheQuestionComesAgainWhileSomePicturesCouldNotBeSaved)
{
    SmallWindow w;
    InjectColour(w, Red);
    InjectColour(w, Blue);
    ASSERT_EQ(w.dlg->WaitForWorkers(), WAIT_OBJECT_0);
    fs::remove(w.dlg->Pictures.File(1));
    w.dlg->SavePath = QString::fromStdString(folder.string());
    w.dlg->DoDataExchange(false);
    // Used up in order: Yes to the first question, OK to the report that picture 2 failed, and
    // Cancel to the question that returns for the one picture left. The Cancel is what keeps the
    // window open.
    w.boxes.QueueAnswers({IDYES, IDOK, IDCANCEL});
    w.dlg->close();
    EXPECT_TRUE(w.dlg->isVisible());
    const auto entries = w.boxes.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NE(entries[0].Text.find("2 pictures in the list have not been saved"), std::string::npos);
    EXPECT_NE(entries[1].Text.find("Picture 2 of the list could not be saved"), std::string::npos);
    EXPECT_NE(entries[2].Text.find("1 picture in the list has not been saved"), std::string::npos);
    EXPECT_EQ(w.dlg->Pictures.Count(), 1);
    EXPECT_TRUE(Near(MiddleColour(folder / "IMG_0001.jpg"), Red));
}

TEST_F(Pictures, AClosingDuringASaveRunKeepsTheRestAndAsksAgain)
{
    for (int answer : {IDCANCEL, IDYES}) {
        SCOPED_TRACE(answer);
        // Both rounds use the same scratch folder, so it is emptied to keep the first round's
        // files out of the second round's checks.
        fs::remove_all(folder);
        fs::create_directories(folder);
        SmallWindow w;
        // Only the middle picture is blue, so finding blue in IMG_0002.jpg at the end shows that
        // the order survived the interrupted save.
        for (int i = 0; i < 3; ++i)
            InjectColour(w, i == 1 ? Blue : Red, 256, 128);
        w.dlg->SavePath = QString::fromStdString(folder.string());
        w.dlg->DoDataExchange(false);
        // The close arrives while the run pumps messages before its first picture.
        QMetaObject::invokeMethod(w.dlg.get(), &QWidget::close, Qt::QueuedConnection);
        QSignalSpy closing(w.dlg.get(), &CVistrelDlg::Closing);
        // Queued before the save starts, as the question may come up as soon as the interrupted
        // run is over and events are running.
        w.boxes.QueueAnswers({answer});
        w.dlg->OnSave();
        EXPECT_TRUE(w.dlg->CloseRequested);
        EXPECT_EQ(w.dlg->Pictures.Count(), 3) << "the run stopped, nothing lost";
        // The close is taken up once the run has ended: the question comes.
        ASSERT_TRUE(WaitFor([&] { return w.boxes.Count() == 1; }));
        EXPECT_NE(w.boxes.Entries()[0].Text.find("3 pictures in the list have not been saved"), std::string::npos);
        if (answer == IDCANCEL) {
            EXPECT_TRUE(w.dlg->isVisible());
            EXPECT_EQ(w.dlg->Pictures.Count(), 3);
        } else {
            // The window may already have closed while the wait above was running events.
            // QSignalSpy::wait only notices a new signal, so the count is looked at first.
            ASSERT_TRUE(closing.count() == 1 || closing.wait(5000));
            EXPECT_EQ(w.dlg->Pictures.Count(), 0);
            EXPECT_TRUE(Near(MiddleColour(folder / "IMG_0002.jpg"), Blue));
        }
    }
}

}  // namespace
