// The list of captured pictures between the snapshot and the save run, free of any toolkit: up to
// twelve slots in capture order, each with its temporary file, its rotate/flip code, the state of
// its store and the worker storing it; the run folder the files live in and their numbering; the
// workers of pictures that left the list before their store ended; and the pictures that runs
// which have ended left in their folders, taken over into this list.
//
// Slots 0 .. Count()-1 hold the pictures, later slots are empty (no file). Operations that remove
// pictures close the gap and say where each slot's picture came from (SlotMoves), so that what a
// window keeps per slot (a thumbnail) can follow.
//
// Threads: one object belongs to one thread (the user-interface thread). The store workers touch
// only their own record and file; their ends come back to that thread (the Report given to
// StartStore must pass them on to it) and are taken in by StoreEnded.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pictures/ImageSaving.h"
#include "pictures/RunFolder.h"
#include "pictures/StoreWorker.h"
#include "pictures/TempDirectory.h"
#include "processing/ImageCodecs.h"

// One picture of the list.
struct PictureSlot {
    std::string TempFile;  // full path; empty for an unused slot
    int Orientation = 0;   // rotate/flip code 0..7 applied when saved
    StoreState State = StoreState::Storing;
    // What the picture's file will say of it (frame, type, quality, time taken).
    PictureFacts Facts;
    // The store worker of the picture, until its end has been taken into State. Workers move
    // with their pictures when the list closes a gap: a file belongs to its slot only once the
    // slot's own worker has completed it.
    std::shared_ptr<CStoreWorker> Worker;
    // The picture's file in the save folder, when it was written as soon as it was stored.
    WrittenFile Written;
};

class CPictureList {
public:
    static constexpr int MaxPictures = SaveSlotCount;
    // Where each slot's picture came from after a change: Moves[to] = the slot it had before,
    // -1 for a slot that is empty now.
    using SlotMoves = std::array<int, MaxPictures>;
    // Slots whose picture turned out unsaveable (drawn marked by a window).
    using SlotSet = std::array<bool, MaxPictures>;

    CPictureList() = default;
    // Waits for every store worker, lingering ones included (their files go with them), and lets
    // go of the folder: a folder still holding pictures stays for the next start to offer back.
    ~CPictureList();
    CPictureList(const CPictureList&) = delete;
    CPictureList& operator=(const CPictureList&) = delete;

    // ---- The list ----
    int Count() const { return ImageCount; }
    bool Full() const { return ImageCount == MaxPictures; }
    // Slot `i` (0..11); an empty one past Count().
    const PictureSlot& Slot(int i) const { return Slots[i]; }
    const std::string& File(int i) const { return Slots[i].TempFile; }
    int Orientation(int i) const { return Slots[i].Orientation; }
    StoreState State(int i) const { return Slots[i].State; }
    const WrittenFile& Written(int i) const { return Slots[i].Written; }
    // Pictures of the list whose file in the save folder is written.
    int CountWritten() const;
    // A slot of the list that holds a picture.
    bool Holds(int i) const { return i >= 0 && i < MaxPictures && !Slots[i].TempFile.empty(); }
    // The selected slot, -1 for none.
    int Selected() const { return SelectedIndex; }
    void Select(int slot) { SelectedIndex = slot; }

    // ---- The run folder ----
    // Why the usual temporary directory was passed over, when it was.
    struct FolderOpening {
        std::string Parent;                   // the temporary directory used
        std::vector<TempDirRefusal> Refused;  // the candidates passed over on the way
        bool Found = false;                   // a temporary directory could be used at all
    };
    // The folder is still this list's own (not removed or replaced from outside).
    bool FolderIntact() const { return Folder.Intact(); }
    // Makes this list a new folder inside the program's temporary directory `name`
    // (EnsureTempDir); what happened on the way is left in `opening`.
    bool OpenFolder(const std::string& name, FolderOpening& opening);
    // The folder's path (kept after it has been removed); the temporary directory it is in.
    const std::string& FolderPath() const { return RunPath; }
    const std::string& TempParent() const { return Parent; }
    // Deletes the folder with everything in it (the window has ended and its pictures are saved
    // or discarded).
    void RemoveFolder() { Folder.Remove(); }

    // ---- Taking a picture in ----
    // Counts and selects a new picture at the end of the list (which must not be full), with a
    // file name no picture of this list has had; returns its slot.
    int Add(const PictureFacts& facts);
    // The picture will never have a file (its memory ran out before its store began).
    void MarkFailed(int slot) { Slots[slot].State = StoreState::Failed; }
    // Starts the slot's store worker on the record (taken over; its TempFile is set here). The
    // worker's end goes to `report` on the worker's thread.
    void StartStore(int slot, CThreadData* record, CStoreWorker::Report report);
    // Runs on each store worker's thread before it stores (tests hold a store back or make it
    // fail with it); none in the program.
    CStoreWorker::Prelude BeforeStore;

    // ---- Stores ----
    // Takes the ends of the store workers into the slots' states (marking failed pictures) and
    // removes the files of deleted pictures whose workers have ended. Returns the slots that
    // turned failed.
    SlotSet StoreEnded();
    // A worker still storing some picture of the list.
    bool AnyWorker() const;
    // Waits (at most WorkerWaitMs) until every store worker has written its file, calling
    // `pump` every 20 ms meanwhile; then StoreEnded. True when all finished.
    bool WaitForWorkers(const std::function<void()>& pump, SlotSet* failed = nullptr);
    // Waits (at most WorkerWaitMs) for the store of one slot that is still storing.
    void WaitForStore(int slot);
    // The limit of the waits.
    int WorkerWaitMs = 5000;
    // Slots whose temporary file is complete and their own.
    int CountStored() const;
    // Stored pictures whose file has gone (or is no longer a plain file) are marked failed;
    // returns those slots.
    SlotSet MarkMissing();

    // ---- Changing the list ----
    // Turns the slot's picture by one step (RotateNoneFlipX or Rotate90FlipNone); the code is
    // kept beside its file too. False (nothing changes) for a slot without a picture.
    bool Turn(int slot, int step);
    // Deletes the slot's picture and its file (a worker still storing lingers; its file goes
    // when it ends) and closes the gap. The selection stays on the slot, or moves one down when
    // the last picture went.
    SlotMoves Delete(int slot);
    // Takes the slot's picture out of the list as Delete does, but keeps its file, its turn and
    // its worker, so that RestoreDeleted can put it back; the file goes with ForgetDeleted (or
    // with the folder). Pictures deleted so are put back last first.
    SlotMoves DeleteKeepingFile(int slot);
    // How many deleted pictures can be put back.
    int DeletedCount() const { return static_cast<int>(Deleted.size()); }
    // Puts the last picture deleted by DeleteKeepingFile back where it was in the order of the
    // list (or at its end when the list is shorter now), selected; its slot, or -1 when there is
    // none or the list is full (nothing changes then).
    int RestoreDeleted(SlotMoves& moves);
    // Deletes the files of the pictures DeleteKeepingFile kept; none can be put back afterwards.
    void ForgetDeleted();
    // Removes the saved pictures (and their files); the others stay in the list, the first
    // selected.
    SlotMoves ClearSaved(const SavedSlots& saved);
    // The picture has been written to the save folder as `file` (it stays in the list, and its
    // temporary file with it, until it is retired).
    void SetWritten(int slot, const WrittenFile& file) { Slots[slot].Written = file; }
    void SetSaveAtOnce(int slot, bool atOnce) { Slots[slot].Facts.SaveAtOnce = atOnce; }
    // The picture's saved file has gone: it counts as not written (its record goes too).
    void ForgetWritten(int slot);
    // A written picture leaves the list, its file in the save folder staying: the list makes
    // room for the next one. The selection stays on the same picture when it is still listed.
    SlotMoves Retire(int slot);
    // Empties the list and deletes the pictures' files.
    void DiscardAll();
    // The slots as the save run takes them (pictures already written left out).
    std::array<SaveSlot, MaxPictures> SaveSlots() const;
    SaveSlot SaveSlotOf(int slot) const;

    // ---- Pictures of ended runs ----
    // What taking over ended runs gave.
    struct Recovery {
        int SetAside = 0;         // unreadable pictures moved aside (never offered again)
        std::string AsideFolder;  // where they went
        int Left = 0;             // pictures left in their folders (the list was full, or unreadable)
        std::string LeftIn;       // their folder; the temporary directory when several
    };
    // The folders of ended runs that hold pictures, and how many pictures they hold.
    std::vector<std::string> EndedRuns(int* pictureCount) const;
    // Deletes those folders (the user discarded their pictures).
    static void DiscardEnded(const std::vector<std::string>& folders);
    // Brings their pictures into the list, in the order they were taken, as many as it has
    // room for; a picture is moved into this list's folder only once it has been read, and
    // `taken` is then called with its slot and pixels (for a thumbnail). One that cannot be read
    // is moved aside into `asideName` in the temporary directory, so that it is not offered at
    // every start. The first picture is selected when any.
    Recovery TakeOverEnded(const std::vector<std::string>& folders, const std::string& asideName,
                           const std::function<void(int slot, const DecodedPicture& picture)>& taken);

    // TakeOverEnded in steps, for a window that reads the pictures on another thread while it
    // goes on: PlanTakeOver lists the pictures of the folders (nothing is moved); each, once
    // read elsewhere, is handed to TakeOverRead (in the plan's order) with how its reading went,
    // which brings it into the list (its slot), moves it aside or leaves it (-1), as
    // TakeOverEnded does; EndTakeOver after the last one, or to leave the rest for the next
    // start. The first picture brought back is selected when nothing is.
    struct EndedPicture {
        std::string Folder, Name;
        std::string Path() const { return Folder + "/" + Name; }
    };
    std::vector<EndedPicture> PlanTakeOver(const std::vector<std::string>& folders) const;
    int TakeOverRead(const EndedPicture& picture, DecodeStatus read, const std::string& asideName, Recovery& recovery);
    void EndTakeOver();

    // Waits for every worker without a limit and takes their ends in (the window is going).
    void JoinWorkers();

private:
    // Lets go of a slot's worker: one still storing lingers until it ends.
    void DropWorker(int slot);
    // Removes the slot's file (only a plain file when `plainOnly`) and its kept turn; the slot
    // is emptied.
    void RemovePicture(int slot, bool plainOnly = true);
    void KeepOrientation(int slot, int code);
    SlotMoves Compact();

    std::array<PictureSlot, MaxPictures> Slots;
    // Pictures taken out by DeleteKeepingFile, the last one last, each with the slot it had.
    std::vector<std::pair<int, PictureSlot>> Deleted;
    int ImageCount = 0;
    int SelectedIndex = -1;
    // Temporary file numbers are never reused while the list lives, so a new name can never be
    // that of a picture in the list or of a worker still writing (a deleted picture's included).
    int NextTempNumber = 0;
    // Workers of pictures that left the list before their store ended; their files are removed
    // when they end, and they are joined when the list goes.
    std::vector<std::shared_ptr<CStoreWorker>> LingeringWorkers;
    CRunFolder Folder;
    std::string RunPath, Parent;
    // The ended run's folder whose pictures are being taken over (TakeOverRead).
    std::unique_ptr<CRunFolder> Recovering;
    std::string RecoveringPath;
};
