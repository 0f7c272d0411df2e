// Pictures that have not been saved: the question before the window ends, and the pictures that
// an ended run left behind, offered back at start-up. User-interface thread.
#include <sys/stat.h>
#include <unistd.h>

#include "app/Thumbnails.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"

namespace {

// Where pictures of an ended run that cannot be read are put, inside the temporary directory.
constexpr const char* UnreadablePicturesFolder = "Unreadable pictures";

QString Pictures(int count)
{
    return count == 1 ? QString("1 picture") : QString("%1 pictures").arg(count);
}

}  // namespace

bool CVistrelDlg::SettleUnsavedPictures()
{
    while (ImageCount > 0) {
        DoDataExchange(true);
        const QString text =
            QString("%1 in the list %2 not been saved.\r\n\r\n"
                    "Yes: save %3 to \"%4\" now\r\n"
                    "No: discard %3\r\n"
                    "Cancel: go back to the window")
                .arg(Pictures(ImageCount), ImageCount == 1 ? "has" : "have", ImageCount == 1 ? "it" : "them", SavePath);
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
    for (int i = 0; i < MaxImages; ++i) {
        if (TempFiles[i].isEmpty())
            continue;
        DropWorker(i);
        const QByteArray file = TempFiles[i].toUtf8();
        struct stat st;
        if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(file.constData());
        KeepOrientationOnDisk(i, 0);
        TempFiles[i].clear();
        Thumbnails[i] = QImage();
        Orientations[i] = 0;
        StoreStates[i] = StoreState::Storing;
    }
    ImageCount = 0;
    SelectedIndex = -1;
    RefreshImageStrip();
    emit ImageListChanged();
}

void CVistrelDlg::OfferEarlierPictures()
{
    if (TempParent.empty() || !RunFolder.IsOpen())
        return;
    // Each ended folder is looked at and let go, then taken again one at a time below: any
    // number of them is one question and needs only a few descriptors.
    int count = 0;
    const std::vector<std::string> ended = CRunFolder::EndedRuns(TempParent, &count);
    if (count == 0)
        return;
    const QString question =
        QString("%1 taken in an earlier session %2 not saved.\r\n\r\n"
                "Yes: bring %3 back into the image list\r\n"
                "No: discard %3\r\n"
                "Cancel: keep %3 on disk and ask again at the next start")
            .arg(Pictures(count), count == 1 ? "was" : "were", count == 1 ? "it" : "them");
    const int answer = MessageBox(question.toStdString(), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDNO) {
        for (const std::string& path : ended) {
            CRunFolder folder;
            if (folder.TakeOverEnded(path))
                folder.Remove();
        }
        return;
    }
    if (answer != IDYES)
        return;  // the folders stay as they are

    // In the order they were taken, as many as the list has room for; a picture is moved into
    // this window's folder only once it has been read. One that cannot be read is moved aside,
    // so that it is not offered at every start.
    int left = 0, setAside = 0;
    QString leftIn;
    const std::string asideFolder = TempParent + "/" + UnreadablePicturesFolder;
    for (const std::string& path : ended) {
        CRunFolder folder;
        if (!folder.TakeOverEnded(path))
            continue;  // another window took it meanwhile
        for (const std::string& name : folder.Pictures()) {
            DecodedPicture picture;
            const std::string newName = "Tmp" + std::to_string(NextTempNumber) + ".bmp";
            const DecodeStatus read =
                ImageCount == MaxImages ? DecodeStatus::Ok : LoadPictureFile(folder.Path() + "/" + name, picture);
            if (read != DecodeStatus::Ok && read != DecodeStatus::OutOfMemory &&
                folder.SetPictureAside(name, asideFolder, nullptr)) {
                ++setAside;
                continue;
            }
            if (ImageCount == MaxImages || read != DecodeStatus::Ok || !folder.MovePictureTo(name, RunFolder, newName)) {
                ++left;
                // One folder is named as it is; several by the folder that holds them.
                const QString in = QString::fromStdString(folder.Path());
                leftIn = leftIn.isEmpty() || leftIn == in ? in : QString::fromStdString(TempParent);
                continue;
            }
            ++NextTempNumber;
            const int n = ImageCount++;
            TempFiles[n] = TempDir + "/" + QString::fromStdString(newName);
            // As the user had turned it, when that was kept.
            Orientations[n] = RunFolder.KeptOrientation(newName);
            Thumbnails[n] = OrientThumbnail(
                MakeThumbnail(picture.Pixels.data(), picture.Width, picture.Height, PreviewRect.size()), Orientations[n]);
            StoreStates[n] = StoreState::Stored;  // complete, and this window's own now
        }
        if (folder.Pictures().empty())
            folder.Remove();
    }
    SelectedIndex = ImageCount > 0 ? 0 : -1;
    RefreshImageStrip();
    emit ImageListChanged();
    if (setAside > 0)
        MessageBox(QString("%1 of the earlier session could not be read (the file is damaged or is not a picture). "
                           "%2 moved to \"%3\" and will not be offered again.")
                       .arg(Pictures(setAside), setAside == 1 ? "It was" : "They were",
                            QString::fromStdString(asideFolder))
                       .toStdString(),
                   MB_ICONWARNING);
    if (left > 0)
        MessageBox(QString("%1 of the earlier session could not be brought back (the list holds twelve pictures, "
                           "or the file could not be read). %2 on disk in \"%3\" and will be offered again at the "
                           "next start.")
                       .arg(Pictures(left), left == 1 ? "It stays" : "They stay", leftIn)
                       .toStdString(),
                   MB_ICONINFORMATION);
}
