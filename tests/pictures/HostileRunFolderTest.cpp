// Files that a person or another program may have placed in the program's temporary folders:
// none of them may make start-up hang, strand a run's pictures, or cost a descriptor per folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "pictures/RunFolder.h"
#include "processing/ImageCodecs.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Runs `body` in a second process and gives its exit status, or -1 when it has not ended within
// five seconds (it is then killed): a call that waits on a FIFO shows as -1.
int InChild(const std::function<int()>& body)
{
    // The child leaves through _exit, so it runs none of the test program's exit handlers and does
    // not flush output buffers copied from the parent.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // WNOHANG returns 0 while the child still runs, which keeps the parent free to watch the
    // deadline. After the kill a blocking wait collects the child, so no zombie stays behind.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal gives -2, apart from the timeout's -1 and from real exit codes,
    // which are 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// Gives each test a scratch root with the parent folder that holds the runs. The scratch folder
// must stay declared before root, which is initialised from its path.
class HostileRunFolder : public testing::Test {
protected:
    ScratchFolder scratch{"hostile-run"};
    void SetUp() override
    {
        parent = root / "Vistrel Tool";
        fs::create_directories(parent);
    }

    // An ended run's folder with one picture.
    fs::path EndedRun(const std::string& name = "run-aaaaaa")
    {
        const fs::path run = parent / name;
        fs::create_directory(run);
        fs::permissions(run, fs::perms::owner_all);
        // An empty lock file that no process holds is what makes the run count as ended.
        std::ofstream(run / ".lock");
        std::ofstream(run / "Tmp0.bmp") << "BM picture";
        return run;
    }
    const fs::path root = scratch.Path();
    fs::path parent;
};

TEST_F(HostileRunFolder, AKeptTurnIsReadOnlyFromAPlainSmallFile)
{
    const std::string other = (root / "three").string();
    std::ofstream(other) << "3";
    // Several cases contain a 3 on purpose: following the link, or reading just the first
    // character of a longer file, would show as 3 instead of the expected 0.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
        {"a link to a code", [&](const fs::path& p) { fs::create_symlink(other, p); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a digit out of range", [](const fs::path& p) { std::ofstream(p) << "9"; }},
        {"two digits", [](const fs::path& p) { std::ofstream(p) << "33"; }},
        {"a NUL", [](const fs::path& p) { std::ofstream(p) << std::string(1, '\0'); }},
        {"a megabyte of threes", [](const fs::path& p) { std::ofstream(p) << std::string(1 << 20, '3'); }},
    };
    for (const Case& c : cases) {
        const fs::path run = EndedRun();
        c.make(run / "Tmp0.bmp.turn");
        EXPECT_EQ(InChild([&] {
                      auto ended = CRunFolder::FindEnded(parent.string());
                      // The 99 keeps a run that was not found apart from a turn of 0.
                      return ended.size() == 1 ? ended[0]->KeptOrientation("Tmp0.bmp") : 99;
                  }),
                  0)
            << c.what;
        // The next case creates the same folder name again and expects exactly one ended run.
        fs::remove_all(run);
    }
}

TEST_F(HostileRunFolder, NothingInAPicturesPlaceIsWaitedOn)
{
    const fs::path run = EndedRun();
    ::mkfifo((run / "Tmp1.bmp").c_str(), 0600);
    ::mkfifo((run / "Tmp0.bmp.save").c_str(), 0600);
    // Only Tmp0.bmp counts: the FIFO at Tmp1.bmp is no picture, and the one at Tmp0.bmp.save must
    // not hide its neighbour. Neither has a writer, so an ordinary blocking open for reading would
    // wait until the deadline.
    EXPECT_EQ(InChild([&] {
                  auto ended = CRunFolder::FindEnded(parent.string());
                  return ended.size() == 1 ? static_cast<int>(ended[0]->Pictures().size()) : 99;
              }),
              1);
    // The general reader refuses it at once too.
    EXPECT_EQ(InChild([&] {
                  DecodedPicture picture;
                  return static_cast<int>(LoadPictureFile((run / "Tmp1.bmp").string(), picture));
              }),
              static_cast<int>(DecodeStatus::NotThisFormat));
}

// A lock that is no plain file is no living run's: the folder is offered, not stranded.
TEST_F(HostileRunFolder, ARunWhoseLockIsNoPlainFileIsStillFound)
{
    const std::string elsewhere = (root / "elsewhere").string();
    std::ofstream(elsewhere) << "not ours to lock";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a link", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); }},
        {"a dangling link", [&](const fs::path& p) { fs::create_symlink(root / "nowhere", p); }},
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
    };
    for (const Case& c : cases) {
        const fs::path run = EndedRun();
        fs::remove(run / ".lock");
        c.make(run / ".lock");
        EXPECT_EQ(InChild([&] { return static_cast<int>(CRunFolder::FindEnded(parent.string()).size()); }), 1)
            << c.what;
        // The search ran in the child, but its changes on disk remain. symlink_status does not
        // follow links, so this proves that a plain file has replaced the odd lock.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(run / ".lock"))) << c.what;
        fs::remove_all(run);
    }
    // The link's target must keep its text: the link itself is replaced, and nothing is written
    // through it.
    std::ifstream in(elsewhere);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not ours to lock");
}

// However many runs ended, they are counted with a few descriptors: two thousand of them under a
// limit of 32 open descriptors.
TEST_F(HostileRunFolder, ThousandsOfEndedRunsNeedOnlyAFewDescriptors)
{
    constexpr int Runs = 2000;
    for (int i = 0; i < Runs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "run-%06d", i);
        EndedRun(name);
    }
    EXPECT_EQ(InChild([&] {
                  // The limit is lowered in the child only. The hard limit goes down too, and an
                  // ordinary process could not raise it again for the tests that follow.
                  const struct rlimit tight = {32, 32};
                  if (::setrlimit(RLIMIT_NOFILE, &tight) != 0)
                      return 98;
                  int count = 0;
                  const auto runs = CRunFolder::EndedRuns(parent.string(), &count);
                  if (runs.size() != Runs || count != Runs)
                      return 1;
                  // Each is taken again, one after the other.
                  for (const std::string& path : runs) {
                      // Declared inside the loop, so each run is let go before the next is taken.
                      // Holding all 2000 at once could not fit in 32 descriptors if each kept even
                      // one open.
                      CRunFolder folder;
                      if (!folder.TakeOverEnded(path) || folder.Pictures().size() != 1)
                          return 2;
                  }
                  return 0;
              }),
              0);
}

TEST_F(HostileRunFolder, AnUnreadablePictureIsSetAsideWithItsTurn)
{
    const fs::path run = EndedRun();
    std::ofstream(run / "Tmp0.bmp.turn") << "5";
    auto ended = CRunFolder::FindEnded(parent.string());
    ASSERT_EQ(ended.size(), 1u);
    std::string movedTo;
    ASSERT_TRUE(ended[0]->SetPictureAside("Tmp0.bmp", (parent / "Unreadable pictures").string(), &movedTo));
    // The run's folder name goes in front of the picture's, so a Tmp0.bmp from another run does
    // not meet this one in the shared folder.
    EXPECT_EQ(movedTo, (parent / "Unreadable pictures" / "run-aaaaaa-Tmp0.bmp").string());
    EXPECT_TRUE(fs::exists(movedTo));
    EXPECT_TRUE(fs::exists(movedTo + ".turn"));
    EXPECT_TRUE(ended[0]->Pictures().empty());
    // The test never creates this folder, so these owner-only rights come from the call itself.
    EXPECT_EQ(fs::status(parent / "Unreadable pictures").permissions() & fs::perms::all, fs::perms::owner_all);
    ended[0]->Remove();
    // The folder of set-aside pictures lies in the same parent, so an empty result also shows that
    // it is not taken for an ended run.
    EXPECT_TRUE(CRunFolder::FindEnded(parent.string()).empty()) << "never offered again";
}

}  // namespace
