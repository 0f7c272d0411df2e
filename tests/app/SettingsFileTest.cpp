// The per-user settings file is something anyone can put anything in the place of: nothing
// there may hold the program up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/Profile.h"
#include "app/WindowLayout.h"
#include "resources/UserSettings.h"

namespace fs = std::filesystem;

namespace {

// Runs `body` on a thread; true when it ended within two seconds. A read that waits on a FIFO
// is let go by opening the FIFO for writing, so the test itself always ends.
bool EndsAtOnce(const fs::path& fifo, const std::function<void()>& body)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool inTime = done;
    while (!done) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    return inTime;
}

}  // namespace

TEST(SettingsFile, AnythingButAPlainFileInItsPlaceIsLeftAlone)
{
    const fs::path file = UserSettingsPath().toStdString();
    const fs::path kept = file.string() + ".kept";
    fs::create_directories(file.parent_path());
    if (fs::exists(file))
        fs::rename(file, kept);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(UserSettingsUsable());
    EXPECT_TRUE(EndsAtOnce(file, [] { ReadWindowSize(); })) << "the window's size";
    EXPECT_TRUE(EndsAtOnce(file, [] { EXPECT_EQ(ReadUserDword("Software\\Vistrel", "RGain", 7), 7); })) << "a value";
    EXPECT_TRUE(EndsAtOnce(file, [] { EXPECT_FALSE(WriteUserDword("Software\\Vistrel", "RGain", 1)); })) << "a write";
    EXPECT_TRUE(EndsAtOnce(file, [] { EXPECT_FALSE(WriteProfileString("Settings", "SavePath", "/x")); }))
        << "the profile";
    fs::remove(file);

    // A file far larger than any settings file is not read either.
    {
        std::ofstream big(file);
        big << "[Main Window]\n" << std::string(2 << 20, '#') << "\n";
    }
    EXPECT_FALSE(UserSettingsUsable());
    EXPECT_EQ(ReadUserDword("Software\\Vistrel", "RGain", 7), 7);
    fs::remove(file);
    EXPECT_TRUE(UserSettingsUsable()) << "absent is fine";
    if (fs::exists(kept))
        fs::rename(kept, file);
}
