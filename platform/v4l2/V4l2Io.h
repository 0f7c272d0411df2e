// The system calls of the V4L2 backend, behind one seam.
//
// Every class of the backend makes its calls through an IV4l2Io, so a test (or `--simulate`)
// can put a fake camera behind it, and a trace can see every call. Results follow the kernel's
// raw convention: a non-negative value on success, the negated errno on failure (no errno
// global, so a fake shared by several threads stays simple).
//
// Threads: one IV4l2Io serves every thread of every device at once.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

class IV4l2Io {
public:
    virtual ~IV4l2Io() = default;
    virtual int Open(const std::string& path, int flags) = 0;  // a descriptor or -errno
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;  // ready count, 0 on timeout
    // Maps a buffer shared with the device; null on failure (with -errno in *error).
    virtual void* Mmap(std::size_t length, int fd, off_t offset, int* error) = 0;
    virtual int Munmap(void* address, std::size_t length) = 0;
    // A wake-up descriptor for a thread that polls: readable once signalled, until cleared.
    virtual int EventFd() = 0;
    virtual int SignalEvent(int fd) = 0;
    virtual int ClearEvent(int fd) = 0;
};

// The real system calls.
class SystemV4l2Io final : public IV4l2Io {
public:
    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    void* Mmap(std::size_t length, int fd, off_t offset, int* error) override;
    int Munmap(void* address, std::size_t length) override;
    int EventFd() override;
    int SignalEvent(int fd) override;
    int ClearEvent(int fd) override;
};

// The process's one real seam.
IV4l2Io& SystemIo();

// An ioctl that is retried while a signal interrupts it.
int RetryIoctl(IV4l2Io& io, int fd, unsigned long request, void* argument);
