// Pictures that have not been saved: the question before the window ends, and the pictures that
// an ended run left behind, offered back at start-up. User-interface thread.
#include "app/Thumbnails.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"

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
    while (Pictures.Count() > 0) {
        DoDataExchange(true);
        const QString text =
            QString("%1 in the list %2 not been saved.\r\n\r\n"
                    "Yes: save %3 to \"%4\" now\r\n"
                    "No: discard %3\r\n"
                    "Cancel: go back to the window")
                .arg(PictureCount(Pictures.Count()), Pictures.Count() == 1 ? "has" : "have",
                     Pictures.Count() == 1 ? "it" : "them", SavePath);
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

    const CPictureList::Recovery recovery =
        Pictures.TakeOverEnded(ended, UnreadablePicturesFolder, [this](int slot, const DecodedPicture& picture) {
            Thumbnails[slot] = OrientThumbnail(
                MakeThumbnail(picture.Pixels.data(), picture.Width, picture.Height, PreviewRect.size()),
                Pictures.Orientation(slot));
        });
    RefreshImageStrip();
    emit ImageListChanged();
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
