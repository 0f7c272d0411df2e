#include "pictures/ImageSaving.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pictures/SavePreparation.h"
#include "pictures/SaveRecord.h"
#include "pictures/TempDirectory.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"
#include "processing/PicConver.h"
#include "processing/StoreBitmap.h"

namespace {

constexpr int MaxCounter = 10000;

std::string Format(const char* format, const std::string& s, int n = 0)
{
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, format, s.c_str(), n);
    return buffer;
}

// What failed, why (the system's own words where it gave a reason) and what the user can do.
void ReportFailure(const std::string& name, const std::string& reason)
{
    MessageBox("Could not save \"" + name + "\": " + reason +
                   ".\n\nThe picture stays in the list. Choose another folder, or make room on the disk, and "
                   "save again.",
               MB_ICONERROR);
}

std::string SystemReason(int error)
{
    return error != 0 ? std::strerror(error) : "the disk is full";
}

enum class Claim { Claimed, AllTaken, Failed };

constexpr OutputFormat AllFormats[] = {OutputFormat::Jpeg, OutputFormat::Png, OutputFormat::Tiff};

// Creates the first free output file of the picture's candidate names with an exclusive create,
// so a file that appeared since the search is never overwritten. A name that a file of any format
// has is passed over. Each name is recorded beside the picture's temporary file before it is
// created (SaveRecord.h).
Claim ClaimOutputFile(const std::string& folder, const std::string& tempFile, OutputFormat format,
                      CNameCandidates& candidates, std::string& name, int& fd, int& error)
{
    std::string stem;
    while (candidates.Next(stem)) {
        name = folder + "/" + stem + "." + OutputExtension(format);
        if (OutputNameTaken(folder, stem))
            continue;
        RecordClaim(tempFile, name);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            return Claim::Claimed;
        if (errno != EEXIST) {
            error = errno;
            return Claim::Failed;
        }
    }
    return Claim::AllTaken;
}

// The name the next claim would take: what a picture that fails before it is written is
// reported under. `candidates` moves on past it.
std::string NextFreeName(const std::string& folder, OutputFormat format, CNameCandidates& candidates)
{
    std::string stem, first;
    while (candidates.Next(stem)) {
        if (first.empty())
            first = stem;
        if (!OutputNameTaken(folder, stem))
            return folder + "/" + stem + "." + OutputExtension(format);
    }
    return folder + "/" + first + "." + OutputExtension(format);
}

// The roll's folder is made when it is not there yet; false (with the reason) when it cannot be.
bool MakePictureFolder(const std::string& folder, int& error)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (::mkdir(folder.c_str(), 0755) == 0)
        return true;
    error = errno;
    if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (error == EEXIST)
        error = ENOTDIR;
    return false;
}

}  // namespace

namespace {

// Each format's file name extension and the codec registry's encoder, in OutputFormat's order.
struct FormatNames {
    const char* Extension;
    const char* MimeType;
};
constexpr FormatNames Names[] = {{"jpg", "image/jpeg"}, {"png", "image/png"}, {"tif", "image/tiff"}};

}  // namespace

const char* OutputExtension(OutputFormat format)
{
    return Names[static_cast<int>(format)].Extension;
}

const char* OutputMimeType(OutputFormat format)
{
    return Names[static_cast<int>(format)].MimeType;
}

std::string OutputFileName(int counter, OutputFormat format)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "IMG_%04d.%s", counter, OutputExtension(format));
    return buffer;
}

bool OutputNameTaken(const std::string& folder, const std::string& stem)
{
    // Any entry counts, a dangling link included: its name is not free.
    struct stat st;
    for (OutputFormat format : AllFormats)
        if (::lstat((folder + "/" + stem + "." + OutputExtension(format)).c_str(), &st) == 0 || errno != ENOENT)
            return true;
    return false;
}

std::string PictureFolder(const std::string& savePath, const PictureFacts& facts, const SaveOptions& options)
{
    return options.FolderPerRoll ? savePath + "/" + RollFolderName(facts.Roll) : savePath;
}

NameFields PictureNameFields(const PictureFacts& facts)
{
    NameFields fields;
    fields.Roll = facts.Roll;
    fields.Frame = facts.Frame;
    fields.Taken = facts.Taken;
    fields.Film = facts.Film;
    return fields;
}

bool OutputNumberTaken(const std::string& folder, int counter)
{
    // Any entry counts, a dangling link included: its name is not free.
    struct stat st;
    for (OutputFormat format : AllFormats)
        if (::lstat((folder + "/" + OutputFileName(counter, format)).c_str(), &st) == 0 || errno != ENOENT)
            return true;
    return false;
}

int NextCounter(int counter)
{
    return counter >= MaxCounter ? 1 : counter + 1;
}

SavedSlots RunSave(const std::string& savePath, const std::array<SaveSlot, SaveSlotCount>& pictures, ISaveRunHost& host,
                   const SaveOptions& options)
{
    SavedSlots saved{};
    SaveEncoding encoding;
    encoding.Quality = options.JpegQuality;
    encoding.Metadata.Software = options.Software;
    encoding.Metadata.Srgb = true;  // the raw chain and the camera's own frames are sRGB
    if (!GetImageCLSID(OutputMimeType(options.Format), &encoding.Encoder)) {
        MessageBox("GetImageCLSID failed!", MB_ICONERROR);
        return saved;
    }

    // A file is read only when the slot's own worker completed it: a file of the same name from
    // anywhere else is never taken for the picture.
    std::vector<int> order, failed, storing;
    for (int i = 0, place = 0; i < SaveSlotCount; ++i) {
        const SaveSlot& slot = pictures[i];
        if (slot.TempFile.empty())
            continue;
        ++place;
        if (slot.State == StoreState::Stored)
            order.push_back(i);
        else
            (slot.State == StoreState::Storing ? storing : failed).push_back(place);
    }
    int done = 0;
    int left = static_cast<int>(order.size());
    // Free numbers are counted on through the run, in each folder afresh.
    int counter = 0;
    std::string counterFolder;
    const std::string pattern =
        NamePatternProblem(options.NamePattern).empty() ? options.NamePattern : DefaultNamePattern;

    // Pictures are prepared ahead on threads of their own; everything the user sees (messages,
    // progress, names, files) still happens here, one picture after the other in list order.
    // Whatever still runs when the run ends is stopped and joined with the preparation.
    std::vector<SaveSlot> inOrder;
    for (int i : order)
        inOrder.push_back(pictures[i]);
    CSavePreparation preparation(std::move(inOrder), encoding);

    for (std::size_t k = 0; k < order.size(); ++k) {
        const int i = order[k];
        const SaveSlot& slot = pictures[i];
        host.PumpMessages();
        if (host.StopRequested())
            return saved;
        host.PictureStarted(done + 1, done + left);

        const std::string folder = PictureFolder(savePath, slot.Facts, options);
        if (folder != counterFolder) {
            counterFolder = folder;
            counter = 0;
        }
        CNameCandidates ahead(pattern, PictureNameFields(slot.Facts), counter);
        const std::string candidate = NextFreeName(folder, options.Format, ahead);
        PreparedPicture prepared = preparation.Take(k);
        if (prepared.Status == PrepareStatus::OutOfMemory) {
            ReportFailure(candidate, "there is not enough memory to prepare it");
            break;
        }
        std::string failure;
        if (prepared.Status == PrepareStatus::Unreadable)
            failure = "its temporary file could not be read";
        else if (prepared.Status != PrepareStatus::Encoded)
            failure = "it could not be made into a JPEG (not enough memory)";

        if (failure.empty()) {
            std::string name;
            int fd = -1, error = 0;
            if (folder != savePath && !MakePictureFolder(folder, error)) {
                ReportFailure(candidate, SystemReason(error));
                return saved;
            }
            CNameCandidates candidates(pattern, PictureNameFields(slot.Facts), counter);
            const Claim claim = ClaimOutputFile(folder, slot.TempFile, options.Format, candidates, name, fd, error);
            counter = candidates.Counter();
            switch (claim) {
            case Claim::AllTaken:
                DropSaveRecord(slot.TempFile);
                MessageBox(pattern == DefaultNamePattern
                               ? Format("No free file name is left in \"%s\": every number from IMG_0001 to IMG_10000 "
                                        "is taken (by a .jpg, .png or .tif file).",
                                        folder)
                               : PatternCountsNumbers(pattern)
                               ? Format("No free file name is left in \"%s\": every number from 1 to 10000 "
                                        "is taken (by a .jpg, .png or .tif file).",
                                        folder)
                               : Format("No free file name is left in \"%s\": the picture's name is taken with "
                                        "every ending up to -10000. Choose another folder or roll.",
                                        folder),
                           MB_ICONERROR);
                return saved;
            case Claim::Failed:
                DropSaveRecord(slot.TempFile);
                // The folder refuses new files (read-only, gone, no space for an entry): the
                // remaining pictures would fail alike, so the run ends here.
                ReportFailure(candidate, SystemReason(error));
                return saved;
            case Claim::Claimed:
                break;
            }
            if (SaveStepHook != nullptr)
                SaveStepHook("file created");
            // Once written, the picture is recorded as saved before it is forgotten: a run that
            // ends at any moment leaves it saved once or offered back once.
            RecordWriting(slot.TempFile, name, fd, prepared.JpegSize);
            errno = 0;
            bool ok = WriteAllBytes(fd, prepared.Jpeg.Data.get(), prepared.JpegSize);
            int writeError = ok ? 0 : errno;
            if (::close(fd) != 0 && ok) {
                ok = false;
                writeError = errno;
            }
            preparation.GiveBack(std::move(prepared.Jpeg));
            if (ok) {
                if (SaveStepHook != nullptr)
                    SaveStepHook("written");
                ForgetSavedPicture(slot.TempFile);
                saved[i] = true;
            } else {
                ::unlink(name.c_str());  // never leave a partial picture behind
                DropSaveRecord(slot.TempFile);
                ReportFailure(name, SystemReason(writeError));
            }
        } else {
            ReportFailure(candidate, failure);
            counter = ahead.Counter();  // its number is used up, as the name had been chosen
        }

        ++done;
        --left;
        char text[128];
        std::snprintf(text, sizeof text, "Saving pictures: %d done, %d to go", done, left);
        host.SetStatusText(text);
        host.SetProgressPos(done);
    }
    if (const std::string message = UnsavedPicturesMessage(failed, storing); !message.empty())
        MessageBox(message, MB_ICONERROR);
    return saved;
}

std::string SaveRunSummary(int saved, int listed, const std::string& folder, bool stopped)
{
    const auto pictures = [](int n) { return std::to_string(n) + (n == 1 ? " picture" : " pictures"); };
    const int kept = listed - saved;
    if (saved == 0)
        return (stopped ? "Saving stopped: " : "Nothing was saved: ") + pictures(kept) + (kept == 1 ? " stays" : " stay") +
               " in the list";
    if (kept <= 0)
        return "Saved " + pictures(saved) + " to " + folder;
    return "Saved " + std::to_string(saved) + " of " + pictures(listed) + " to " + folder + (stopped ? " before it stopped; " : "; ") +
           std::to_string(kept) + (kept == 1 ? " stays" : " stay") + " in the list";
}

namespace {

std::string Places(const std::vector<int>& places)
{
    std::string text;
    for (size_t i = 0; i < places.size(); ++i) {
        if (i > 0)
            text += i + 1 == places.size() ? " and " : ", ";
        text += std::to_string(places[i]);
    }
    return text;
}

}  // namespace

std::string UnsavedPicturesMessage(const std::vector<int>& failed, const std::vector<int>& storing)
{
    std::string text;
    if (!failed.empty()) {
        text += (failed.size() == 1 ? "Picture " : "Pictures ") + Places(failed) +
                " of the list could not be saved: " + (failed.size() == 1 ? "its" : "their") +
                " temporary file is missing or was never completed.\r\n" +
                (failed.size() == 1 ? "It stays" : "They stay") +
                " in the list, marked with a red cross; select it and press Delete to remove it.";
    }
    if (!storing.empty()) {
        if (!text.empty())
            text += "\r\n\r\n";
        text += (storing.size() == 1 ? "Picture " : "Pictures ") + Places(storing) +
                " of the list " + (storing.size() == 1 ? "is" : "are") +
                " still being stored and " + (storing.size() == 1 ? "was" : "were") +
                " not saved; save again in a moment.";
    }
    return text;
}

namespace {

bool EncodingFor(const SaveOptions& options, SaveEncoding& encoding)
{
    encoding = SaveEncoding{};
    encoding.Quality = options.JpegQuality;
    encoding.Metadata.Software = options.Software;
    encoding.Metadata.Srgb = true;
    return GetImageCLSID(OutputMimeType(options.Format), &encoding.Encoder);
}

// The picture encoded as the save run encodes it; empty `failure` when it was.
PreparedPicture PrepareOne(const SaveSlot& picture, const SaveOptions& options, std::string& failure)
{
    SaveEncoding encoding;
    if (!EncodingFor(options, encoding)) {
        failure = "no encoder for the file format";
        return {};
    }
    CSavePreparation preparation({picture}, encoding);
    PreparedPicture prepared = preparation.Take(0);
    if (prepared.Status == PrepareStatus::OutOfMemory)
        failure = "there is not enough memory to prepare it";
    else if (prepared.Status == PrepareStatus::Unreadable)
        failure = "its temporary file could not be read";
    else if (prepared.Status != PrepareStatus::Encoded)
        failure = "it could not be encoded (not enough memory)";
    return prepared;
}

// Writes and closes; the error number, 0 when all went.
int WriteAndClose(int fd, const PreparedPicture& prepared)
{
    errno = 0;
    bool ok = WriteAllBytes(fd, prepared.Jpeg.Data.get(), prepared.JpegSize);
    int error = ok ? 0 : (errno != 0 ? errno : ENOSPC);
    if (::close(fd) != 0 && ok)
        error = errno != 0 ? errno : EIO;
    return error;
}

bool SameFile(const struct stat& st, const WrittenFile& file)
{
    return S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_dev) == file.Device &&
        static_cast<unsigned long long>(st.st_ino) == file.Inode && st.st_ctim.tv_sec == file.ChangedSeconds &&
        st.st_ctim.tv_nsec == file.ChangedNanoseconds;
}

// The file at its path as it is now, once this run has finished with it.
bool Identify(WrittenFile& file)
{
    struct stat st;
    if (::lstat(file.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    file.Device = static_cast<unsigned long long>(st.st_dev);
    file.Inode = static_cast<unsigned long long>(st.st_ino);
    file.ChangedSeconds = st.st_ctim.tv_sec;
    file.ChangedNanoseconds = st.st_ctim.tv_nsec;
    return true;
}

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

}  // namespace

bool WritePictureFile(const std::string& savePath, const SaveSlot& picture, const SaveOptions& options,
                      WrittenFile& file, std::string& failure)
{
    file = WrittenFile{};
    failure.clear();
    if (picture.TempFile.empty() || picture.State != StoreState::Stored) {
        failure = "the picture has not been stored";
        return false;
    }
    const std::string pattern =
        NamePatternProblem(options.NamePattern).empty() ? options.NamePattern : DefaultNamePattern;
    const std::string folder = PictureFolder(savePath, picture.Facts, options);
    int error = 0;
    if (folder != savePath && !MakePictureFolder(folder, error)) {
        failure = "the folder " + Quoted(folder) + " could not be made: " + SystemReason(error);
        return false;
    }
    std::string why;
    PreparedPicture prepared = PrepareOne(picture, options, why);
    std::string name;
    int fd = -1;
    CNameCandidates candidates(pattern, PictureNameFields(picture.Facts), 0);
    if (!why.empty()) {
        failure = Quoted(NextFreeName(folder, options.Format, candidates)) + " could not be written: " + why;
        return false;
    }
    switch (ClaimOutputFile(folder, picture.TempFile, options.Format, candidates, name, fd, error)) {
    case Claim::AllTaken:
        DropSaveRecord(picture.TempFile);
        failure = "no free file name is left in " + Quoted(folder);
        return false;
    case Claim::Failed:
        DropSaveRecord(picture.TempFile);
        failure = Quoted(name) + " could not be created: " + SystemReason(error);
        return false;
    case Claim::Claimed: break;
    }
    WrittenFile written;
    written.Path = name;
    RecordWriting(picture.TempFile, name, fd, prepared.JpegSize);
    error = WriteAndClose(fd, prepared);
    if (error == 0 && !Identify(written))
        error = errno != 0 ? errno : EIO;
    if (error != 0) {
        ::unlink(name.c_str());  // never leave a partial picture behind
        DropSaveRecord(picture.TempFile);
        failure = Quoted(name) + " could not be written: " + SystemReason(error);
        return false;
    }
    file = written;
    return true;
}

bool StillWritten(const WrittenFile& file)
{
    struct stat st;
    return file.Written() && ::lstat(file.Path.c_str(), &st) == 0 && SameFile(st, file);
}

bool RewritePictureFile(const SaveSlot& picture, const SaveOptions& options, WrittenFile& file, std::string& failure)
{
    failure.clear();
    if (!StillWritten(file)) {
        failure = Quoted(file.Path) + " is no longer the file written for this picture; it was left as it is";
        return false;
    }
    std::string why;
    PreparedPicture prepared = PrepareOne(picture, options, why);
    if (!why.empty()) {
        failure = Quoted(file.Path) + " could not be written again: " + why;
        return false;
    }
    const std::size_t slash = file.Path.rfind('/');
    std::string part = file.Path.substr(0, slash + 1) + "." + file.Path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(part.data(), O_CLOEXEC);
    if (fd < 0) {
        failure = Quoted(file.Path) + " could not be written again: " + SystemReason(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    int error = WriteAndClose(fd, prepared);
    // Checked once more just before: a file put in its place meanwhile is never replaced.
    if (error == 0 && !StillWritten(file)) {
        ::unlink(part.c_str());
        failure = Quoted(file.Path) + " is no longer the file written for this picture; it was left as it is";
        return false;
    }
    if (error == 0 && ::rename(part.c_str(), file.Path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(part.c_str());
        failure = Quoted(file.Path) + " could not be written again: " + SystemReason(error);
        return false;
    }
    WrittenFile rewritten;
    rewritten.Path = file.Path;
    Identify(rewritten);
    file = rewritten;
    const int fresh = ::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fresh >= 0) {
        RecordWriting(picture.TempFile, file.Path, fresh, prepared.JpegSize);
        ::close(fresh);
    }
    return true;
}

bool RemovePictureFile(const WrittenFile& file)
{
    return StillWritten(file) && ::unlink(file.Path.c_str()) == 0;
}
