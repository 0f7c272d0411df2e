// The picture list without a window: numbering, delete and the gap it leaves, lingering stores,
// turns kept on disk and brought back with an ended run's pictures, clear-saved and missing
// files; and a still of the simulated scanner, developed, taken into the list and saved, with no
// toolkit at all.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pictures/ImageOrientation.h"
#include "pictures/PictureList.h"
#include "platform/MediaTypes.h"
#include "platform/MessageBox.h"
#include "platform/sim/SimScanner.h"
#include "processing/ImageCodecs.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "processing/StillSampleGrabberCallback2.h"
#include "tests/support/QuietSaveHost.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* ProgramFolder = "Vistrel Tool";

// Every list of a test keeps its folders in the test's own cache folder.
class PictureList : public testing::Test {
protected:
    void SetUp() override
    {
        const char* cache = ::getenv("XDG_CACHE_HOME");
        if (cache)
            oldCache = cache;
        ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    }
    void TearDown() override
    {
        if (oldCache.empty())
            ::unsetenv("XDG_CACHE_HOME");
        else
            ::setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
    }

    static void Open(CPictureList& list)
    {
        CPictureList::FolderOpening opening;
        ASSERT_TRUE(list.OpenFolder(ProgramFolder, opening));
        EXPECT_TRUE(opening.Refused.empty());
    }

    // A small picture taken in as the window takes one (stored at its own size: no device mode).
    static int Take(CPictureList& list, int w = 40, int h = 30, BYTE seed = 0)
    {
        const int slot = list.Add(PictureFacts{});
        auto* record = new CThreadData;
        record->Pixels = new BYTE[size_t(w) * h * 3];
        for (size_t i = 0; i < size_t(w) * h * 3; ++i)
            record->Pixels[i] = static_cast<BYTE>(i * 7 + seed);
        record->Width = w;
        record->Height = h;
        record->DeviceMode = 3;
        list.StartStore(slot, record, {});
        return slot;
    }

    static std::string Name(const CPictureList& list, int slot) { return fs::path(list.File(slot)).filename(); }

    ScratchFolder scratch{"picture-list"};
    std::string oldCache;
    CMessageBoxRecorder boxes;
};

TEST_F(PictureList, NamesAreNeverReusedAndADeleteClosesTheGap)
{
    CPictureList list;
    Open(list);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Take(list), i);
    EXPECT_EQ(list.Selected(), 2);
    ASSERT_TRUE(list.WaitForWorkers({}));
    EXPECT_EQ(list.CountStored(), 3);
    const std::string middle = list.File(1);

    list.Select(1);
    const CPictureList::SlotMoves moves = list.Delete(1);
    EXPECT_EQ(moves[0], 0);
    EXPECT_EQ(moves[1], 2) << "the third picture moved up";
    EXPECT_EQ(moves[2], -1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(Name(list, 0), "Tmp0.bmp");
    EXPECT_EQ(Name(list, 1), "Tmp2.bmp");
    EXPECT_EQ(list.State(1), StoreState::Stored) << "its state moved with it";
    EXPECT_FALSE(list.Holds(2));
    EXPECT_EQ(list.Selected(), 1);
    EXPECT_FALSE(fs::exists(middle));

    EXPECT_EQ(Take(list), 2);
    EXPECT_EQ(Name(list, 2), "Tmp3.bmp");

    // The last picture deleted: the selection moves down, to none at the end.
    list.Delete(2);
    EXPECT_EQ(list.Selected(), 1);
    list.Delete(1);
    list.Delete(0);
    EXPECT_EQ(list.Selected(), -1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Delete(0)[0], 0) << "nothing to delete changes nothing";
}

TEST_F(PictureList, ADeletedPicturesStoreLingersAndItsFileGoesWhenItEnds)
{
    CPictureList list;
    Open(list);
    std::atomic<bool> release{false};
    list.BeforeStore = [&release](const std::string&) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    Take(list);
    const std::string file = list.File(0);
    list.Delete(0);
    EXPECT_FALSE(list.AnyWorker()) << "the slot let go of it";
    release = true;
    list.JoinWorkers();
    EXPECT_FALSE(fs::exists(file)) << "the file no picture owns went with its worker";
}

TEST_F(PictureList, AFailedStoreAndAMissingFileMakeAPictureUnsaveable)
{
    CPictureList list;
    Open(list);
    list.BeforeStore = [](const std::string& file) { fs::create_directories(file); };  // the rename fails
    Take(list);
    list.BeforeStore = nullptr;
    Take(list);
    Take(list);
    CPictureList::SlotSet failed{};
    ASSERT_TRUE(list.WaitForWorkers({}, &failed));
    EXPECT_TRUE(failed[0]);
    EXPECT_FALSE(failed[1]);
    EXPECT_EQ(list.State(0), StoreState::Failed);
    EXPECT_EQ(list.CountStored(), 2);

    fs::remove(list.File(2));
    const CPictureList::SlotSet missing = list.MarkMissing();
    EXPECT_TRUE(missing[2]);
    EXPECT_FALSE(missing[1]);
    EXPECT_EQ(list.State(2), StoreState::Failed);

    const auto slots = list.SaveSlots();
    EXPECT_EQ(slots[1].State, StoreState::Stored);
    EXPECT_EQ(slots[1].TempFile, list.File(1));
    EXPECT_TRUE(slots[3].TempFile.empty());

    // Only what was saved leaves the list; the first picture left is selected.
    SavedSlots saved{};
    saved[1] = true;
    const std::string savedFile = list.File(1);
    const CPictureList::SlotMoves moves = list.ClearSaved(saved);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(moves[0], 0);
    EXPECT_EQ(moves[1], 2);
    EXPECT_EQ(list.Selected(), 0);
    EXPECT_FALSE(fs::exists(savedFile));

    list.DiscardAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Selected(), -1);
    EXPECT_EQ(fs::directory_iterator(list.FolderPath()) == fs::directory_iterator(), false) << "the lock stays";
}

TEST_F(PictureList, AnEndedRunsPicturesComeBackTurnedAsTheyWere)
{
    std::string endedFolder;
    {
        CPictureList ended;
        Open(ended);
        Take(ended, 40, 30, 1);
        Take(ended, 20, 10, 2);
        ASSERT_TRUE(ended.Turn(0, RotateNoneFlipX));
        ASSERT_TRUE(ended.Turn(0, Rotate90FlipNone));
        EXPECT_FALSE(ended.Turn(5, Rotate90FlipNone));
        ASSERT_TRUE(ended.WaitForWorkers({}));
        endedFolder = ended.FolderPath();
        // An unreadable picture beside them.
        std::ofstream(fs::path(endedFolder) / "Tmp7.bmp") << "not a picture";
    }  // the run ends without removing its folder

    CPictureList list;
    Open(list);
    int count = 0;
    const std::vector<std::string> folders = list.EndedRuns(&count);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(count, 3);
    // Each picture taken is handed over with its slot, read (for its thumbnail).
    std::vector<std::array<int, 3>> taken;
    const CPictureList::Recovery recovery = list.TakeOverEnded(
        folders, "Unreadable pictures",
        [&](int slot, const DecodedPicture& picture) { taken.push_back({slot, picture.Width, picture.Height}); });
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(taken, (std::vector<std::array<int, 3>>{{0, 40, 30}, {1, 20, 10}}));
    EXPECT_EQ(list.Orientation(0), ComposeOrientation(Rotate90FlipNone, RotateNoneFlipX));
    EXPECT_EQ(list.Orientation(1), 0);
    EXPECT_EQ(list.State(0), StoreState::Stored);
    EXPECT_EQ(fs::path(list.File(0)).parent_path(), fs::path(list.FolderPath()));
    EXPECT_EQ(list.Selected(), 0);
    EXPECT_EQ(recovery.SetAside, 1);
    EXPECT_TRUE(fs::exists(fs::path(recovery.AsideFolder)));
    EXPECT_EQ(recovery.Left, 0);
    EXPECT_FALSE(fs::exists(endedFolder)) << "the emptied folder went";
    // New pictures never take a name of the ones brought back.
    EXPECT_EQ(Name(list, Take(list)), "Tmp2.bmp");
    list.DiscardAll();
}

// What a picture's file will say of it (frame, type and quality, time taken) comes back with it
// after a crash; facts that cannot be read, or that make no sense, come back as unknown.
TEST_F(PictureList, AnEndedRunsPicturesComeBackWithTheirFacts)
{
    PictureFacts negative;
    negative.FrameWidthMm = 36.0;
    negative.FrameHeightMm = 24.0;
    negative.Description = "Negative film, Scan Quality 3600 DPI\nsecond line";
    negative.Taken = 1766000000;
    negative.Make = "Vistrel";
    negative.Model = "Film Scanner 3A7C:0B21";
    std::string endedFolder;
    {
        CPictureList ended;
        Open(ended);
        const int first = ended.Add(negative);
        ended.MarkFailed(first);  // no store needed: the facts are kept when the picture is counted
        std::ofstream(ended.File(first), std::ios::binary) << "";
        Take(ended, 40, 30, 1);
        Take(ended, 20, 10, 2);
        ASSERT_TRUE(ended.WaitForWorkers({}));
        // The first picture's file is a real one, the third's facts are nonsense.
        fs::copy_file(ended.File(1), ended.File(first), fs::copy_options::overwrite_existing);
        std::ofstream(ended.File(2) + ".facts") << "frame nan 1e300\ntaken -5\nframe 12\n";
        endedFolder = ended.FolderPath();
    }
    CPictureList list;
    Open(list);
    int count = 0;
    list.TakeOverEnded(list.EndedRuns(&count), "Unreadable pictures", {});
    ASSERT_EQ(list.Count(), 3);
    const PictureFacts& back = list.Slot(0).Facts;
    EXPECT_DOUBLE_EQ(back.FrameWidthMm, 36.0);
    EXPECT_DOUBLE_EQ(back.FrameHeightMm, 24.0);
    EXPECT_EQ(back.Description, "Negative film, Scan Quality 3600 DPI second line");
    EXPECT_EQ(back.Taken, 1766000000);
    EXPECT_EQ(back.Make, "Vistrel");
    EXPECT_EQ(back.Model, "Film Scanner 3A7C:0B21");
    EXPECT_EQ(list.Slot(1).Facts.FrameWidthMm, 0.0);
    EXPECT_EQ(list.Slot(2).Facts.FrameWidthMm, 0.0);
    EXPECT_EQ(list.Slot(2).Facts.Taken, 0);
    // The kept facts go with a picture that leaves the list.
    const std::string facts = list.File(0) + ".facts";
    EXPECT_TRUE(fs::exists(facts));
    list.Delete(0);
    EXPECT_FALSE(fs::exists(facts));
    list.DiscardAll();
}

// An ended run's 3600 DPI pictures come back whichever form their files have: kept before the
// last enlargement (this program) or enlarged (earlier runs); both save as the same file.
TEST_F(PictureList, AnEndedRunsPicturesComeBackInTheNewFormAndTheEarlierOne)
{
    std::vector<BYTE> pixels(size_t(36) * 20 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<BYTE>(i * 11 + i / 7);
    {
        CPictureList ended;
        Open(ended);
        for (int finalSize = 0; finalSize < 2; ++finalSize) {
            const int slot = ended.Add(PictureFacts{});
            auto* record = new CThreadData;
            record->Pixels = new BYTE[pixels.size()];
            std::copy(pixels.begin(), pixels.end(), record->Pixels);
            record->Width = 36;
            record->Height = 20;
            record->DeviceMode = 3;
            record->ScanQuality = 1;
            record->FinalSize = finalSize == 1;
            ended.StartStore(slot, record, {});
        }
        ended.Turn(1, Rotate90FlipNone);
        ended.Turn(0, Rotate90FlipNone);
        ASSERT_TRUE(ended.WaitForWorkers({}));
        ASSERT_LT(fs::file_size(ended.File(0)), fs::file_size(ended.File(1)));
        // Recovered pictures are dated by their files: the same time for both.
        fs::last_write_time(ended.File(1), fs::last_write_time(ended.File(0)));
    }

    CPictureList list;
    Open(list);
    int count = 0;
    const std::vector<std::string> folders = list.EndedRuns(&count);
    ASSERT_EQ(count, 2);
    std::vector<int> widths;
    list.TakeOverEnded(folders, "Unreadable pictures",
                       [&](int, const DecodedPicture& picture) { widths.push_back(picture.Width); });
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(widths, (std::vector<int>{36, 72})) << "each read as its file holds it";

    QuietSaveHost host;
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    const SavedSlots saved = RunSave(out.string(), list.SaveSlots(), host);
    ASSERT_TRUE(saved[0] && saved[1]);
    std::ifstream a(out / "IMG_0001.jpg", std::ios::binary), b(out / "IMG_0002.jpg", std::ios::binary);
    const std::vector<char> first((std::istreambuf_iterator<char>(a)), {}), second((std::istreambuf_iterator<char>(b)), {});
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second);
    DecodedPicture file;
    ASSERT_EQ(LoadPictureFile((out / "IMG_0001.jpg").string(), file), DecodeStatus::Ok);
    EXPECT_EQ(file.Width, 40) << "turned a quarter";
    EXPECT_EQ(file.Height, 72);
    list.ClearSaved(saved);
}

// The whole way of a picture without a window or a toolkit: the simulated scanner's still frames
// (mode 0, two half frames), developed by the still intake, taken into the list, stored and saved.
TEST_F(PictureList, ADevelopedStillIsSavedThroughTheList)
{
    SimOptions options;
    options.Model = SimModel::SecondModel;
    SimScanner* scanner = SimScanner::Create(options);
    ASSERT_EQ(scanner->StillMode(), 0);
    const std::vector<std::vector<BYTE>> frames = scanner->StillFrames(MEDIASUBTYPE_YUY2, 640, 480);
    scanner->Release();
    ASSERT_EQ(frames.size(), 2u);

    ResetStillFrame();
    GlobalRawUtil.ApplyDefaultSettings(0);
    {
        CStillSampleGrabberCallback2 intake;
        AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(MEDIASUBTYPE_YUY2, 640, 480, 16, 0, 0);
        CopyMediaType(&intake.MediaType, mt);
        intake.MediaTypeHeld = 1;
        DeleteMediaType(mt);
        for (const auto& frame : frames)
            intake.BufferCB(0, const_cast<BYTE*>(frame.data()), static_cast<LONG>(frame.size()));
    }
    ASSERT_NE(StillFramePixels, nullptr);
    ASSERT_EQ(StillFrameHeader.biWidth, 1280);
    ASSERT_EQ(StillFrameHeader.biHeight, 960);
    const std::vector<BYTE> developed(StillFramePixels, StillFramePixels + size_t(1280) * 960 * 3);

    CPictureList list;
    Open(list);
    PictureFacts facts;
    facts.Description = "Scan Quality 1800 DPI";
    const int slot = list.Add(facts);
    auto* record = new CThreadData;
    record->Pixels = StillFramePixels;
    record->Width = 1280;
    record->Height = 960;
    record->DeviceMode = 0;
    record->ScanQuality = 0;
    StillFramePixels = nullptr;
    list.StartStore(slot, record, {});
    ASSERT_TRUE(list.WaitForWorkers({}));
    ASSERT_EQ(list.State(slot), StoreState::Stored);

    QuietSaveHost host;
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    SaveOptions format;
    format.Format = OutputFormat::Png;  // lossless: the saved pixels are the stored ones
    const SavedSlots saved = RunSave(out.string(), list.SaveSlots(), host, format);
    ASSERT_TRUE(saved[slot]);
    list.ClearSaved(saved);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(boxes.Count(), 0u);

    DecodedPicture file;
    ASSERT_EQ(LoadPictureFile((out / "IMG_0001.png").string(), file), DecodeStatus::Ok);
    // Mode 0 stores at least 3696 x 2464: the developed picture enlarged.
    ASSERT_EQ(file.Width, 3696);
    ASSERT_EQ(file.Height, 2464);
    std::vector<BYTE> enlarged(size_t(3696) * 2464 * 3);
    ASSERT_TRUE(ResizeBilinearReference(developed.data(), enlarged.data(), 1280, 960, 3696, 2464));
    EXPECT_TRUE(file.Pixels == enlarged);
    ResetStillFrame();
}

}  // namespace
