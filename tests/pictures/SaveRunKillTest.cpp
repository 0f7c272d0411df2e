// A save run killed between any two of its steps, in a second process, and the next start's
// recovery: every picture is then saved exactly once or offered back exactly once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "pictures/ImageSaving.h"
#include "pictures/RunFolder.h"
#include "pictures/SaveRecord.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"
#include "processing/StoreBitmap.h"

namespace fs = std::filesystem;

namespace {

constexpr int Count = 4;
constexpr int Width = 24, Height = 16;

int Grey(int picture)
{
    return 40 + 50 * picture;
}

int StepsBeforeKill = 0;
int StepsTaken = 0;

void KillAtStep(const char*)
{
    if (++StepsTaken == StepsBeforeKill)
        ::raise(SIGKILL);
}

struct QuietHost : ISaveRunHost {
    void PumpMessages() override {}
    void SetStatusText(const std::string&) override {}
    void SetProgressPos(int) override {}
    bool StopRequested() override { return false; }
};

// The run of the killed window: a run folder with Count pictures (one of them turned), saved
// into `out` with the process killed after step `killAt` (never, when 0). Ends with exit status
// 0 when the run went through.
[[noreturn]] void RunWindow(const fs::path& parent, const fs::path& out, int killAt)
{
    CMessageBoxRecorder quiet;
    CRunFolder run;
    if (!run.Create(parent.string()))
        ::_exit(3);
    std::array<SaveSlot, SaveSlotCount> slots{};
    for (int i = 0; i < Count; ++i) {
        const std::vector<BYTE> pixels(size_t(Width) * Height * 3, static_cast<BYTE>(Grey(i)));
        const std::string name = "Tmp" + std::to_string(i) + ".bmp";
        slots[i].TempFile = run.Path() + "/" + name;
        slots[i].State = StoreState::Stored;
        const int fd = ::open(slots[i].TempFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || !WriteStoreBitmap(fd, pixels.data(), Width, Height))
            ::_exit(4);
        ::close(fd);
    }
    slots[1].Orientation = 2;
    run.KeepOrientation("Tmp1.bmp", 2);
    StepsBeforeKill = killAt;
    SaveStepHook = KillAtStep;
    QuietHost host;
    const SavedSlots saved = RunSave(out.string(), slots, host);
    for (int i = 0; i < Count; ++i)
        if (!saved[i])
            ::_exit(5);
    ::_exit(0);
}

}  // namespace

TEST(SaveRunKilled, EveryPictureIsSavedOnceOrOfferedBackOnce)
{
    const fs::path root = fs::temp_directory_path() / ("save-kill-" + std::to_string(::getpid()));
    const fs::path parent = root / "Vistrel Tool", out = root / "out";
    int killed = 0;
    for (int killAt = 1; killAt < 200; ++killAt) {
        fs::remove_all(root);
        fs::create_directories(parent);
        fs::create_directories(out);
        std::ofstream(out / "IMG_0002.jpg") << "keep";  // the user's own file, never touched

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            RunWindow(parent, out, killAt);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(wasKilled || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "after step " << killAt;

        // The next start: what is offered back, and what the save folder holds.
        std::map<int, int> offered, saved;
        for (const auto& folder : CRunFolder::FindEnded(parent.string())) {
            for (const std::string& name : folder->Pictures()) {
                const int i = PictureNumber(name);
                ++offered[i];
                if (i == 1) {
                    EXPECT_EQ(folder->KeptOrientation(name), 2) << "its turn stays with it, after step " << killAt;
                }
            }
        }
        for (const auto& entry : fs::directory_iterator(out)) {
            if (entry.path().filename() == "IMG_0002.jpg")
                continue;
            DecodedPicture picture;
            ASSERT_EQ(LoadPictureFile(entry.path().string(), picture), DecodeStatus::Ok)
                << entry.path() << " is left half made after step " << killAt;
            const int i = static_cast<int>(std::lround((picture.Pixels[0] - 40) / 50.0));
            ++saved[i];
        }
        std::ifstream keep(out / "IMG_0002.jpg");
        std::string content;
        keep >> content;
        EXPECT_EQ(content, "keep");
        for (int i = 0; i < Count; ++i)
            EXPECT_EQ(offered[i] + saved[i], 1) << "picture " << i << " after step " << killAt << ": saved "
                                                 << saved[i] << " times, offered back " << offered[i] << " times";
        if (!wasKilled)
            break;
        ++killed;
    }
    // Every picture's steps were each a place to be killed at.
    EXPECT_GE(killed, Count * 6);
    fs::remove_all(root);
}

TEST(SaveRecord, AnythingButARecordIsNoRecord)
{
    SaveRecord record;
    EXPECT_TRUE(ParseSaveRecord("vistrel save record 1\nclaiming\n/out/IMG_0001.jpg", record));
    EXPECT_FALSE(record.Writing);
    EXPECT_EQ(record.Output, "/out/IMG_0001.jpg");
    EXPECT_TRUE(ParseSaveRecord("vistrel save record 1\nwriting 1 2 3\n/a\nb", record));
    EXPECT_TRUE(record.Writing);
    EXPECT_EQ(record.Output, "/a\nb");
    EXPECT_EQ(record.Size, 3u);
    for (const char* text : {"", "vistrel save record 1\n", "vistrel save record 1\nclaiming\n",
                             "vistrel save record 1\nclaiming\nrelative", "vistrel save record 1\nwriting 1 2\n/a",
                             "vistrel save record 1\nwriting 1 2 3 4\n/a", "vistrel save record 2\nclaiming\n/a"})
        EXPECT_FALSE(ParseSaveRecord(text, record)) << text;
}

// A file left partly written is the run's own and goes, and the picture is offered back; but once
// someone has changed it since (opened and saved it), it is theirs and stays, the picture saved.
TEST(SaveRecord, APartFileGoesUnlessChangedSince)
{
    const fs::path root = fs::temp_directory_path() / ("save-record-" + std::to_string(::getpid()));
    const fs::path parent = root / "Vistrel Tool", out = root / "out";
    for (const bool changedSince : {false, true}) {
        fs::remove_all(root);
        fs::create_directories(parent / "run-aaaaaa");
        fs::create_directories(out);
        const fs::path run = parent / "run-aaaaaa";
        std::ofstream(run / "Tmp0.bmp") << "BM picture";
        const fs::path jpeg = out / "IMG_0001.jpg";
        std::ofstream(jpeg) << "part";
        const int fd = ::open(jpeg.c_str(), O_RDONLY);
        ASSERT_TRUE(RecordWriting((run / "Tmp0.bmp").string(), jpeg.string(), fd, 1000));
        ::close(fd);
        if (changedSince) {
            struct stat st;
            ::stat((run / "Tmp0.bmp.save").c_str(), &st);
            const struct timespec later[2] = {{st.st_mtim.tv_sec + 3600, 0}, {st.st_mtim.tv_sec + 3600, 0}};
            ::utimensat(AT_FDCWD, jpeg.c_str(), later, 0);
        }
        int count = 0;
        CRunFolder::EndedRuns(parent.string(), &count);
        EXPECT_EQ(fs::exists(jpeg), changedSince);
        EXPECT_EQ(count, changedSince ? 0 : 1);
        EXPECT_FALSE(fs::exists(run / "Tmp0.bmp.save"));
    }
    fs::remove_all(root);
}
