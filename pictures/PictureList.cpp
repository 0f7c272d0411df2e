/*
 * Keeps a list of scanned pictures, each with a temporary file in the run's own folder that a
 * store worker fills in the background. Add claims the next slot and StartStore gives it a worker;
 * the worker's result reaches the slot's state only when StoreEnded runs. Pictures sit without
 * gaps in slots 0 to ImageCount - 1, so methods that take one out finish with Compact and return a
 * map from new places to old. Workers whose slot let them go wait in LingeringWorkers until they
 * end, and undoable deletions wait in Deleted. Turns and facts are also noted in the folder, from
 * where a later run can take over the pictures of one that ended.
 */
#include "pictures/PictureList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

#include "pictures/ImageOrientation.h"
#include "pictures/SaveRecord.h"

namespace {

// A plain file at the path (not a link, not a folder).
bool PlainFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder files its notes on a picture under the bare name: "/a/b/Tmp3.bmp" gives "Tmp3.bmp",
// and a path without a slash comes back whole.
std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A picture's facts as kept beside its file: one "key value" line each.
std::string FactsText(const PictureFacts& facts)
{
    std::string description = facts.Description;
    // A line break in the description would start a new line, which ReadFacts would take for
    // another key.
    std::replace(description.begin(), description.end(), '\n', ' ');
    std::ostringstream text;
    // The classic locale writes and reads a decimal point whatever the program's locale is; 17
    // digits bring a double back exactly.
    text.imbue(std::locale::classic());
    text << std::setprecision(17) << "frame " << facts.FrameWidthMm << ' ' << facts.FrameHeightMm << '\n'
         << "taken " << facts.Taken << '\n'
         << "description " << description << '\n';
    // The maker and the model come from the product values: one word and one line.
    if (!facts.Make.empty() && facts.Make.find_first_of(" \n") == std::string::npos &&
        facts.Model.find('\n') == std::string::npos)
        text << "make " << facts.Make << '\n' << "model " << facts.Model << '\n';
    return text.str();
}

// The facts of a kept text; what cannot be read stays unknown (no frame, no description).
PictureFacts ReadFacts(const std::string& text)
{
    PictureFacts facts;
    std::istringstream lines(text);
    lines.imbue(std::locale::classic());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        words.imbue(std::locale::classic());
        std::string key;
        words >> key;
        if (key == "frame") {
            double w = 0, h = 0;
            // A frame is a piece of film or a print: anything else is no frame at all.
            if (words >> w >> h && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w <= 1000 && h <= 1000) {
                facts.FrameWidthMm = w;
                facts.FrameHeightMm = h;
            }
        } else if (key == "taken") {
            long long t = 0;
            // Zero or less leaves Taken at 0, which stands for the temporary file's modification
            // time.
            if (words >> t && t > 0)
                facts.Taken = t;
        } else if (key == "description" && line.size() > key.size() + 1) {
            facts.Description = line.substr(key.size() + 1);
        } else if (key == "make" && line.size() > key.size() + 1) {
            facts.Make = line.substr(key.size() + 1);
        } else if (key == "model" && line.size() > key.size() + 1) {
            facts.Model = line.substr(key.size() + 1);
        }
    }
    return facts;
}

}  // namespace

// Runs before the members are destroyed, so the workers have ended while the folder and the slots
// still exist.
CPictureList::~CPictureList()
{
    JoinWorkers();
}

// Parent and RunPath change only when the run folder was created. On false, `opening` still tells
// how far the attempt came.
bool CPictureList::OpenFolder(const std::string& name, FolderOpening& opening)
{
    opening = FolderOpening{};
    opening.Found = EnsureTempDir(name.c_str(), opening.Parent, &opening.Refused);
    if (!opening.Found || !Folder.Create(opening.Parent))
        return false;
    Parent = opening.Parent;
    RunPath = Folder.Path();
    return true;
}

// The list must not be full: ImageCount is used as the index without a check. The new slot stays
// Storing until a worker started by StartStore has ended and StoreEnded has taken in its result.
int CPictureList::Add(const PictureFacts& facts)
{
    const int n = ImageCount;
    PictureSlot& slot = Slots[n];
    // The number counts on through the run instead of following the slot: slots shift, and a
    // deleted picture's worker may still be writing its old file.
    slot.TempFile = RunPath + "/Tmp" + std::to_string(NextTempNumber++) + ".bmp";
    slot.Orientation = RotateNoneFlipNone;
    slot.State = StoreState::Storing;
    slot.Facts = facts;
    // Kept beside the file, for a start after a crash; without them the picture is saved
    // without its resolution, which loses nothing of the picture.
    Folder.KeepFacts(FileNameOf(slot.TempFile), FactsText(facts));
    ImageCount = n + 1;
    SelectedIndex = n;
    return n;
}

// The file name must be in the record before the worker is built from it. A worker the slot
// already had is let go first, and lingers if it is still running.
void CPictureList::StartStore(int slot, CThreadData* record, CStoreWorker::Report report)
{
    record->TempFile = Slots[slot].TempFile;
    DropWorker(slot);
    Slots[slot].Worker = std::make_shared<CStoreWorker>(record, std::move(report), BeforeStore);
}

// Takes in the result of each slot worker that has ended and returns the slots that failed in this
// call. The worker is then released, so a failure is reported once. Pictures in Deleted are not
// looked at: their state stays as it was until they are restored.
CPictureList::SlotSet CPictureList::StoreEnded()
{
    SlotSet failed{};
    for (int i = 0; i < MaxPictures; ++i) {
        PictureSlot& slot = Slots[i];
        if (!slot.Worker || !slot.Worker->Done())
            continue;
        if (slot.State == StoreState::Storing && !slot.TempFile.empty()) {
            slot.State = slot.Worker->Succeeded() ? StoreState::Stored : StoreState::Failed;
            failed[i] = slot.State == StoreState::Failed;
        }
        slot.Worker.reset();
    }
    // A deleted picture's worker that has ended leaves a file no slot owns.
    for (auto it = LingeringWorkers.begin(); it != LingeringWorkers.end();) {
        if (!(*it)->Done()) {
            ++it;
            continue;
        }
        const std::string& file = (*it)->File();
        // A file can still have an owner here: when StartStore replaced a running worker, the old
        // one lingers while the slot keeps the same file name.
        const bool owned = std::any_of(Slots.begin(), Slots.end(), [&](const PictureSlot& s) { return s.TempFile == file; });
        if (!owned && PlainFile(file))
            ::unlink(file.c_str());
        it = LingeringWorkers.erase(it);
    }
    return failed;
}

bool CPictureList::AnyWorker() const
{
    return std::any_of(Slots.begin(), Slots.end(), [](const PictureSlot& s) { return s.Worker != nullptr; });
}

// All workers share one deadline, so the whole wait is about WorkerWaitMs and not that much for
// each. The wait goes in steps of at most 20 ms with the pump called between them; once the
// deadline has passed, the remaining workers are just checked.
bool CPictureList::WaitForWorkers(const std::function<void()>& pump, SlotSet* failed)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WorkerWaitMs);
    bool all = true;
    for (PictureSlot& slot : Slots) {
        const std::shared_ptr<CStoreWorker> worker = slot.Worker;  // the pump may take it in
        if (!worker)
            continue;
        while (!worker->WaitUntil(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)))) {
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            if (pump)
                pump();
        }
        all = all && worker->Done();
    }
    // A worker that has not finished stays with its picture, which is not saved before it has.
    const SlotSet ended = StoreEnded();
    // Added to the marks already in the set, so failures that the caller collected while pumping
    // are not lost.
    if (failed)
        for (int i = 0; i < MaxPictures; ++i)
            (*failed)[i] = (*failed)[i] || ended[i];
    return all;
}

// Waits without pumping and does not take in the result: the slot remains Storing until StoreEnded
// runs, even if the worker has finished.
void CPictureList::WaitForStore(int slot)
{
    if (Slots[slot].State == StoreState::Storing && Slots[slot].Worker)
        Slots[slot].Worker->WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(WorkerWaitMs));
}

int CPictureList::CountStored() const
{
    return static_cast<int>(std::count_if(Slots.begin(), Slots.end(), [](const PictureSlot& s) {
        return !s.TempFile.empty() && s.State == StoreState::Stored;
    }));
}

// A stored picture whose file has gone, or is no longer a plain file, becomes Failed. Only
// pictures that were still Stored are looked at, so a second call does not return the same ones
// again.
CPictureList::SlotSet CPictureList::MarkMissing()
{
    SlotSet missing{};
    for (int i = 0; i < MaxPictures; ++i) {
        PictureSlot& slot = Slots[i];
        if (slot.TempFile.empty() || slot.State != StoreState::Stored || PlainFile(slot.TempFile))
            continue;
        slot.State = StoreState::Failed;
        missing[i] = true;
    }
    return missing;
}

void CPictureList::KeepOrientation(int slot, int code)
{
    if (Holds(slot))
        Folder.KeepOrientation(FileNameOf(Slots[slot].TempFile), code);
}

// Changes the code alone, not the pixels in the temporary file. The step is combined with the
// present code in this order, since a quarter turn and a mirror give different results when
// swapped.
bool CPictureList::Turn(int slot, int step)
{
    if (!Holds(slot))
        return false;
    Slots[slot].Orientation = ComposeOrientation(step, Slots[slot].Orientation);
    KeepOrientation(slot, Slots[slot].Orientation);
    return true;
}

// A running worker is not stopped but moved to LingeringWorkers, where StoreEnded later removes
// its file if no slot owns it. The result of one that has ended is dropped unread.
void CPictureList::DropWorker(int slot)
{
    std::shared_ptr<CStoreWorker>& worker = Slots[slot].Worker;
    if (worker && !worker->Done())
        LingeringWorkers.push_back(std::move(worker));
    worker.reset();
}

// Leaves a gap: the caller must lower ImageCount and then close the gap with Compact, or empty the
// whole list as DiscardAll does. With plainOnly, something other than a plain file at the path is
// left alone.
void CPictureList::RemovePicture(int slot, bool plainOnly)
{
    DropWorker(slot);
    // A worker still storing lingers; its file goes when it ends.
    if (!plainOnly || PlainFile(Slots[slot].TempFile))
        ::unlink(Slots[slot].TempFile.c_str());
    KeepOrientation(slot, 0);
    Folder.KeepFacts(FileNameOf(Slots[slot].TempFile), std::string());
    // A written picture's record goes after the picture, so an end at any moment in between
    // still counts it saved.
    if (Slots[slot].Written.Written())
        DropSaveRecord(Slots[slot].TempFile);
    Slots[slot].Written = WrittenFile{};
    // Cleared only now, because the notes and the record above are found by this name. The empty
    // name is what marks the slot as free for Compact.
    Slots[slot].TempFile.clear();
    Slots[slot].State = StoreState::Storing;
}

// Makes a written picture count as unsaved again, so SaveSlots offers it to the next save run. The
// written file itself is not touched.
void CPictureList::ForgetWritten(int slot)
{
    if (!Holds(slot) || !Slots[slot].Written.Written())
        return;
    DropSaveRecord(Slots[slot].TempFile);
    Slots[slot].Written = WrittenFile{};
}

int CPictureList::CountWritten() const
{
    return static_cast<int>(std::count_if(
        Slots.begin(), Slots.end(), [](const PictureSlot& s) { return !s.TempFile.empty() && s.Written.Written(); }));
}

// Takes a picture that has been written out of the list; its output file stays. The selection
// follows its picture: with four pictures, slot 3 selected and slot 1 retired, the moves are 0, 2,
// 3, -1 and the selection becomes 2. If the retired picture was the selected one, the last picture
// is selected.
CPictureList::SlotMoves CPictureList::Retire(int slot)
{
    SlotMoves moves;
    for (int i = 0; i < MaxPictures; ++i)
        moves[i] = i;
    if (!Holds(slot) || !Slots[slot].Written.Written())
        return moves;
    const int selected = SelectedIndex;
    RemovePicture(slot);
    --ImageCount;
    moves = Compact();
    SelectedIndex = -1;
    // Free places hold -1 in the map, so without the second test a selection of -1 would match one
    // of them.
    for (int i = 0; i < MaxPictures; ++i)
        if (moves[i] == selected && selected >= 0)
            SelectedIndex = i;
    if (SelectedIndex < 0 && ImageCount > 0)
        SelectedIndex = ImageCount - 1;
    return moves;
}

CPictureList::SlotMoves CPictureList::Delete(int slot)
{
    SlotMoves moves;
    for (int i = 0; i < MaxPictures; ++i)
        moves[i] = i;
    // For a slot without a picture the map stays the identity, so the caller can apply it either
    // way.
    if (!Holds(slot))
        return moves;
    RemovePicture(slot);
    // Deleting the selected picture keeps the index, which then names the picture that moves up.
    // At the end of the list there is none, so the one before is taken, or -1 after the only
    // picture.
    if (SelectedIndex == slot && slot == ImageCount - 1)
        --SelectedIndex;
    --ImageCount;
    return Compact();
}

// Moves the whole slot, with its worker, to the end of Deleted, while file and notes stay in the
// folder. RestoreDeleted brings it back; ForgetDeleted makes the deletion final.
CPictureList::SlotMoves CPictureList::DeleteKeepingFile(int slot)
{
    SlotMoves moves;
    for (int i = 0; i < MaxPictures; ++i)
        moves[i] = i;
    if (!Holds(slot))
        return moves;
    Deleted.emplace_back(slot, std::move(Slots[slot]));
    // A moved-from string has no guaranteed content, so the slot is reset for Compact to see it as
    // free.
    Slots[slot] = PictureSlot{};
    if (SelectedIndex == slot && slot == ImageCount - 1)
        --SelectedIndex;
    --ImageCount;
    return Compact();
}

// Brings back the latest deletion first, and selects it. Returns -1 with an identity map when
// there is nothing to restore or no room.
int CPictureList::RestoreDeleted(SlotMoves& moves)
{
    for (int i = 0; i < MaxPictures; ++i)
        moves[i] = i;
    if (Deleted.empty() || Full())
        return -1;
    auto [from, picture] = std::move(Deleted.back());
    Deleted.pop_back();
    // The list may have shrunk since: a picture deleted from slot 4 comes back at 2 when only two
    // are left.
    const int to = std::min(from, ImageCount);
    moves.fill(-1);
    // From the top down, so that no slot is overwritten before it has moved. Restoring to slot 1
    // of three pictures gives the moves 0, -1, 1, 2, where -1 marks the restored one.
    for (int i = ImageCount; i > to; --i) {
        Slots[i] = std::move(Slots[i - 1]);
        moves[i] = i - 1;
    }
    for (int i = 0; i < to; ++i)
        moves[i] = i;
    Slots[to] = std::move(picture);
    ++ImageCount;
    SelectedIndex = to;
    return to;
}

void CPictureList::ForgetDeleted()
{
    for (auto& [from, picture] : Deleted) {
        std::shared_ptr<CStoreWorker>& worker = picture.Worker;
        // A worker still storing lingers; its file goes when it ends.
        if (worker && !worker->Done())
            LingeringWorkers.push_back(std::move(worker));
        else if (PlainFile(picture.TempFile))
            ::unlink(picture.TempFile.c_str());
        if (Folder.Intact()) {
            Folder.KeepOrientation(FileNameOf(picture.TempFile), 0);
            Folder.KeepFacts(FileNameOf(picture.TempFile), std::string());
        }
    }
    Deleted.clear();
}

// `saved` must refer to the places as they are now: nothing may have moved since SaveSlots was
// taken for the run. The first remaining picture is selected afterwards.
CPictureList::SlotMoves CPictureList::ClearSaved(const SavedSlots& saved)
{
    for (int i = 0; i < MaxPictures; ++i) {
        if (!saved[i] || Slots[i].TempFile.empty())
            continue;
        RemovePicture(i, false);
        --ImageCount;
    }
    const SlotMoves moves = Compact();
    SelectedIndex = ImageCount > 0 ? 0 : -1;
    return moves;
}

void CPictureList::DiscardAll()
{
    ForgetDeleted();
    for (int i = 0; i < MaxPictures; ++i) {
        if (Slots[i].TempFile.empty())
            continue;
        RemovePicture(i);
        // Compact resets the code of a freed slot elsewhere, but it is not called here.
        Slots[i].Orientation = 0;
    }
    ImageCount = 0;
    SelectedIndex = -1;
}

// Closes the gaps and keeps the order; moves[new] is the old place, or -1 for a free one. Slots A,
// free, C, D give 0, 2, 3, -1. ImageCount is left to the callers.
CPictureList::SlotMoves CPictureList::Compact()
{
    SlotMoves moves;
    moves.fill(-1);
    int to = 0;
    for (int from = 0; from < MaxPictures; ++from) {
        if (Slots[from].TempFile.empty())
            continue;
        if (to != from) {
            Slots[to] = std::move(Slots[from]);
            // The move may leave text in the old name, and the slot would then pass for a picture.
            Slots[from].TempFile.clear();
            Slots[from].Worker.reset();
            Slots[from].Written = WrittenFile{};
        }
        moves[to] = from;
        ++to;
    }
    for (int i = to; i < MaxPictures; ++i) {
        Slots[i].Orientation = RotateNoneFlipNone;
        Slots[i].Facts = PictureFacts{};
        Slots[i].State = StoreState::Storing;
    }
    return moves;
}

// A written picture appears as an unused slot, so the run does not write it twice. Places are
// kept, so the run's result fits ClearSaved directly.
std::array<SaveSlot, CPictureList::MaxPictures> CPictureList::SaveSlots() const
{
    std::array<SaveSlot, MaxPictures> pictures;
    for (int i = 0; i < MaxPictures; ++i)
        if (!Slots[i].Written.Written())
            pictures[i] = SaveSlotOf(i);
    return pictures;
}

SaveSlot CPictureList::SaveSlotOf(int i) const
{
    SaveSlot picture;
    picture.TempFile = Slots[i].TempFile;
    picture.Orientation = Slots[i].Orientation;
    picture.State = Slots[i].State;
    picture.Facts = Slots[i].Facts;
    return picture;
}

std::vector<std::string> CPictureList::EndedRuns(int* pictureCount) const
{
    if (Parent.empty() || !Folder.IsOpen()) {
        *pictureCount = 0;
        return {};
    }
    // Each ended folder is looked at and let go, then taken again one at a time: any number of
    // them needs only a few descriptors.
    return CRunFolder::EndedRuns(Parent, pictureCount);
}

// A folder that cannot be taken over is left as it is.
void CPictureList::DiscardEnded(const std::vector<std::string>& folders)
{
    for (const std::string& path : folders) {
        CRunFolder folder;
        if (folder.TakeOverEnded(path))
            folder.Remove();
    }
}

CPictureList::Recovery CPictureList::TakeOverEnded(const std::vector<std::string>& folders,
                                                    const std::string& asideName,
                                                    const std::function<void(int, const DecodedPicture&)>& taken)
{
    Recovery recovery;
    for (const EndedPicture& ended : PlanTakeOver(folders)) {
        DecodedPicture picture;
        // With the list full nothing is read: Ok merely passes the picture on to TakeOverRead,
        // which counts it as left.
        const DecodeStatus read = Full() ? DecodeStatus::Ok : LoadPictureFile(ended.Path(), picture);
        const int slot = TakeOverRead(ended, read, asideName, recovery);
        if (slot >= 0 && taken)
            taken(slot, picture);
    }
    EndTakeOver();
    SelectedIndex = ImageCount > 0 ? 0 : -1;
    return recovery;
}

// Lists the pictures folder by folder, so TakeOverRead, which holds one folder at a time, does not
// have to go back to an earlier one.
std::vector<CPictureList::EndedPicture> CPictureList::PlanTakeOver(const std::vector<std::string>& folders) const
{
    std::vector<EndedPicture> plan;
    for (const std::string& path : folders) {
        CRunFolder folder;
        if (!folder.TakeOverEnded(path))
            continue;  // another window took it meanwhile
        for (const std::string& name : folder.Pictures())
            plan.push_back({path, name});
    }  // each let go again: taken over once more when its first picture has been read
    return plan;
}

// Returns the new slot, or -1 when the picture did not come into the list. After the last picture
// EndTakeOver must be called, or the last folder stays held.
int CPictureList::TakeOverRead(const EndedPicture& ended, DecodeStatus read, const std::string& asideName,
                               Recovery& recovery)
{
    recovery.AsideFolder = Parent + "/" + asideName;
    if (!Recovering || RecoveringPath != ended.Folder) {
        EndTakeOver();
        Recovering = std::make_unique<CRunFolder>();
        RecoveringPath = ended.Folder;
        if (!Recovering->TakeOverEnded(ended.Folder))
            Recovering.reset();  // another window took it meanwhile: its pictures are its own
    }
    if (!Recovering)
        return -1;
    CRunFolder& folder = *Recovering;
    const std::string& name = ended.Name;
    const std::string newName = "Tmp" + std::to_string(NextTempNumber) + ".bmp";
    // Running out of memory says nothing about the file, so such a picture is left in its folder
    // and not set aside. One that cannot be set aside falls through and is counted as left too.
    if (!Full() && read != DecodeStatus::Ok && read != DecodeStatus::OutOfMemory &&
        folder.SetPictureAside(name, recovery.AsideFolder, nullptr)) {
        ++recovery.SetAside;
        return -1;
    }
    if (Full() || read != DecodeStatus::Ok || !folder.MovePictureTo(name, Folder, newName)) {
        ++recovery.Left;
        // One folder is named as it is; several by the folder that holds them.
        recovery.LeftIn = recovery.LeftIn.empty() || recovery.LeftIn == folder.Path() ? folder.Path() : Parent;
        return -1;
    }
    // Used up only after the move succeeded; until then the next picture tries the same name.
    ++NextTempNumber;
    const int n = ImageCount++;
    Slots[n].TempFile = RunPath + "/" + newName;
    // As the user had turned it, when that was kept.
    Slots[n].Orientation = Folder.KeptOrientation(newName);
    Slots[n].Facts = ReadFacts(Folder.KeptFacts(newName));
    Slots[n].State = StoreState::Stored;  // complete, and this list's own now
    if (SelectedIndex < 0)
        SelectedIndex = n;
    return n;
}

// The folder is removed only when no picture remains in it. Calling this with no folder held does
// nothing more than clear the path.
void CPictureList::EndTakeOver()
{
    if (Recovering && Recovering->Pictures().empty())
        Recovering->Remove();
    Recovering.reset();  // the rest stays in its folder for the next start
    RecoveringPath.clear();
}

// Waits without a time limit, unlike WaitForWorkers, and also for the workers of deleted pictures.
// The final StoreEnded then removes the files that lingering workers left without an owner.
void CPictureList::JoinWorkers()
{
    for (PictureSlot& slot : Slots)
        if (slot.Worker)
            slot.Worker->WaitUntil(std::chrono::steady_clock::time_point::max());
    for (auto& [from, picture] : Deleted)
        if (picture.Worker)
            picture.Worker->WaitUntil(std::chrono::steady_clock::time_point::max());
    for (auto& worker : LingeringWorkers)
        worker->WaitUntil(std::chrono::steady_clock::time_point::max());
    StoreEnded();
}
