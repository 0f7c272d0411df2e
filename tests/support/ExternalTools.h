// Running the programs people read pictures with (exiftool, LibRaw's samples) from a test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

// Whether the program at this path is installed.
inline bool Installed(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

// A shell command's standard output, and its exit status.
inline std::string CommandOutput(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status != nullptr)
        *status = rc;
    return out;
}

// What `exiftool -validate -warning` says of a file beyond its "OK": empty when it finds
// nothing to warn about.
inline std::string ExiftoolComplaints(const std::string& file)
{
    std::string out = CommandOutput("/usr/bin/exiftool -validate -warning -a '" + file + "' 2>&1");
    const std::string ok = "Validate                        : OK\n";
    return out == ok ? std::string() : out;
}
