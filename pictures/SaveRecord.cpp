/*
 * Keeps a small on-disk record beside each picture's temporary file, so that an interrupted save
 * can be settled at the next start. On the run's side the order is claim, writing, forget: the
 * second record replaces the first, and forgetting removes the record last. On the recovery side
 * the folder is listed, each record is parsed and compared with the output file it names, and the
 * result decides whether the picture goes or stays. The two sides share no memory state except the
 * step hook; what they agree on is the file suffixes and the text format.
 */
#include "pictures/SaveRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "pictures/RunFolder.h"
#include "platform/SmallFile.h"

void (*SaveStepHook)(const char* step) = nullptr;

namespace {

constexpr char RecordSuffix[] = ".save";
constexpr char TurnSuffix[] = ".turn";
constexpr char Magic[] = "vistrel save record 1\n";

void Step(const char* step)
{
    if (SaveStepHook != nullptr)
        SaveStepHook(step);
}

// Written aside and renamed into place: a record is whole or absent, never half written.
bool WriteRecord(const std::string& tempFile, const std::string& text)
{
    const std::string record = tempFile + RecordSuffix;
    // The part name ends in ".part", so SettleSaveRecords does not take an unfinished record for a
    // real one. It lies in the same folder as the record, which lets the rename replace an earlier
    // record in one step.
    const std::string part = record + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may accept fewer bytes than asked, so the loop continues from what was taken; an
        // interrupted call is repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done != text.size() || !closed || ::rename(part.c_str(), record.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

bool SameTimeOrLater(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// A file the run was writing when it ended was last changed within moments of its record; one
// changed long after has been opened and saved by someone since, and is theirs now.
constexpr time_t WritingSeconds = 10;

bool ChangedSoonAfter(const struct timespec& file, const struct timespec& record)
{
    // Counts whole seconds and has no lower bound: with a record at second 100, a file changed at
    // 110 or at 90 passes, one at 111 does not.
    return file.tv_sec <= record.tv_sec + WritingSeconds;
}

// The record named `name` in `dirFd`, for the picture `picture`.
bool SettleOne(int dirFd, const std::string& name, const std::string& picture)
{
    std::string text;
    SaveRecord record;
    struct stat recordStat;
    const int fd = OpenRegularFile(dirFd, name, false);
    bool parsed = false;
    if (fd >= 0) {
        if (::fstat(fd, &recordStat) == 0 && recordStat.st_size >= 0 &&
            static_cast<std::size_t>(recordStat.st_size) <= MaxSaveRecordBytes) {
            // A read shorter than the size just measured counts as no record, so the picture is
            // kept.
            text.resize(static_cast<std::size_t>(recordStat.st_size));
            parsed = ::pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
                     ParseSaveRecord(text, record);
        }
        ::close(fd);
    }
    bool saved = false;
    struct stat out;
    // lstat does not follow a symbolic link, so only a regular file of the process's own user, at
    // the recorded path itself, is considered.
    if (parsed && ::lstat(record.Output.c_str(), &out) == 0 && S_ISREG(out.st_mode) && out.st_uid == ::geteuid()) {
        // Device and inode must both match: another file put under the same name is neither
        // removed nor counted as the saved picture.
        if (record.Writing && out.st_dev == record.Device && out.st_ino == record.Inode) {
            // With a record of 5000 bytes made at second 100, a 3000-byte file changed at 105 is
            // removed and the picture stays; changed at 200, it counts as saved.
            if (static_cast<unsigned long long>(out.st_size) == record.Size || !ChangedSoonAfter(out.st_mtim, recordStat.st_mtim))
                saved = true;
            else
                ::unlink(record.Output.c_str());  // this run's own file, only partly written
        } else if (!record.Writing && out.st_size == 0 && SameTimeOrLater(out.st_mtim, recordStat.st_mtim) &&
                   ChangedSoonAfter(out.st_mtim, recordStat.st_mtim)) {
            // Created after the claim was recorded and never written to: the claim's own file.
            ::unlink(record.Output.c_str());
        }
    }
    if (saved) {
        ::unlinkat(dirFd, (picture + TurnSuffix).c_str(), 0);
        ::unlinkat(dirFd, picture.c_str(), 0);
    }
    ::unlinkat(dirFd, name.c_str(), 0);
    return saved;
}

}  // namespace

bool ParseSaveRecord(const std::string& text, SaveRecord& record)
{
    record = SaveRecord{};
    const std::string magic = Magic;
    if (text.size() > MaxSaveRecordBytes || text.compare(0, magic.size(), magic) != 0)
        return false;
    std::size_t at = magic.size();
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
        return false;
    const std::string state = text.substr(at, end - at);
    unsigned long long device = 0, inode = 0, size = 0;
    int used = 0;
    if (state == "claiming") {
        // %n is not counted in the result of 3; comparing it with the length refuses trailing
        // text. "writing 5 77 1000" gives 17, its full length.
        record.Writing = false;
    } else if (std::sscanf(state.c_str(), "writing %llu %llu %llu%n", &device, &inode, &size, &used) == 3 &&
               used == static_cast<int>(state.size())) {
        record.Writing = true;
        record.Device = device;
        record.Inode = inode;
        record.Size = size;
    } else {
        return false;
    }
    // The path runs to the end: a save folder's name may hold any character but NUL.
    record.Output = text.substr(end + 1);
    // The path must be absolute, because a relative one would be looked up from whatever working
    // directory recovery has.
    return !record.Output.empty() && record.Output[0] == '/' && record.Output.find('\0') == std::string::npos;
}

bool RecordClaim(const std::string& tempFile, const std::string& output)
{
    const bool ok = WriteRecord(tempFile, std::string(Magic) + "claiming\n" + output);
    Step("claim recorded");
    return ok;
}

bool RecordWriting(const std::string& tempFile, const std::string& output, int fd, std::size_t size)
{
    // The identity comes from the open descriptor, not from looking up the path again.
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        char state[128];
        std::snprintf(state, sizeof state, "writing %llu %llu %llu\n", static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(size));
        ok = WriteRecord(tempFile, std::string(Magic) + state + output);
    }
    Step("writing recorded");
    return ok;
}

// While the record exists, an interrupted removal can be finished by SettleSaveRecords, which is
// why it goes last.
void ForgetSavedPicture(const std::string& tempFile)
{
    ::unlink((tempFile + TurnSuffix).c_str());
    Step("turn removed");
    ::unlink(tempFile.c_str());
    Step("picture removed");
    ::unlink((tempFile + RecordSuffix).c_str());
    Step("record removed");
}

void DropSaveRecord(const std::string& tempFile)
{
    ::unlink((tempFile + RecordSuffix).c_str());
}

int SettleSaveRecords(int dirFd)
{
    // Opening "." gives the listing its own descriptor, which closedir closes; the caller's dirFd
    // stays open.
    const int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return 0;
    }
    const std::string suffix = RecordSuffix;
    // Names are collected first because SettleOne removes entries from the very folder being
    // listed.
    std::vector<std::string> records;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            PictureNumber(name.substr(0, name.size() - suffix.size())) >= 0)
            records.push_back(name);
    }
    ::closedir(dir);
    int saved = 0;
    for (const std::string& name : records)
        saved += SettleOne(dirFd, name, name.substr(0, name.size() - suffix.size()));
    return saved;
}
