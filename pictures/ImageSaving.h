// The save run: every picture of the image list whose temporary bitmap is complete is turned by
// its rotate/flip code and written in the chosen format (JPEG at a chosen quality, PNG or TIFF)
// into the save folder (or its roll's folder in it), named by the run's pattern (FileNaming.h;
// by default "IMG_%04d.jpg", ".png" or ".tif" under the first free number), never overwriting a
// file. A name is free only when no file of any of the three formats has it, so a JPEG and a PNG
// never share a number.
//
// Threads: runs on the user-interface thread; the host pumps the window's messages between
// pictures so the window stays painted, and may ask the run to stop (the window is closing).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pictures/FileNaming.h"

// Where a picture's temporary file stands. The file belongs to its slot only once the slot's own
// store worker has completed it (or it was taken over whole from an ended run).
enum class StoreState {
    Storing,  // the worker has not finished (or a wait for it timed out)
    Stored,   // complete, this slot's own
    Failed,   // the store failed, or the file has gone: the picture cannot be saved
};

// The file formats a run writes.
enum class OutputFormat { Jpeg, Png, Tiff };
// "jpg", "png", "tif".
const char* OutputExtension(OutputFormat format);
// "image/jpeg", "image/png", "image/tiff": the codec registry's encoder of the format.
const char* OutputMimeType(OutputFormat format);

// How a run writes its pictures.
struct SaveOptions {
    OutputFormat Format = OutputFormat::Jpeg;
    int JpegQuality = 75;  // 1..100, JPEG only
    std::string Software;  // the program and its version, for every file; empty: not said
    std::string NamePattern = DefaultNamePattern;  // FileNaming.h; one with a problem is not used
    bool FolderPerRoll = false;  // each roll's files in a folder of the roll's name
};

// What the window knew of a picture when it was taken, for the file's own tags: the physical
// frame the stored picture shows (before any turn), which gives its true resolution; the scan
// type and quality; the time it was taken.
struct PictureFacts {
    double FrameWidthMm = 0;  // 0: unknown (another camera, no type chosen): no resolution is written
    double FrameHeightMm = 0;
    std::string Description;  // the scan type and quality, e.g. "Negative film, Scan Quality 1800 DPI"
    long long Taken = 0;      // seconds since the epoch; 0: the temporary file's modification time
    // Its place on the film, for its file's name.
    std::string Roll;
    int Frame = 0;
    std::string Film;  // the scan type's short name (negative, slide, ...); empty: none chosen
    bool SaveAtOnce = false;  // to be written to the save folder as soon as it is stored
    std::string Make;  // the scanner's maker (ScannerMakeAndModel); empty: unknown
    std::string Model;  // and its model
};

struct SaveSlot {
    std::string TempFile;  // empty for an unused slot
    int Orientation = 0;   // rotate/flip code 0..7
    StoreState State = StoreState::Storing;
    PictureFacts Facts;
};

class ISaveRunHost {
public:
    virtual ~ISaveRunHost() = default;
    virtual void PumpMessages() = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgressPos(int position) = 0;
    // Before the run works on a picture: its number in the run (from 1) and how many the run
    // saves, so that progress can count the picture in hand.
    virtual void PictureStarted(int number, int count)
    {
        (void)number;
        (void)count;
    }
    // True once the window wants to close; the run stops before the next picture.
    virtual bool StopRequested() = 0;
};

constexpr int SaveSlotCount = 12;
using SavedSlots = std::array<bool, SaveSlotCount>;

// Saves the Stored slots; returns which were saved. Failures are reported with message boxes; a
// slot that was not saved keeps its temporary file. A saved slot's temporary file (and its kept
// turn) is removed by the run itself, right after its JPEG is written, under a record that makes
// a run ended at any moment recoverable (SaveRecord.h). Slots that are not Stored are never read:
// when the run has gone through, one message names them (by their place in the list).
SavedSlots RunSave(const std::string& savePath, const std::array<SaveSlot, SaveSlotCount>& pictures, ISaveRunHost& host,
                   const SaveOptions& options = SaveOptions{});

// ---- Scanning straight to disk ----
// A picture's file written as soon as the picture was stored; its identity tells it from a file
// that took its place since.
struct WrittenFile {
    std::string Path;  // empty: not written
    // Its identity once written: an inode number can come back for a new file, its change time
    // with it not.
    unsigned long long Device = 0, Inode = 0;
    long long ChangedSeconds = 0, ChangedNanoseconds = 0;
    bool Written() const { return !Path.empty(); }
};

// Writes one Stored picture, turned by its code, into its folder under the options' naming, as
// the save run writes each of its pictures (a fresh name, created exclusively). The picture's
// temporary file stays, for a later turn; the record beside it says the picture is saved, so a
// run that ends now does not offer it back. False with the reason (naming the file) when it could
// not be written; nothing is left behind then.
bool WritePictureFile(const std::string& savePath, const SaveSlot& picture, const SaveOptions& options,
                      WrittenFile& file, std::string& failure);
// Writes the picture again, with its present turn, over the file this run wrote for it: the new
// bytes go to a file beside it that is then renamed over it, so the old file stays whole until
// the new one is. Refused (false, with the reason) when the file is no longer the one written.
bool RewritePictureFile(const SaveSlot& picture, const SaveOptions& options, WrittenFile& file, std::string& failure);
// Removes the file this run wrote for a picture, only while it is still that file.
bool RemovePictureFile(const WrittenFile& file);
// Whether the file at its path is still the one written.
bool StillWritten(const WrittenFile& file);

// The message naming the pictures a run could not take: list places (1-based) of failed stores
// and of stores still running. Empty when both are empty.
std::string UnsavedPicturesMessage(const std::vector<int>& failed, const std::vector<int>& storing);

// What a run that has ended says until the next action: how many of the list's pictures went to
// which folder, or how many stay in the list. `listed` counts the list's pictures when the run
// began, `saved` those it saved; `stopped` when the window's close ended it early.
std::string SaveRunSummary(int saved, int listed, const std::string& folder, bool stopped);

// "IMG_%04d.jpg" (".png", ".tif") for the counter.
std::string OutputFileName(int counter, OutputFormat format = OutputFormat::Jpeg);
// Whether a file of any of the run's formats has this number in the folder.
bool OutputNumberTaken(const std::string& folder, int counter);
// Whether a file (or anything else) of any of the run's formats has this name in the folder.
bool OutputNameTaken(const std::string& folder, const std::string& stem);
// The folder a picture goes to: the save folder, or its roll's folder inside it.
std::string PictureFolder(const std::string& savePath, const PictureFacts& facts, const SaveOptions& options);
// The name fields of a picture.
NameFields PictureNameFields(const PictureFacts& facts);
// The next counter value of a run: 1 after 10000 or more, else one more.
int NextCounter(int counter);
