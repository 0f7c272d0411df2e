#include "pictures/PictureList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "pictures/ImageOrientation.h"

namespace {

// A plain file at the path (not a link, not a folder).
bool PlainFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CPictureList::~CPictureList()
{
    JoinWorkers();
}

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

int CPictureList::Add(const PictureFacts& facts)
{
    const int n = ImageCount;
    PictureSlot& slot = Slots[n];
    slot.TempFile = RunPath + "/Tmp" + std::to_string(NextTempNumber++) + ".bmp";
    slot.Orientation = RotateNoneFlipNone;
    slot.State = StoreState::Storing;
    slot.Facts = facts;
    ImageCount = n + 1;
    SelectedIndex = n;
    return n;
}

void CPictureList::StartStore(int slot, CThreadData* record, CStoreWorker::Report report)
{
    record->TempFile = Slots[slot].TempFile;
    DropWorker(slot);
    Slots[slot].Worker = std::make_shared<CStoreWorker>(record, std::move(report), BeforeStore);
}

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
    if (failed)
        for (int i = 0; i < MaxPictures; ++i)
            (*failed)[i] = (*failed)[i] || ended[i];
    return all;
}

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

bool CPictureList::Turn(int slot, int step)
{
    if (!Holds(slot))
        return false;
    Slots[slot].Orientation = ComposeOrientation(step, Slots[slot].Orientation);
    KeepOrientation(slot, Slots[slot].Orientation);
    return true;
}

void CPictureList::DropWorker(int slot)
{
    std::shared_ptr<CStoreWorker>& worker = Slots[slot].Worker;
    if (worker && !worker->Done())
        LingeringWorkers.push_back(std::move(worker));
    worker.reset();
}

void CPictureList::RemovePicture(int slot, bool plainOnly)
{
    DropWorker(slot);
    // A worker still storing lingers; its file goes when it ends.
    if (!plainOnly || PlainFile(Slots[slot].TempFile))
        ::unlink(Slots[slot].TempFile.c_str());
    KeepOrientation(slot, 0);
    Slots[slot].TempFile.clear();
    Slots[slot].State = StoreState::Storing;
}

CPictureList::SlotMoves CPictureList::Delete(int slot)
{
    SlotMoves moves;
    for (int i = 0; i < MaxPictures; ++i)
        moves[i] = i;
    if (!Holds(slot))
        return moves;
    RemovePicture(slot);
    if (SelectedIndex == slot && slot == ImageCount - 1)
        --SelectedIndex;
    --ImageCount;
    return Compact();
}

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
    for (int i = 0; i < MaxPictures; ++i) {
        if (Slots[i].TempFile.empty())
            continue;
        RemovePicture(i);
        Slots[i].Orientation = 0;
    }
    ImageCount = 0;
    SelectedIndex = -1;
}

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
            Slots[from].TempFile.clear();
            Slots[from].Worker.reset();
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

std::array<SaveSlot, CPictureList::MaxPictures> CPictureList::SaveSlots() const
{
    std::array<SaveSlot, MaxPictures> pictures;
    for (int i = 0; i < MaxPictures; ++i) {
        pictures[i].TempFile = Slots[i].TempFile;
        pictures[i].Orientation = Slots[i].Orientation;
        pictures[i].State = Slots[i].State;
        pictures[i].Facts = Slots[i].Facts;
    }
    return pictures;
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
    recovery.AsideFolder = Parent + "/" + asideName;
    for (const std::string& path : folders) {
        CRunFolder folder;
        if (!folder.TakeOverEnded(path))
            continue;  // another window took it meanwhile
        for (const std::string& name : folder.Pictures()) {
            DecodedPicture picture;
            const std::string newName = "Tmp" + std::to_string(NextTempNumber) + ".bmp";
            const DecodeStatus read = Full() ? DecodeStatus::Ok : LoadPictureFile(folder.Path() + "/" + name, picture);
            if (read != DecodeStatus::Ok && read != DecodeStatus::OutOfMemory &&
                folder.SetPictureAside(name, recovery.AsideFolder, nullptr)) {
                ++recovery.SetAside;
                continue;
            }
            if (Full() || read != DecodeStatus::Ok || !folder.MovePictureTo(name, Folder, newName)) {
                ++recovery.Left;
                // One folder is named as it is; several by the folder that holds them.
                recovery.LeftIn = recovery.LeftIn.empty() || recovery.LeftIn == folder.Path() ? folder.Path() : Parent;
                continue;
            }
            ++NextTempNumber;
            const int n = ImageCount++;
            Slots[n].TempFile = RunPath + "/" + newName;
            // As the user had turned it, when that was kept.
            Slots[n].Orientation = Folder.KeptOrientation(newName);
            Slots[n].State = StoreState::Stored;  // complete, and this list's own now
            if (taken)
                taken(n, picture);
        }
        if (folder.Pictures().empty())
            folder.Remove();
    }
    SelectedIndex = ImageCount > 0 ? 0 : -1;
    return recovery;
}

void CPictureList::JoinWorkers()
{
    for (PictureSlot& slot : Slots)
        if (slot.Worker)
            slot.Worker->WaitUntil(std::chrono::steady_clock::time_point::max());
    for (auto& worker : LingeringWorkers)
        worker->WaitUntil(std::chrono::steady_clock::time_point::max());
    StoreEnded();
}
