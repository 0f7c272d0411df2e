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

// Creates the first free output file from `counter` on with an exclusive create, so a file that
// appeared since the search is never overwritten. At most MaxCounter names are tried; a number
// that a file of any format has is passed over. Each name is recorded beside the picture's
// temporary file before it is created (SaveRecord.h).
Claim ClaimOutputFile(const std::string& folder, const std::string& tempFile, OutputFormat format, int& counter,
                      std::string& name, int& fd,
                      int& error)
{
    for (int tries = 0; tries < MaxCounter; ++tries) {
        counter = NextCounter(counter);
        name = folder + "/" + OutputFileName(counter, format);
        if (OutputNumberTaken(folder, counter))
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

// The name the next claim would take, and its counter: what a picture that fails before it is
// written is reported under.
std::string NextFreeName(const std::string& folder, OutputFormat format, int& counter)
{
    for (int tries = 0; tries < MaxCounter; ++tries) {
        counter = NextCounter(counter);
        if (!OutputNumberTaken(folder, counter))
            return folder + "/" + OutputFileName(counter, format);
    }
    return folder + "/" + OutputFileName(counter, format);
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
    int counter = 0;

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

        int candidateCounter = counter;
        const std::string candidate = NextFreeName(savePath, options.Format, candidateCounter);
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
            switch (ClaimOutputFile(savePath, slot.TempFile, options.Format, counter, name, fd, error)) {
            case Claim::AllTaken:
                DropSaveRecord(slot.TempFile);
                MessageBox(Format("No free file name is left in \"%s\": every number from IMG_0001 to IMG_10000 "
                                  "is taken (by a .jpg, .png or .tif file).",
                                  savePath),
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
            counter = candidateCounter;  // its number is used up, as the name had been chosen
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
