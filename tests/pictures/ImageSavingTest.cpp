/*
 * Runs the save of the picture list against real files in a scratch folder, with no window. The
 * fixture writes bitmaps into temp and marks their slots as stored; RunSave reads them, writes
 * numbered pictures into out and returns one flag for each slot. What the run tells the user is
 * caught on the way: status text, progress and pumps by the host, message boxes by the recorder.
 * Tests therefore fill the slots first, run, and then compare flags, files and messages. The
 * naming and wording functions are checked directly, without files.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "pictures/ImageOrientation.h"
#include "pictures/ImageSaving.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"
#include "processing/StoreBitmap.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

struct RecordingHost : ISaveRunHost {
    std::vector<std::string> texts;
    std::vector<std::string> progress;  // "start N/COUNT" and "at P", in the order they came
    int pumps = 0;
    // A negative value means the run is never asked to stop.
    int stopAfterPumps = -1;
    void PumpMessages() override { ++pumps; }
    void SetStatusText(const std::string& t) override { texts.push_back(t); }
    void SetProgressPos(int p) override { progress.push_back("at " + std::to_string(p)); }
    void PictureStarted(int number, int count) override
    {
        progress.push_back("start " + std::to_string(number) + "/" + std::to_string(count));
    }
    // True once more than stopAfterPumps pumps have run: with 1, the first pump lets the run go on
    // and the second stops it.
    bool StopRequested() override { return stopAfterPumps >= 0 && pumps > stopAfterPumps; }
};

class SaveRun : public testing::Test {
protected:
    // Has to stay above root, which is initialised from its path: members are built in the order
    // of their declaration.
    ScratchFolder scratch{"save-run"};
    void SetUp() override
    {
        temp = root / "temp";
        out = root / "out";
        fs::create_directories(temp);
        fs::create_directories(out);
    }

    // A stored bitmap of a smooth picture with a bright marker near the top-left as seen.
    std::string StoreBitmap(int index, int w = 48, int h = 32)
    {
        std::vector<BYTE> pixels(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE* p = &pixels[(size_t(h - 1 - y) * w + x) * 3];
                const bool marker = x < w / 4 && y < h / 4;
                // At the default 48 x 32 the ramps end at 94 and 93, so they stay smooth. In a
                // wider or taller picture they wrap round at 256 and gain hard edges.
                p[0] = marker ? 250 : static_cast<BYTE>(x * 2);
                p[1] = marker ? 250 : static_cast<BYTE>(y * 3);
                p[2] = marker ? 250 : 60;
            }
        const fs::path file = temp / ("Tmp" + std::to_string(index) + ".bmp");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_TRUE(WriteStoreBitmap(fd, pixels.data(), w, h));
        ::close(fd);
        // The slot gets its state here but not its file name: the caller puts the returned path
        // into TempFile, and a test that wants another state sets it after this call.
        original[index] = pixels;
        slots[index].State = StoreState::Stored;  // as its worker would have left it
        return file.string();
    }

    void Touch(const char* name, const char* content = "keep")
    {
        std::ofstream(out / name) << content;
    }

    std::array<SaveSlot, SaveSlotCount> slots{};
    std::map<int, std::vector<BYTE>> original;
    const fs::path root = scratch.Path();
    fs::path temp, out;
    RecordingHost host;
    CMessageBoxRecorder messages;
};

TEST_F(SaveRun, FillsTheGapsAndNeverOverwrites)
{
    Touch("IMG_0001.jpg");
    Touch("IMG_0003.jpg");
    for (int i = 0; i < 3; ++i)
        slots[i].TempFile = StoreBitmap(i);
    // Numbers 1 and 3 are taken, so the three pictures get 2, 4 and 5.
    const SavedSlots saved = RunSave(out.string(), slots, host);
    EXPECT_TRUE(saved[0] && saved[1] && saved[2]);
    for (const char* name : {"IMG_0002.jpg", "IMG_0004.jpg", "IMG_0005.jpg"})
        EXPECT_TRUE(fs::exists(out / name)) << name;
    std::ifstream keep(out / "IMG_0003.jpg");
    std::string content;
    keep >> content;
    EXPECT_EQ(content, "keep");
    EXPECT_EQ(host.texts.back(), "Saving pictures: 3 done, 0 to go");
    // Progress counts the picture in hand: the bar is never a picture behind the text.
    EXPECT_EQ(host.progress,
              (std::vector<std::string>{"start 1/3", "at 1", "start 2/3", "at 2", "start 3/3", "at 3"}));
    EXPECT_EQ(host.pumps, 3);
    EXPECT_EQ(messages.Count(), 0u);

    // A second run searches from IMG_0001 again.
    SaveRun::slots = {};
    // Only the fifth slot is filled; the empty ones before it must neither use up a number nor end
    // the run.
    slots[4].TempFile = StoreBitmap(4);
    RunSave(out.string(), slots, host);
    EXPECT_TRUE(fs::exists(out / "IMG_0006.jpg"));
}

TEST_F(SaveRun, TheSavedPictureIsTurnedByItsCode)
{
    slots[0].TempFile = StoreBitmap(0);
    // The inner call comes first: the mirror gives 4, and the quarter turn after it makes 7.
    slots[0].Orientation = ComposeOrientation(Rotate90FlipNone, ComposeOrientation(RotateNoneFlipX, 0));  // 7
    ASSERT_EQ(slots[0].Orientation, 7);
    RunSave(out.string(), slots, host);
    DecodedPicture jpeg;
    ASSERT_EQ(LoadPictureFile((out / "IMG_0001.jpg").string(), jpeg), DecodeStatus::Ok);
    // Passed by reference below: 48 x 32 goes in and 32 x 48 comes back, the size the saved file
    // must have.
    int w = 48, h = 32;
    const auto expected = RotateFlipPicture(original[0].data(), w, h, 7);
    ASSERT_EQ(jpeg.Width, w);
    ASSERT_EQ(jpeg.Height, h);
    // JPEG at its default quality: every byte within 24 of the turned picture, and on average
    // within 3 (smooth content; the marker's edge is where the largest errors sit).
    long total = 0;
    // A wrong turn would move the marker off its corner and leave differences of up to 190 (250
    // against 60), far beyond the limit; the average catches a slight shift of the whole picture
    // instead.
    int worst = 0;
    // Bytes are compared index by index, so the decoded picture must have the same packed,
    // bottom-up rows as the turned one.
    for (size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(int(jpeg.Pixels[i]) - int(expected[i]));
        total += d;
        worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 24);
    EXPECT_LE(double(total) / expected.size(), 3.0);
}

TEST_F(SaveRun, OnlyFilesTheirOwnWorkerCompletedAreReadTheOthersAreNamedOnce)
{
    // Complete files stand under the names of slots whose own store has not completed (a file
    // of an earlier run, a partial one): none of them may be taken for the picture.
    StoreBitmap(0);
    // Replaces the Stored state that StoreBitmap has just set, while the complete file stays on
    // disk.
    slots[0] = {(temp / "Tmp0.bmp").string(), 0, StoreState::Storing};
    StoreBitmap(1);
    slots[1] = {(temp / "Tmp1.bmp").string(), 0, StoreState::Failed};
    slots[2].TempFile = StoreBitmap(2);
    slots[3] = {(temp / "Tmp3.bmp").string(), 0, StoreState::Storing};
    std::ofstream(temp / "Tmp3.bmp.part") << "partial";
    const SavedSlots saved = RunSave(out.string(), slots, host);
    EXPECT_EQ(saved, (SavedSlots{false, false, true, false}));
    // Slots passed over because of their state use no number, so the third picture gets the first
    // name.
    EXPECT_TRUE(fs::exists(out / "IMG_0001.jpg"));
    EXPECT_FALSE(fs::exists(out / "IMG_0002.jpg"));
    EXPECT_EQ(host.texts.back(), "Saving pictures: 1 done, 0 to go");
    ASSERT_EQ(messages.Count(), 1u) << "one message for all of them";
    EXPECT_EQ(messages.Entries()[0].Flags & MB_ICONMASK, MB_ICONERROR);
    // The message counts places from 1: slot 1 is picture 2, and slots 0 and 3 are pictures 1 and
    // 4.
    EXPECT_EQ(messages.Entries()[0].Text,
              "Picture 2 of the list could not be saved: its temporary file is missing or was never completed.\r\n"
              "It stays in the list, marked with a red cross; select it and press Delete to remove it.\r\n\r\n"
              "Pictures 1 and 4 of the list are still being stored and were not saved; save again in a moment.");
}

TEST(SaveRunMessage, NamesEveryPlace)
{
    // The first list holds the places that failed, the second those still being stored; with both
    // empty there is nothing to say.
    EXPECT_EQ(UnsavedPicturesMessage({}, {}), "");
    const std::string three = UnsavedPicturesMessage({1, 5, 12}, {});
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(three.rfind("Pictures 1, 5 and 12 of the list could not be saved: their", 0), 0u) << three;
    EXPECT_NE(three.find("They stay"), std::string::npos);
    EXPECT_EQ(UnsavedPicturesMessage({}, {3}), "Picture 3 of the list is still being stored and was not saved; save again in a moment.");
}

TEST_F(SaveRun, ACorruptTemporaryFileIsReportedAndTheRunGoesOn)
{
    // The state lets this slot through to the reading of its file, which is where it has to fail.
    slots[0] = {(temp / "Tmp0.bmp").string(), 0, StoreState::Stored};
    std::ofstream(temp / "Tmp0.bmp") << "BM not a bitmap";
    slots[1].TempFile = StoreBitmap(1);
    const SavedSlots saved = RunSave(out.string(), slots, host);
    EXPECT_FALSE(saved[0]);
    EXPECT_TRUE(saved[1]);
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Entries()[0].Text.rfind("Could not save \"" + (out / "IMG_0001.jpg").string() +
                                                   "\": its temporary file could not be read.\n\nThe picture stays in the list.",
                                               0),
              0u)
        << messages.Entries()[0].Text;
    // The failed picture used up its number, as its name had been chosen.
    EXPECT_TRUE(fs::exists(out / "IMG_0002.jpg"));
    EXPECT_FALSE(fs::exists(out / "IMG_0001.jpg"));
}

TEST_F(SaveRun, AFullDiskIsAFailureAndLeavesNoPartialFile)
{
    // Written before the limit is lowered, as the bitmap's 196608 bytes of pixels would not fit
    // under it either.
    slots[0].TempFile = StoreBitmap(0, 256, 256);
    // A file size limit makes every write beyond it fail, as on a full disk.
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    // The signal's default action ends the process; when it is ignored, the write fails with EFBIG
    // instead.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops. The hard limit keeps its old value, since an unprivileged process
    // could not raise it again.
    struct rlimit small = {1000, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // Limit and handler are put back before the first check, because a failing ASSERT leaves the
    // test at once and would keep them for the tests that follow.
    const SavedSlots saved = RunSave(out.string(), slots, host);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved[0]);
    EXPECT_FALSE(fs::exists(out / "IMG_0001.jpg"));
    ASSERT_EQ(messages.Count(), 1u);
    // The system's own reason, not a number.
    EXPECT_NE(messages.Entries()[0].Text.find(std::string("\": ") + std::strerror(EFBIG) + "."), std::string::npos)
        << messages.Entries()[0].Text;
    // The stored bitmap outlives the failed save, so the picture can be saved again.
    EXPECT_TRUE(fs::exists(slots[0].TempFile));
}

TEST_F(SaveRun, AFolderThatRefusesFilesEndsTheRunOnce)
{
    for (int i = 0; i < 3; ++i)
        slots[i].TempFile = StoreBitmap(i);
    // An ordinary file given as the folder: no file can be created beneath it.
    Touch("not-a-folder");
    const SavedSlots saved = RunSave((out / "not-a-folder").string(), slots, host);
    EXPECT_FALSE(saved[0] || saved[1] || saved[2]);
    // Three pictures were waiting, but the same refusal is reported only once.
    EXPECT_EQ(messages.Count(), 1u);
}

TEST_F(SaveRun, TheNameSearchEndsWhenEveryNumberIsTaken)
{
    // Takes up the counter's whole range, from IMG_0001 to IMG_10000.
    for (int n = 1; n <= 10000; ++n)
        std::ofstream(out / OutputFileName(n));
    slots[0].TempFile = StoreBitmap(0);
    const SavedSlots saved = RunSave(out.string(), slots, host);
    EXPECT_FALSE(saved[0]);
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_NE(messages.Entries()[0].Text.find("IMG_10000"), std::string::npos);
    // The count is unchanged, so the run neither added a file nor left a partial one behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 10000);
}

TEST_F(SaveRun, StopsBeforeTheNextPictureWhenTheWindowCloses)
{
    for (int i = 0; i < 3; ++i)
        slots[i].TempFile = StoreBitmap(i);
    host.stopAfterPumps = 1;  // the close arrives while the second picture's pump runs
    const SavedSlots saved = RunSave(out.string(), slots, host);
    EXPECT_TRUE(saved[0]);
    // The second pump raises the count to 2, above the limit of 1, so the stop is seen before the
    // second picture is written.
    EXPECT_FALSE(saved[1] || saved[2]);
}

TEST(SaveNames, CounterFormatAndWrap)
{
    EXPECT_EQ(OutputFileName(1), "IMG_0001.jpg");
    // Four digits are a minimum width, so the last number simply grows to five.
    EXPECT_EQ(OutputFileName(10000), "IMG_10000.jpg");
    EXPECT_EQ(OutputFileName(7, OutputFormat::Png), "IMG_0007.png");
    EXPECT_EQ(OutputFileName(7, OutputFormat::Tiff), "IMG_0007.tif");
    EXPECT_EQ(NextCounter(0), 1);
    EXPECT_EQ(NextCounter(9999), 10000);
    // The wrap goes to 1, not 0: no file is numbered 0.
    EXPECT_EQ(NextCounter(10000), 1);
}

TEST(SaveRunSummary, SaysHowManyWentWhereOrStayed)
{
    // The verb follows the number left over: 5 - 3 leaves 2 that "stay", 5 - 4 leaves 1 that
    // "stays". With nothing saved, the noun follows the number listed.
    const struct {
        int saved, listed;
        bool stopped;
        const char* text;
    } cases[] = {
        {1, 1, false, "Saved 1 picture to /p"},
        {12, 12, false, "Saved 12 pictures to /p"},
        {3, 5, false, "Saved 3 of 5 pictures to /p; 2 stay in the list"},
        {4, 5, true, "Saved 4 of 5 pictures to /p before it stopped; 1 stays in the list"},
        {0, 2, false, "Nothing was saved: 2 pictures stay in the list"},
        {0, 1, true, "Saving stopped: 1 picture stays in the list"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveRunSummary(c.saved, c.listed, "/p", c.stopped), c.text);
}

}  // namespace
