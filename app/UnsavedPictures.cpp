// Pictures that have not been saved: the question before the window ends, and the pictures that
// an ended run left behind, offered back at start-up. User-interface thread.
#include <algorithm>

#include "app/Thumbnails.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Where pictures of an ended run that cannot be read are put, inside the temporary directory.
constexpr const char* UnreadablePicturesFolder = "Unreadable pictures";

QString PictureCount(int count)
{
    return count == 1 ? QString("1 picture") : QString("%1 pictures").arg(count);
}

}  // namespace

bool CVistrelDlg::SettleUnsavedPictures()
{
    // Pictures to be saved as they were taken are written first; only what is left is asked about.
    const auto waiting = Pictures.SaveSlots();
    if (std::any_of(waiting.begin(), waiting.end(),
                    [](const SaveSlot& slot) { return !slot.TempFile.empty() && slot.Facts.SaveAtOnce; })) {
        WaitForWorkers();
        WriteWaitingPictures();
    }
    while (Pictures.Count() > Pictures.CountWritten()) {
        DoDataExchange(true);
        const int unsaved = Pictures.Count() - Pictures.CountWritten();
        const QString text =
            QString("%1 in the list %2 not been saved.\r\n\r\n"
                    "Yes: save %3 to \"%4\" now\r\n"
                    "No: discard %3\r\n"
                    "Cancel: go back to the window")
                .arg(PictureCount(unsaved), unsaved == 1 ? "has" : "have", unsaved == 1 ? "it" : "them", SavePath);
        const int answer = MessageBox(text.toStdString(), MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDNO) {
            DiscardAllPictures();
            break;
        }
        if (answer != IDYES)
            return false;
        // A close that comes while this run pumps messages stops it early; the question then
        // comes again for what is left.
        AskingToClose = true;
        CloseRequested = false;
        const bool ran = SaveAll();
        AskingToClose = false;
        CloseRequested = false;
        if (!ran)
            return false;  // refused before a run: the user was told what to fix
    }
    return true;
}

void CVistrelDlg::DiscardAllPictures()
{
    Pictures.DiscardAll();
    Thumbnails.fill(QImage());
    DeletedThumbnails.clear();
    RefreshImageStrip();
    emit ImageListChanged();
}

void CVistrelDlg::OfferEarlierPictures()
{
    int count = 0;
    const std::vector<std::string> ended = Pictures.EndedRuns(&count);
    if (count == 0)
        return;
    const QString question =
        QString("%1 taken in an earlier session %2 not saved.\r\n\r\n"
                "Yes: bring %3 back into the image list\r\n"
                "No: discard %3\r\n"
                "Cancel: keep %3 on disk and ask again at the next start")
            .arg(PictureCount(count), count == 1 ? "was" : "were", count == 1 ? "it" : "them");
    const int answer = MessageBox(question.toStdString(), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDNO) {
        CPictureList::DiscardEnded(ended);
        return;
    }
    if (answer != IDYES)
        return;  // the folders stay as they are

    // The pictures are read on a thread of their own: the window is there at once, and each
    // picture enters the list, with its thumbnail, as soon as it has been read.
    RestorePlan = Pictures.PlanTakeOver(ended);
    if (RestorePlan.empty())
        return;
    RestoreRecovery = CPictureList::Recovery{};
    RestoreDone = 0;
    RestoreCancel = false;
    StatusBar.SetText(QString("Bringing back %1 of the earlier session...").arg(PictureCount(int(RestorePlan.size()))));
    StatusBar.SetRange(0, std::min(int(RestorePlan.size()), 0xFFFF));
    StatusBar.SetPos(0);
    StatusBar.ShowProgress(true);
    const QSize size = PreviewRect.size();
    const int generation = ++RestoreGeneration;
    RestoreReader = std::thread([this, plan = RestorePlan, size, generation] {
        for (std::size_t i = 0; i < plan.size() && !RestoreCancel; ++i) {
            DecodedPicture picture;
            const DecodeStatus read = LoadPictureFile(plan[i].Path(), picture);
            QImage thumbnail;
            if (read == DecodeStatus::Ok)
                thumbnail = MakeThumbnail(picture.Pixels.data(), picture.Width, picture.Height, size);
            QMetaObject::invokeMethod(
                this,
                [this, i, read, thumbnail, generation] { OnRestoredPicture(generation, int(i), read, thumbnail); },
                Qt::QueuedConnection);
        }
    });
}

void CVistrelDlg::OnRestoredPicture(int generation, int index, DecodeStatus read, const QImage& thumbnail)
{
    if (generation != RestoreGeneration || index != RestoreDone || RestorePlan.empty())
        return;  // a restore that was stopped
    const int slot = Pictures.TakeOverRead(RestorePlan[index], read, UnreadablePicturesFolder, RestoreRecovery);
    ++RestoreDone;
    if (slot >= 0) {
        Thumbnails[slot] = OrientThumbnail(thumbnail, Pictures.Orientation(slot));
        RefreshImageStrip();
        emit ImageListChanged();
    }
    if (!SaveRunActive)
        StatusBar.SetPos(RestoreDone);
    if (RestoreDone == int(RestorePlan.size()))
        EndRestore(true);
}

bool CVistrelDlg::Restoring() const
{
    return !RestorePlan.empty();
}

void CVistrelDlg::WaitForRestore()
{
    while (Restoring())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

void CVistrelDlg::StopRestore()
{
    if (!RestoreReader.joinable() && RestorePlan.empty())
        return;
    RestoreCancel = true;
    if (RestoreReader.joinable())
        RestoreReader.join();
    // What was not taken in stays where it is, to be offered at the next start.
    EndRestore(false);
}

void CVistrelDlg::EndRestore(bool complete)
{
    if (RestoreReader.joinable())
        RestoreReader.join();  // it has posted its last picture
    ++RestoreGeneration;
    Pictures.EndTakeOver();
    RestorePlan.clear();
    if (!SaveRunActive && StatusBar.GetSafeHwnd()) {
        StatusBar.ShowProgress(false);
        StatusBar.SetPos(0);
        StatusBar.SetText("Ready");
    }
    if (!complete)
        return;
    emit RestoreFinished();
    const CPictureList::Recovery& recovery = RestoreRecovery;
    if (recovery.SetAside > 0)
        MessageBox(QString("%1 of the earlier session could not be read (the file is damaged or is not a picture). "
                           "%2 moved to \"%3\" and will not be offered again.")
                       .arg(PictureCount(recovery.SetAside), recovery.SetAside == 1 ? "It was" : "They were",
                            QString::fromStdString(recovery.AsideFolder))
                       .toStdString(),
                   MB_ICONWARNING);
    if (recovery.Left > 0)
        MessageBox(QString("%1 of the earlier session could not be brought back (the list holds twelve pictures, "
                           "or the file could not be read). %2 on disk in \"%3\" and will be offered again at the "
                           "next start.")
                       .arg(PictureCount(recovery.Left), recovery.Left == 1 ? "It stays" : "They stay",
                            QString::fromStdString(recovery.LeftIn))
                       .toStdString(),
                   MB_ICONINFORMATION);
}
