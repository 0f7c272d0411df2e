// A folder of a test's own under the system's temporary folder: "<purpose>-<process id>", made
// empty when the object is made and removed with everything in it when it goes, so tests of one
// program never share files and a failed test leaves nothing behind.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& purpose)
        : Root(std::filesystem::temp_directory_path() / (purpose + "-" + std::to_string(::getpid())))
    {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
        std::filesystem::create_directories(Root);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return Root; }
    std::filesystem::path operator/(const std::string& name) const { return Root / name; }

private:
    std::filesystem::path Root;
};
