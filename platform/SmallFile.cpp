/*
 * The path is opened first, and the type and size are then asked of the descriptor, so the checks
 * and the read concern the same file even if the path is replaced meanwhile. ReadSmallFile takes
 * its descriptor from OpenRegularFile, fills a local buffer and gives it to the caller only once
 * the end of the file came within the bound. The text for a status needs the options of that read,
 * as its wording depends on them.
 */
#include "platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int OpenRegularFile(int dirFd, const std::string& path, bool followLinks, SmallFileStatus* status)
{
    auto answer = [&](SmallFileStatus s) {
        if (status != nullptr)
            *status = s;
        return -1;
    };
    if (path.empty())
        return answer(SmallFileStatus::Missing);
    // O_NONBLOCK: opening a FIFO without a writer would wait for one for ever.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::openat(dirFd, path.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return answer(SmallFileStatus::Missing);
        return answer(errno == ELOOP || errno == ENXIO || errno == EISDIR ? SmallFileStatus::NotAFile
                                                                           : SmallFileStatus::Unreadable);
    }
    struct stat st;
    // A folder opens for reading without an error, so the type has to be asked here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return answer(SmallFileStatus::NotAFile);
    }
    // O_NONBLOCK served only the open; if it cannot be removed, the descriptor is handed back all
    // the same.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (status != nullptr)
        *status = SmallFileStatus::Ok;
    return fd;
}

SmallFileStatus ReadSmallFile(int dirFd, const std::string& path, std::string& bytes, const SmallFileOptions& options)
{
    bytes.clear();
    SmallFileStatus status = SmallFileStatus::Ok;
    const int fd = OpenRegularFile(dirFd, path, options.FollowLinks, &status);
    if (fd < 0)
        return status;
    struct stat st;
    if (::fstat(fd, &st) != 0 || static_cast<unsigned long long>(st.st_size) > options.MaxBytes) {
        ::close(fd);
        return SmallFileStatus::TooLarge;
    }
    // Read up to one byte past the bound: a file that grew since fstat is still refused.
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        // A full buffer must grow before the next read: a read of zero bytes returns 0 and would
        // pass for the end of the file. A file of 100 bytes starts with 101, so the spare byte
        // lets the last read find the end without growing.
        if (got == text.size()) {
            if (text.size() > options.MaxBytes) {
                ::close(fd);
                return SmallFileStatus::TooLarge;
            }
            // A file that reports size 0 but has content grows from 1 to 66, then 196 bytes, up to
            // one past the bound.
            text.resize(std::min(options.MaxBytes + 1, text.size() * 2 + 64));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return SmallFileStatus::Unreadable;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > options.MaxBytes)
        return SmallFileStatus::TooLarge;
    text.resize(got);
    bytes = std::move(text);
    return SmallFileStatus::Ok;
}

std::string SmallFileStatusText(SmallFileStatus status, const SmallFileOptions& options)
{
    switch (status) {
    case SmallFileStatus::Ok:
        return "read";
    case SmallFileStatus::Missing:
        return "no such file";
    case SmallFileStatus::NotAFile:
        return options.FollowLinks ? "not a regular file" : "not a regular file (or a link)";
    case SmallFileStatus::TooLarge:
        return "larger than " + std::to_string(options.MaxBytes) + " bytes";
    case SmallFileStatus::Unreadable:
        return "cannot be read";
    }
    return "cannot be read";
}
