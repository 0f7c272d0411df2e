// Reading a small file that a person or another program may have placed: a profile, a file of
// the program's temporary folders. The file is opened without blocking (a FIFO, a device or a
// socket in its place is refused, never waited on), optionally without following a link in its
// last part, and read only up to a bound, so nothing a file is or says can hang the reader or
// make it take unbounded memory.
//
// Any thread.
#pragma once

#include <cstddef>
#include <string>

enum class SmallFileStatus {
    Ok,
    Missing,    // nothing at the path
    NotAFile,   // a link (when links are refused), a folder, a FIFO, a device, a socket
    TooLarge,   // more than the bound
    Unreadable, // could not be opened or read (permissions, I/O)
};

struct SmallFileOptions {
    std::size_t MaxBytes = 1 << 20;
    bool FollowLinks = false;
};

// Reads the file at `path`, relative to the directory `dirFd` (AT_FDCWD for the working
// directory), into `bytes`; `bytes` is empty unless the answer is Ok.
SmallFileStatus ReadSmallFile(int dirFd, const std::string& path, std::string& bytes, const SmallFileOptions& options = {});

// A few words for a message: "not a regular file", "larger than 1048576 bytes", ...
std::string SmallFileStatusText(SmallFileStatus status, const SmallFileOptions& options = {});

// Opens `path` (relative to `dirFd`) for reading as ReadSmallFile does (no blocking, links only
// when asked), and hands back the descriptor only when it is a regular file; -1 otherwise, with
// the reason in `status` when given. The descriptor is blocking again once handed back.
int OpenRegularFile(int dirFd, const std::string& path, bool followLinks, SmallFileStatus* status = nullptr);
