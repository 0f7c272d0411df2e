// A window's own temporary folder: "run-XXXXXX" inside the program's temporary directory
// (EnsureTempDir), private (0700), made fresh for each window and held with an exclusive lock on
// its ".lock" file for as long as the window lives. Another window, of this process or another,
// never reads, writes or deletes a file in a folder whose lock is held; a folder whose lock is
// free was left by a run that has ended, and its pictures can be brought back or discarded.
//
// A folder is made under a ".new-" name, locked, and only then renamed to its "run-" name, so a
// run folder without a held lock is always one whose run has ended.
//
// Pictures are the complete stores "Tmp<n>.bmp" (a store is renamed into place when complete);
// a ".part" file is an interrupted store and holds no picture.
//
// Threads: one object belongs to one thread (the user-interface thread); the store workers only
// write files into Path().
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CRunFolder {
public:
    CRunFolder() = default;
    // Lets go of the lock; the folder and its files stay.
    ~CRunFolder();
    CRunFolder(const CRunFolder&) = delete;
    CRunFolder& operator=(const CRunFolder&) = delete;

    // Makes and locks a new folder inside `parent` (an existing private directory). Any folder
    // held before is let go first.
    bool Create(const std::string& parent);

    bool IsOpen() const { return DirFd >= 0; }
    // Empty while not open.
    const std::string& Path() const { return FolderPath; }
    // The folder at Path() is still the one this object made or took over (not removed or
    // replaced from outside).
    bool Intact() const;

    // The complete pictures in the folder, file names only, in the order they were taken.
    std::vector<std::string> Pictures() const;
    // Moves picture `name` into `target` as `newName`, never replacing a file there; its kept
    // rotate/flip code goes with it.
    bool MovePictureTo(const std::string& name, const CRunFolder& target, const std::string& newName);

    // Moves picture `name` (with its kept code) out of the run folders into the folder `aside`
    // (made private when missing), as "<this folder's name>-<name>", so that it is never offered
    // again; `movedTo` is its new path. False when it could not be moved.
    bool SetPictureAside(const std::string& name, const std::string& aside, std::string* movedTo);

    // The rotate/flip code (1 to 7) the user gave picture `name`, kept beside it as
    // "<name>.turn" so that a picture brought back after a crash shows as it was turned. Code 0
    // forgets it. False when it could not be written (the list still holds the code).
    bool KeepOrientation(const std::string& name, int code);
    // The kept code, 0 when none is kept or the file holds anything else.
    int KeptOrientation(const std::string& name) const;
    // What the picture's file will say of it (its frame, type and quality, time taken), kept
    // beside it as "<name>.facts" (at most MaxFactsBytes) so that a picture brought back after a
    // crash is saved with them. Empty text forgets them.
    static constexpr std::size_t MaxFactsBytes = 4096;
    bool KeepFacts(const std::string& name, const std::string& text);
    // The kept text, empty when none is kept or it cannot be read.
    std::string KeptFacts(const std::string& name) const;

    // Deletes the folder with everything in it, then lets go of it.
    void Remove();
    // Lets go of the folder (its lock) and leaves it as it is.
    void Close();

    // The run folders inside `parent` whose runs have ended and that still hold pictures (their
    // paths, in name order), and in `pictureCount` how many pictures they hold. Each folder is
    // examined on its own and let go again, so any number of them needs only a few descriptors.
    // Ended folders without pictures are removed on the way, the records of a save run that
    // ended in them are settled (SaveRecord.h). Folders of living runs are not touched.
    static std::vector<std::string> EndedRuns(const std::string& parent, int* pictureCount);
    // Takes over one of those folders again (false when it is no run folder, has gone, or
    // another process took it meanwhile).
    bool TakeOverEnded(const std::string& path);
    // EndedRuns, each folder held by the returned object until it is removed or closed (two
    // descriptors each: for a few folders).
    static std::vector<std::unique_ptr<CRunFolder>> FindEnded(const std::string& parent);

private:
    // Writes `text` to `file` in the folder by way of a ".part" file; empty text removes it.
    bool KeepBeside(const std::string& file, const std::string& text);
    // Opens `path` as a folder of ours and takes its lock; false (nothing held) when it is not
    // a real directory of this user or its lock is held elsewhere. A ".lock" that is not a plain
    // file (a link, a FIFO, a folder) is no run's lock: it is replaced.
    bool TakeOver(const std::string& path);

    std::string FolderPath;
    int DirFd = -1;
    int LockFd = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
};

// The number n of a picture file name "Tmp<n>.bmp", or -1 for any other name.
int PictureNumber(const std::string& name);
