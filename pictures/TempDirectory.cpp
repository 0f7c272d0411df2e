/*
 * Settles on a private folder for temporary pictures by trying candidate paths in turn, and
 * deletes folder trees. A path is taken when it can be created, or when it exists and passes the
 * checks on type, owner and mode; otherwise the reason is noted if the caller wants it and the
 * next candidate follows. Deletion descends through open directory descriptors and removes links
 * without entering them. No state is kept between calls.
 */
#include "pictures/TempDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A directory we may keep pictures in: a real directory, ours, private. Empty when it is one,
// else why not.
std::string Unusable(const std::string& path)
{
    struct stat st;
    // lstat describes a link itself; stat would describe its target, and the link test below could
    // never match.
    if (::lstat(path.c_str(), &st) != 0)
        return std::string("it cannot be created (") + std::strerror(errno) + ")";
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user";
    // The mask picks the group and other bits: 0755 gives 055 and is narrowed, 0700 gives 0 and
    // needs no chmod.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("its permissions (") + mode + ") cannot be narrowed to its owner";
    }
    return {};
}

bool MakeOrAccept(const std::string& path, std::vector<TempDirRefusal>* refused)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    // EEXIST covers whatever already has the name, even a dangling link, so the checks decide
    // whether it will do.
    std::string why = errno == EEXIST ? Unusable(path) : std::string("it cannot be created (") + std::strerror(errno) + ")";
    if (why.empty())
        return true;
    if (refused != nullptr)
        refused->push_back({path, why});
    return false;
}

// Creates the missing folders of an absolute path, each private (a fresh account may have no
// cache folder yet).
void CreatePath(const std::string& path)
{
    // For "/home/u/.cache" this makes "/home", "/home/u", then the whole path on the turn where no
    // slash is left. Results are ignored: existing folders just fail with EEXIST and keep their
    // mode.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
}

std::string CacheDirectory()
{
    std::string cache;
    // A relative value counts as unset. With neither variable usable the result stays empty, and
    // EnsureTempDirIn skips an empty parent.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        cache = std::string(home) + "/.cache";
    if (!cache.empty())
        CreatePath(cache);
    return cache;
}

std::string ExecutableDirectory()
{
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating null, so the length must come from n.
    std::string exe(buffer.data(), static_cast<size_t>(n));
    const auto slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Takes over dirFd and closes it on both ways out, so callers must not close it again.
void DeleteBelow(int dirFd)
{
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    // Names are gathered before deleting, since removing entries during a readdir walk can disturb
    // what it returns.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the name has become a link since fstatat looked at
            // it.
            const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                DeleteBelow(child);
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
    ::closedir(dir);  // closes dirFd
}

}  // namespace

// The first acceptable candidate wins, and path is written only on success. An empty name is
// turned down because the candidate would then be the parent folder itself.
bool EnsureTempDirIn(const char* name, const char* const* parents, int parentCount, std::string& path,
                     std::vector<TempDirRefusal>* refused, bool fallBack)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    for (int i = 0; i < parentCount; ++i) {
        if (parents[i] == nullptr || parents[i][0] == '\0')
            continue;
        const std::string candidate = std::string(parents[i]) + "/" + name;
        if (MakeOrAccept(candidate, refused)) {
            path = candidate;
            return true;
        }
    }
    if (!fallBack)
        return false;
    // A private folder of the user's own elsewhere, so that pictures can still be taken.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        const std::string candidate = std::string(runtime) + "/" + name;
        if (MakeOrAccept(candidate, refused)) {
            path = candidate;
            return true;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string system = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    // The temporary folder is usually shared between users, so the user id keeps their names
    // apart, as in "/tmp/name-1000".
    const std::string own = system + "/" + name + "-" + std::to_string(::geteuid());
    if (MakeOrAccept(own, refused)) {
        path = own;
        return true;
    }
    std::string fresh = own + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so fresh then holds the name really created,
    // with mode 0700.
    if (::mkdtemp(fresh.data()) != nullptr) {
        path = fresh;
        return true;
    }
    if (refused != nullptr)
        refused->push_back({fresh, std::string("it cannot be created (") + std::strerror(errno) + ")"});
    return false;
}

bool EnsureTempDir(const char* name, std::string& path, std::vector<TempDirRefusal>* refused)
{
    const std::string cache = CacheDirectory();
    const std::string exe = ExecutableDirectory();
    // These pointers borrow from cache and exe, which must outlive the call below.
    const char* parents[] = {cache.c_str(), exe.c_str()};
    return EnsureTempDirIn(name, parents, 2, path, refused, true);
}

void DeleteDirectoryTree(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return;
    struct stat st;
    if (::lstat(path, &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path);  // a symlink (or a file) in its place goes, its target stays
        return;
    }
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // DeleteBelow closes fd. The rmdir after it succeeds only on an empty folder, so a tree with
    // something undeletable keeps its top.
    if (fd >= 0)
        DeleteBelow(fd);
    ::rmdir(path);
}

bool FileExists(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st;
    // A path that cannot be looked up, for example below a folder without search permission, also
    // counts as absent.
    return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}
