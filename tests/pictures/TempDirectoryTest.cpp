/*
 * Checks how the private temporary folder is found, made and removed. EnsureTempDirIn walks a list
 * of parent folders in order and takes the first place it can use; the tests put links, files and
 * folders with the wrong owner or mode there beforehand to see what it refuses. On request it also
 * reports its reasons and falls back to a folder named after the user. DeleteDirectoryTree is
 * tried on a tree that holds links, and on a link itself, whose targets must survive.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "pictures/TempDirectory.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

class TempDirectory : public testing::Test {
protected:
    ScratchFolder scratch{"temp-dir"};
    void SetUp() override
    {
        fs::create_directories(root / "cache");
    }
    // Initialised from scratch, so it must stay declared after it; SetUp runs once both exist.
    const fs::path root = scratch.Path();
};

TEST_F(TempDirectory, IsCreatedPrivateAndReused)
{
    const std::string cache = (root / "cache").string();
    const char* parents[] = {cache.c_str()};
    std::string path;
    ASSERT_TRUE(EnsureTempDirIn("Vistrel Tool", parents, 1, path));
    EXPECT_EQ(path, cache + "/Vistrel Tool");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(path.c_str(), 0755);
    // The folder is still ours but now readable by others; the second call must accept it and
    // restore mode 0700.
    std::string again;
    ASSERT_TRUE(EnsureTempDirIn("Vistrel Tool", parents, 1, again));
    EXPECT_EQ(again, path);
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "narrowed again";
    EXPECT_FALSE(EnsureTempDirIn(nullptr, parents, 1, again));
}

TEST_F(TempDirectory, ASymlinkOrFileInItsPlaceIsRefusedAndTheNextParentTried)
{
    fs::create_directories(root / "elsewhere");
    // The link leads to a perfectly good folder, so only a look at the link itself, not at its
    // target, can refuse it.
    fs::create_directory_symlink(root / "elsewhere", root / "cache" / "Vistrel Tool");
    fs::create_directories(root / "exe");
    const std::string cache = (root / "cache").string(), exe = (root / "exe").string();
    const char* parents[] = {cache.c_str(), exe.c_str()};
    std::string path;
    ASSERT_TRUE(EnsureTempDirIn("Vistrel Tool", parents, 2, path));
    EXPECT_EQ(path, exe + "/Vistrel Tool");

    // With a file in the second place too, both parents are refused and the call fails, as no
    // fallback was asked for.
    fs::remove(root / "exe" / "Vistrel Tool");
    std::ofstream(root / "exe" / "Vistrel Tool") << "a file";
    EXPECT_FALSE(EnsureTempDirIn("Vistrel Tool", parents, 2, path));
}

TEST_F(TempDirectory, DeletionRemovesEverythingButNeverFollowsALink)
{
    const fs::path tree = root / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    std::ofstream(tree / "Tmp0.bmp") << "x";
    std::ofstream(tree / "sub" / "deeper" / "f") << "x";
    fs::create_directories(root / "precious");
    std::ofstream(root / "precious" / "photo.jpg") << "keep";
    fs::create_directory_symlink(root / "precious", tree / "link-to-dir");
    fs::create_symlink(root / "precious" / "photo.jpg", tree / "link-to-file");

    DeleteDirectoryTree(tree.c_str());
    // symlink_status looks at the path itself; a plain exists follows links and would miss a
    // leftover dangling one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(root / "precious" / "photo.jpg"));

    // A temporary path that was replaced by a link: only the link goes.
    fs::create_directory_symlink(root / "precious", tree);
    DeleteDirectoryTree(tree.c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(root / "precious" / "photo.jpg"));
    // A null path must simply return.
    DeleteDirectoryTree(nullptr);
}

TEST_F(TempDirectory, FileExistsFindsFilesAndFolders)
{
    std::ofstream(root / "f") << "x";
    EXPECT_TRUE(FileExists((root / "f").string()));
    EXPECT_TRUE(FileExists(root.string()));
    EXPECT_FALSE(FileExists((root / "nope").string()));
    EXPECT_FALSE(FileExists(""));
}

}  // namespace

namespace {

// The usual folder unusable in each way a person or another program can leave it: each is
// refused with its reason (or mended, for a folder of ours open to all), and a private folder of
// the user's own is used instead.
TEST_F(TempDirectory, AnUnusableFolderSaysWhyAndAPrivateOneIsUsedInstead)
{
    // Any uid other than the test's own would do. Giving a folder away needs root, so those cases
    // are marked needsRoot and skipped for other users.
    const uid_t someoneElse = 4242;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* why;  // empty: the folder itself is used
        bool needsRoot;
    } cases[] = {
        {"a link", [&](const fs::path& p) { fs::create_directory_symlink(root, p); }, "it is a symbolic link", false},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, "it is not a folder", false},
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "it is not a folder", false},
        {"another user's", [&](const fs::path& p) {
             fs::create_directory(p);
             ::chown(p.c_str(), someoneElse, someoneElse);
         }, "it belongs to another user", true},
        {"another user's, open to all", [&](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0777);
             ::chown(p.c_str(), someoneElse, someoneElse);
         }, "it belongs to another user", true},
        {"ours, open to all", [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0777);
         }, "", false},
    };
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied into a string, since the pointer from getenv may stop being valid once setenv changes
    // the variable.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    // TMPDIR inside the scratch folder, with XDG_RUNTIME_DIR unset, makes the fallback's path
    // predictable.
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const fs::path usual = root / "cache" / "Vistrel Tool";
        c.make(usual);
        const std::string cache = (root / "cache").string();
        const char* parents[] = {cache.c_str()};
        std::string path;
        std::vector<TempDirRefusal> refused;
        ASSERT_TRUE(EnsureTempDirIn("Vistrel Tool", parents, 1, path, &refused, true)) << c.what;
        struct stat st;
        // lstat, unlike stat, does not follow a link, so a link to a folder would fail the S_ISDIR
        // check.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
        if (c.why[0] == '\0') {
            EXPECT_EQ(path, usual.string()) << c.what;
            EXPECT_TRUE(refused.empty()) << c.what;
        } else {
            // The user's id is part of the name: for uid 1000 the folder is "Vistrel Tool-1000".
            // It stays in place after the first refused case, and later cases reuse it.
            EXPECT_EQ(path, (root / "tmp").string() + "/Vistrel Tool-" + std::to_string(::geteuid())) << c.what;
            ASSERT_EQ(refused.size(), 1u) << c.what;
            EXPECT_EQ(refused[0].Path, usual.string()) << c.what;
            EXPECT_EQ(refused[0].Why, c.why) << c.what;
        }
        // Clears the place for the next case. remove_all takes away a link and not its target,
        // which matters because the first case links to root itself.
        fs::remove_all(usual);
    }
    // The fallback's own name taken by someone else: a fresh private folder.
    if (::geteuid() == 0) {
        // The usual place and the fallback are both blocked here, and the refusal list is null, so
        // collecting reasons is optional.
        fs::create_directory_symlink(root, root / "cache" / "Vistrel Tool");
        const fs::path own = root / "tmp" / ("Vistrel Tool-" + std::to_string(::geteuid()));
        fs::remove_all(own);
        fs::create_directory(own);
        ::chown(own.c_str(), someoneElse, someoneElse);
        const std::string cache = (root / "cache").string();
        const char* parents[] = {cache.c_str()};
        std::string path;
        ASSERT_TRUE(EnsureTempDirIn("Vistrel Tool", parents, 1, path, nullptr, true));
        // rfind with position 0 is a prefix test: the path must be the taken name, a dash, and an
        // ending the test leaves open.
        EXPECT_EQ(path.rfind(own.string() + "-", 0), 0u) << path;
    }
    if (savedTmp.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    if (!savedRuntime.empty())
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

}  // namespace
