/*
 * Checks on real files that a run's private picture folder stays its own while the run lives and
 * can be taken over once it has ended. Create makes and holds a folder under a shared parent;
 * FindEnded takes the folders no run holds any more, deletes those without pictures and hands out
 * the others, each held in turn by the returned object. The tests end a run by leaving a scope or
 * killing a child process, then look at the disk and at what a second finder sees.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "pictures/RunFolder.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

class RunFolder : public testing::Test {
protected:
    // Declared before root and parent: members are initialised in order of declaration, and root
    // takes its value from scratch.Path().
    ScratchFolder scratch{"run-folder"};
    void SetUp() override
    {
        parent = root / "Vistrel Tool";
        fs::create_directories(parent);
    }

    // The content is plain text, not a bitmap; the listing still reports such a file as a picture,
    // so these tests depend on names alone.
    static void Picture(const fs::path& folder, const std::string& name, const std::string& content = "BM picture")
    {
        std::ofstream(folder / name) << content;
    }
    // The found objects die with the loop, which lets their folders go again; a second call can
    // therefore find the same paths. A call is not a mere look, though: it also deletes ended
    // folders that hold no picture.
    std::vector<std::string> EndedPaths()
    {
        std::vector<std::string> paths;
        for (const auto& f : CRunFolder::FindEnded(parent.string()))
            paths.push_back(f->Path());
        return paths;
    }

    const fs::path root = scratch.Path();
    fs::path parent;
};

TEST_F(RunFolder, EachWindowHasAPrivateFolderNoOtherTouches)
{
    CRunFolder a, b;
    ASSERT_TRUE(a.Create(parent.string()));
    ASSERT_TRUE(b.Create(parent.string()));
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_EQ(fs::path(a.Path()).parent_path(), parent);
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with "run-".
    EXPECT_EQ(fs::path(a.Path()).filename().string().rfind("run-", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(a.Path().c_str(), &st), 0);
    // The mask leaves the permission bits; 0700 gives the owner full access and group and others
    // none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    Picture(a.Path(), "Tmp0.bmp");
    Picture(b.Path(), "Tmp0.bmp");

    // Both are alive: a third window starting now finds nothing to take and removes nothing.
    EXPECT_TRUE(EndedPaths().empty());
    EXPECT_TRUE(fs::exists(fs::path(a.Path()) / "Tmp0.bmp"));
    EXPECT_TRUE(fs::exists(fs::path(b.Path()) / "Tmp0.bmp"));

    // One window ends with nothing left: its folder goes, the other's file stays.
    const std::string gone = a.Path();
    fs::remove(fs::path(gone) / "Tmp0.bmp");
    a.Remove();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(b.Intact());
    EXPECT_TRUE(fs::exists(fs::path(b.Path()) / "Tmp0.bmp"));
}

TEST_F(RunFolder, AnEndedRunsPicturesAreFoundInOrderAndHeldByOneFinder)
{
    std::string path;
    {
        CRunFolder ended;
        ASSERT_TRUE(ended.Create(parent.string()));
        path = ended.Path();
        // Created as 10 before 2, which is also their order as text, so the expected Tmp2, Tmp10
        // can come only from sorting by number.
        Picture(path, "Tmp10.bmp");
        Picture(path, "Tmp2.bmp");
        Picture(path, "Tmp3.bmp.part", "partial");
        Picture(path, "notes.txt");
        // The link's name fits a picture, but the list expected below leaves it out.
        fs::create_symlink(root / "elsewhere.bmp", fs::path(path) / "Tmp4.bmp");
    }  // the run ends: its lock is free, its files stay
    ASSERT_TRUE(fs::exists(fs::path(path) / "Tmp10.bmp"));

    auto found = CRunFolder::FindEnded(parent.string());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Path(), path);
    EXPECT_EQ(found[0]->Pictures(), (std::vector<std::string>{"Tmp2.bmp", "Tmp10.bmp"}));
    // While one starting window decides about it, another does not see it.
    EXPECT_TRUE(EndedPaths().empty());

    CRunFolder mine;
    ASSERT_TRUE(mine.Create(parent.string()));
    Picture(mine.Path(), "Tmp0.bmp", "mine");
    EXPECT_TRUE(found[0]->MovePictureTo("Tmp2.bmp", mine, "Tmp1.bmp"));
    EXPECT_FALSE(found[0]->MovePictureTo("Tmp10.bmp", mine, "Tmp0.bmp")) << "never replaces a file";
    EXPECT_FALSE(found[0]->MovePictureTo("notes.txt", mine, "Tmp5.bmp")) << "only pictures move";
    std::ifstream kept(fs::path(mine.Path()) / "Tmp0.bmp");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "mine");
    EXPECT_EQ(found[0]->Pictures(), (std::vector<std::string>{"Tmp10.bmp"}));
    // Destroying the finder frees the folder; Tmp10.bmp is still in it, so the next search finds
    // the same path.
    found.clear();  // what did not move stays for a later run
    EXPECT_EQ(EndedPaths(), (std::vector<std::string>{path}));
}

TEST_F(RunFolder, ARotateFlipCodeIsKeptBesideItsPictureAndMovesWithIt)
{
    CRunFolder ended, mine;
    ASSERT_TRUE(ended.Create(parent.string()));
    ASSERT_TRUE(mine.Create(parent.string()));
    Picture(ended.Path(), "Tmp0.bmp");
    Picture(ended.Path(), "Tmp1.bmp");
    EXPECT_EQ(ended.KeptOrientation("Tmp0.bmp"), 0) << "none kept";
    ASSERT_TRUE(ended.KeepOrientation("Tmp0.bmp", 3));
    ASSERT_TRUE(ended.KeepOrientation("Tmp0.bmp", 5));  // replaced
    EXPECT_EQ(ended.KeptOrientation("Tmp0.bmp"), 5);
    ASSERT_TRUE(ended.KeepOrientation("Tmp1.bmp", 2));
    ASSERT_TRUE(ended.KeepOrientation("Tmp1.bmp", 0));  // forgotten
    // The code is kept in a file named after the picture plus ".turn"; keeping 0 deletes that
    // file, so no file and code 0 mean the same.
    EXPECT_FALSE(fs::exists(fs::path(ended.Path()) / "Tmp1.bmp.turn"));
    EXPECT_TRUE(ended.KeepOrientation("Tmp1.bmp", 0)) << "forgetting nothing is fine";
    for (const int bad : {-1, 8})
        EXPECT_FALSE(ended.KeepOrientation("Tmp1.bmp", bad));
    EXPECT_FALSE(ended.KeepOrientation("notes.txt", 1)) << "only pictures have codes";
    // A code file that holds anything else is no code.
    for (const char* content : {"9", "12", "x", ""}) {
        std::ofstream(fs::path(ended.Path()) / "Tmp1.bmp.turn", std::ios::trunc) << content;
        EXPECT_EQ(ended.KeptOrientation("Tmp1.bmp"), 0) << content;
    }
    ASSERT_TRUE(ended.MovePictureTo("Tmp0.bmp", mine, "Tmp7.bmp"));
    EXPECT_EQ(mine.KeptOrientation("Tmp7.bmp"), 5);
    // Tmp1.bmp.turn still lies in the folder from the loop above, yet the list has only the
    // picture.
    EXPECT_EQ(ended.Pictures(), (std::vector<std::string>{"Tmp1.bmp"})) << "a code is no picture";
}

TEST_F(RunFolder, EndedFoldersWithoutPicturesGoOthersAreLeftAlone)
{
    {
        CRunFolder empty;
        ASSERT_TRUE(empty.Create(parent.string()));
        Picture(empty.Path(), "Tmp0.bmp.part", "interrupted store");
    }
    fs::create_directories(root / "precious");
    Picture(root / "precious", "Tmp0.bmp");
    // A link with the right prefix that leads to a real picture: following it would hand out, or
    // delete, files outside the parent.
    fs::create_directory_symlink(root / "precious", parent / "run-link");
    Picture(parent, "run-file");
    Picture(parent, "Tmp0.bmp", "a file of an older version");
    fs::create_directories(parent / ".new-young");  // a window being made just now
    fs::create_directories(parent / "other");

    // This call also does the clearing up: the folder that held only a .part file is gone from the
    // listing below.
    EXPECT_TRUE(EndedPaths().empty());
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(parent))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"run-link", "run-file", "Tmp0.bmp", ".new-young", "other"}));
    EXPECT_TRUE(fs::exists(root / "precious" / "Tmp0.bmp"));
}

TEST_F(RunFolder, RemoveNeverDeletesAFolderThatTookItsPlace)
{
    CRunFolder folder;
    ASSERT_TRUE(folder.Create(parent.string()));
    const std::string path = folder.Path();
    // The path now names a different directory from the one created, so Remove must not go by the
    // path alone.
    fs::rename(path, root / "moved");
    fs::create_directories(path);
    Picture(path, "Tmp0.bmp");
    EXPECT_FALSE(folder.Intact());
    folder.Remove();
    EXPECT_TRUE(fs::exists(fs::path(path) / "Tmp0.bmp"));
    // The object gives up its folder even though nothing was deleted.
    EXPECT_FALSE(folder.IsOpen());
}

TEST_F(RunFolder, AKilledProcesssFolderIsFoundOnceItIsDead)
{
    // The child writes one byte once its picture is on disk; the parent's read waits for it, so
    // the search below cannot run too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test runner, so it waits here to be killed.
    if (child == 0) {
        CRunFolder folder;
        if (folder.Create(parent.string())) {
            Picture(folder.Path(), "Tmp0.bmp");
            (void)!::write(ready[1], "x", 1);
        }
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(EndedPaths().empty()) << "a living process holds its folder";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // SIGKILL lets no destructor run, so the folder has to come free through the death of the
    // process alone; waitpid has made sure of that death.
    const auto found = CRunFolder::FindEnded(parent.string());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Pictures(), (std::vector<std::string>{"Tmp0.bmp"}));
}

TEST(PictureNumber, OnlyStoreNames)
{
    EXPECT_EQ(PictureNumber("Tmp0.bmp"), 0);
    EXPECT_EQ(PictureNumber("Tmp123.bmp"), 123);
    // Tmp1234567890 would still fit a 32-bit int, so it is refused for its ten digits and not for
    // overflow. The others differ in a missing number, an ending, letter case, a sign or a stray
    // letter.
    for (const char* name : {"Tmp.bmp", "Tmp1.bmp.part", "tmp1.bmp", "Tmp-1.bmp", "Tmp1x.bmp", "Tmp1234567890.bmp", ".lock"})
        EXPECT_EQ(PictureNumber(name), -1) << name;
}

}  // namespace
