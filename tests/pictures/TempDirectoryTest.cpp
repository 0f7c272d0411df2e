#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pictures/TempDirectory.h"

namespace fs = std::filesystem;

namespace {

class TempDirectory : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("temp-dir-" + std::to_string(::getpid()));
        fs::create_directories(root / "cache");
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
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
    fs::create_directory_symlink(root / "elsewhere", root / "cache" / "Vistrel Tool");
    fs::create_directories(root / "exe");
    const std::string cache = (root / "cache").string(), exe = (root / "exe").string();
    const char* parents[] = {cache.c_str(), exe.c_str()};
    std::string path;
    ASSERT_TRUE(EnsureTempDirIn("Vistrel Tool", parents, 2, path));
    EXPECT_EQ(path, exe + "/Vistrel Tool");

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
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(root / "precious" / "photo.jpg"));

    // A temporary path that was replaced by a link: only the link goes.
    fs::create_directory_symlink(root / "precious", tree);
    DeleteDirectoryTree(tree.c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(root / "precious" / "photo.jpg"));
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
