/*
 * Passes each call straight to the kernel and turns the errno style of failure into a negated
 * return value. Callers thus never read errno, and only RetryIoctl repeats an interrupted call;
 * the rest hand -EINTR back.
 */
#include "V4l2Io.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// Must wrap the system call directly, since another library call in between could overwrite errno.
int Result(int r) { return r < 0 ? -errno : r; }

}  // namespace

// O_CLOEXEC keeps the descriptor out of programs this process starts.
int SystemV4l2Io::Open(const std::string& path, int flags) { return Result(::open(path.c_str(), flags | O_CLOEXEC)); }

int SystemV4l2Io::Close(int fd) { return Result(::close(fd)); }

int SystemV4l2Io::Ioctl(int fd, unsigned long request, void* argument) { return Result(::ioctl(fd, request, argument)); }

int SystemV4l2Io::Poll(pollfd* fds, nfds_t count, int timeoutMs) { return Result(::poll(fds, count, timeoutMs)); }

void* SystemV4l2Io::Mmap(std::size_t length, int fd, off_t offset, int* error)
{
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    // mmap signals failure with MAP_FAILED, which is not null.
    if (p == MAP_FAILED) {
        if (error != nullptr)
            *error = -errno;
        return nullptr;
    }
    return p;
}

int SystemV4l2Io::Munmap(void* address, std::size_t length) { return Result(::munmap(address, length)); }

int SystemV4l2Io::EventFd() { return Result(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

int SystemV4l2Io::SignalEvent(int fd)
{
    // Writes add up in the eventfd's counter, and a single read resets it, so several signals need
    // only one ClearEvent.
    const std::uint64_t one = 1;
    return ::write(fd, &one, sizeof(one)) < 0 ? -errno : 0;
}

int SystemV4l2Io::ClearEvent(int fd)
{
    std::uint64_t value = 0;
    // EAGAIN means nothing was signalled, which counts as cleared.
    return ::read(fd, &value, sizeof(value)) < 0 && errno != EAGAIN ? -errno : 0;
}

IV4l2Io& SystemIo()
{
    static SystemV4l2Io io;
    return io;
}

int RetryIoctl(IV4l2Io& io, int fd, unsigned long request, void* argument)
{
    int r;
    do
        r = io.Ioctl(fd, request, argument);
    while (r == -EINTR);
    return r;
}
