#include "pictures/RunFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "pictures/SaveRecord.h"
#include "pictures/TempDirectory.h"
#include "platform/SmallFile.h"

namespace {

constexpr const char* LockName = ".lock";
constexpr const char* RunPrefix = "run-";
constexpr const char* NewPrefix = ".new-";
// A ".new-" folder this old was left by a run that ended while making it.
constexpr time_t AbandonedAfterSeconds = 60;

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

std::vector<std::string> Entries(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

const char TurnSuffix[] = ".turn";
const char FactsSuffix[] = ".facts";

}  // namespace

int PictureNumber(const std::string& name)
{
    if (name.size() < 8 || !StartsWith(name, "Tmp") || name.compare(name.size() - 4, 4, ".bmp") != 0)
        return -1;
    const std::string digits = name.substr(3, name.size() - 7);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(digits.c_str());
}

CRunFolder::~CRunFolder()
{
    Close();
}

void CRunFolder::Close()
{
    if (LockFd >= 0)
        ::close(LockFd);  // the lock goes with the last descriptor of its open file
    if (DirFd >= 0)
        ::close(DirFd);
    LockFd = DirFd = -1;
    FolderPath.clear();
    Device = 0;
    Inode = 0;
}

bool CRunFolder::TakeOver(const std::string& path)
{
    Close();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    struct stat opened;
    if (::fstat(dir, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(dir);
        return false;
    }
    // A living run's lock is always a plain file of its own making: anything else in its place
    // (a link, a FIFO, a folder) holds no lock and goes, so the folder is not stranded.
    struct stat lockStat;
    if (::fstatat(dir, LockName, &lockStat, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(lockStat.st_mode)) {
        if (S_ISDIR(lockStat.st_mode))
            DeleteDirectoryTree((path + "/" + LockName).c_str());
        else
            ::unlinkat(dir, LockName, 0);
    }
    // The lock file is made when missing: a folder can lose it only with its run gone.
    const int lock = ::openat(dir, LockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (lock >= 0)
            ::close(lock);
        ::close(dir);
        return false;
    }
    FolderPath = path;
    DirFd = dir;
    LockFd = lock;
    Device = opened.st_dev;
    Inode = opened.st_ino;
    return true;
}

bool CRunFolder::Create(const std::string& parent)
{
    Close();
    if (parent.empty())
        return false;
    // A few tries: a starting run may remove a half-made folder whose maker has just died.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string made = parent + "/" + NewPrefix + "XXXXXX";
        if (::mkdtemp(made.data()) == nullptr)
            return false;
        if (!TakeOver(made))
            continue;
        const std::string suffix = made.substr(made.size() - 6);
        const std::string final = parent + "/" + RunPrefix + suffix;
        if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) {
            FolderPath = final;
            return true;
        }
        Remove();
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool CRunFolder::Intact() const
{
    if (DirFd < 0)
        return false;
    struct stat st;
    return ::lstat(FolderPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == Device && st.st_ino == Inode;
}

std::vector<std::string> CRunFolder::Pictures() const
{
    std::vector<std::pair<int, std::string>> found;
    if (DirFd < 0)
        return {};
    for (const std::string& name : Entries(FolderPath)) {
        const int number = PictureNumber(name);
        struct stat st;
        if (number >= 0 && ::fstatat(DirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            found.emplace_back(number, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [number, name] : found)
        names.push_back(std::move(name));
    return names;
}

bool CRunFolder::MovePictureTo(const std::string& name, const CRunFolder& target, const std::string& newName)
{
    if (DirFd < 0 || target.DirFd < 0 || PictureNumber(name) < 0 || PictureNumber(newName) < 0)
        return false;
    if (::renameat2(DirFd, name.c_str(), target.DirFd, newName.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    // Without its code the picture comes back unturned, which loses nothing of it.
    ::renameat2(DirFd, (name + TurnSuffix).c_str(), target.DirFd, (newName + TurnSuffix).c_str(), RENAME_NOREPLACE);
    ::renameat2(DirFd, (name + FactsSuffix).c_str(), target.DirFd, (newName + FactsSuffix).c_str(), RENAME_NOREPLACE);
    return true;
}

bool CRunFolder::SetPictureAside(const std::string& name, const std::string& aside, std::string* movedTo)
{
    if (DirFd < 0 || PictureNumber(name) < 0 || aside.empty())
        return false;
    if (::mkdir(aside.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    const int target = ::open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (target < 0 || ::fstat(target, &st) != 0 || st.st_uid != ::geteuid()) {
        if (target >= 0)
            ::close(target);
        return false;
    }
    const std::string newName = FolderPath.substr(FolderPath.find_last_of('/') + 1) + "-" + name;
    const bool moved = ::renameat2(DirFd, name.c_str(), target, newName.c_str(), RENAME_NOREPLACE) == 0;
    if (moved) {
        ::renameat2(DirFd, (name + TurnSuffix).c_str(), target, (newName + TurnSuffix).c_str(), RENAME_NOREPLACE);
        ::renameat2(DirFd, (name + FactsSuffix).c_str(), target, (newName + FactsSuffix).c_str(), RENAME_NOREPLACE);
    }
    ::close(target);
    if (moved && movedTo != nullptr)
        *movedTo = aside + "/" + newName;
    return moved;
}

bool CRunFolder::KeepBeside(const std::string& file, const std::string& text)
{
    if (text.empty())
        return ::unlinkat(DirFd, file.c_str(), 0) == 0 || errno == ENOENT;
    // Written aside and renamed into place, so a crash leaves the old text or the new one.
    const std::string part = file + ".part";
    const int fd = ::openat(DirFd, part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::renameat(DirFd, part.c_str(), DirFd, file.c_str()) != 0) {
        ::unlinkat(DirFd, part.c_str(), 0);
        return false;
    }
    return true;
}

bool CRunFolder::KeepOrientation(const std::string& name, int code)
{
    if (DirFd < 0 || PictureNumber(name) < 0 || code < 0 || code > 7)
        return false;
    return KeepBeside(name + TurnSuffix, code == 0 ? std::string() : std::string(1, static_cast<char>('0' + code)));
}

bool CRunFolder::KeepFacts(const std::string& name, const std::string& text)
{
    if (DirFd < 0 || PictureNumber(name) < 0 || text.size() > MaxFactsBytes)
        return false;
    return KeepBeside(name + FactsSuffix, text);
}

std::string CRunFolder::KeptFacts(const std::string& name) const
{
    std::string text;
    if (DirFd < 0 || PictureNumber(name) < 0 ||
        ReadSmallFile(DirFd, name + FactsSuffix, text, SmallFileOptions{MaxFactsBytes, false}) != SmallFileStatus::Ok)
        return {};
    return text;
}

int CRunFolder::KeptOrientation(const std::string& name) const
{
    if (DirFd < 0 || PictureNumber(name) < 0)
        return 0;
    // Whatever may lie in the code's place (a FIFO, a link, a large file) is never waited on,
    // followed or read whole.
    std::string text;
    if (ReadSmallFile(DirFd, name + TurnSuffix, text, SmallFileOptions{16, false}) != SmallFileStatus::Ok)
        return 0;
    return text.size() == 1 && text[0] >= '1' && text[0] <= '7' ? text[0] - '0' : 0;
}

void CRunFolder::Remove()
{
    // Only the folder this object holds: never one that took its place.
    if (Intact())
        DeleteDirectoryTree(FolderPath.c_str());
    Close();
}

std::vector<std::string> CRunFolder::EndedRuns(const std::string& parent, int* pictureCount)
{
    std::vector<std::string> ended;
    int count = 0;
    if (!parent.empty()) {
        // One folder at a time: however many there are, no more than a folder's two descriptors
        // are held at once.
        for (const std::string& name : Entries(parent)) {
            const std::string path = parent + "/" + name;
            const bool run = StartsWith(name, RunPrefix);
            if (!run && !StartsWith(name, NewPrefix))
                continue;
            if (!run) {
                // A half-made folder: its maker locks it at once, so only an old one is abandoned.
                struct stat st;
                if (::lstat(path.c_str(), &st) != 0 || std::time(nullptr) - st.st_mtime < AbandonedAfterSeconds)
                    continue;
            }
            CRunFolder folder;
            if (!folder.TakeOver(path))
                continue;  // a living run's, or not ours
            // A save run that ended while writing a picture: saved ones go, the others stay.
            SettleSaveRecords(folder.DirFd);
            const std::size_t pictures = run ? folder.Pictures().size() : 0;
            if (pictures == 0) {
                folder.Remove();
                continue;
            }
            count += static_cast<int>(pictures);
            ended.push_back(path);
        }
    }
    if (pictureCount != nullptr)
        *pictureCount = count;
    return ended;
}

bool CRunFolder::TakeOverEnded(const std::string& path)
{
    return StartsWith(path.substr(path.find_last_of('/') + 1), RunPrefix) && TakeOver(path);
}

std::vector<std::unique_ptr<CRunFolder>> CRunFolder::FindEnded(const std::string& parent)
{
    std::vector<std::unique_ptr<CRunFolder>> ended;
    for (const std::string& path : EndedRuns(parent, nullptr)) {
        auto folder = std::make_unique<CRunFolder>();
        if (folder->TakeOverEnded(path) && !folder->Pictures().empty())
            ended.push_back(std::move(folder));
    }
    return ended;
}
