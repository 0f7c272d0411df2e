// The captured image list of the main window: snapshot, taking a still into the list, the
// thumbnail strip and preview, selection, mirror, rotate, delete, and waiting for the store
// workers. User-interface thread.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <QMouseEvent>
#include <QFileInfo>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

#include "app/DeviceOpening.h"
#include "app/DeviceWatch.h"
#include "capture/ScanSession.h"
#include "app/Thumbnails.h"
#include "pictures/ImageOrientation.h"
#include "pictures/SavePicture.h"
#include "app/ScanMode.h"
#include "pictures/TempDirectory.h"
#include <QLabel>
#include <QPushButton>

#include "app/VistrelDlg.h"
#include "app/PictureViewer.h"
#include "platform/MessageBox.h"
#include "platform/ProductConfig.h"
#include "processing/ImageCodecs.h"
#include "processing/StillFrame.h"
#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"
#include "resources/StringTable.h"

namespace {

void ShowString(UINT id, UINT flags)
{
    MessageBox(LoadStringResource(id), flags);
}

}  // namespace

bool CVistrelDlg::HaveTempDir()
{
    return Pictures.FolderIntact() || ReopenRunFolder();
}

bool CVistrelDlg::ReopenRunFolder()
{
    CPictureList::FolderOpening opening;
    const bool opened = Pictures.OpenFolder(AppTitle.toStdString(), opening);
    const std::string& parent = opening.Parent;
    const std::vector<TempDirRefusal>& refused = opening.Refused;
    // The first candidate is the usual one, in the cache folder: why it was passed over.
    TempDirProblem = refused.empty() ? QString()
                                     : QString("\"%1\" cannot be used: %2.")
                                           .arg(QString::fromStdString(refused[0].Path), QString::fromStdString(refused[0].Why));
    if (!opened) {
        if (opening.Found)
            TempDirProblem += QString(TempDirProblem.isEmpty() ? "" : " ") +
                              QString("No folder can be made in \"%1\".").arg(QString::fromStdString(parent));
        return false;
    }
    if (!refused.empty() && !TempDirFallbackShown) {
        TempDirFallbackShown = true;
        MessageBox(QString("The temporary folder %1\r\n\r\nPictures are kept in \"%2\" instead. Remove \"%3\" "
                           "(or make it a folder of your own) to have them kept there again.")
                       .arg(TempDirProblem, QString::fromStdString(parent), QString::fromStdString(refused[0].Path))
                       .toStdString(),
                   MB_ICONWARNING);
    }
    return true;
}

void CVistrelDlg::ShowTempDirFailure()
{
    QString text = QString::fromStdString(LoadStringResource(IDS_CREATE_TEMP_DIR_FAILED));
    if (!TempDirProblem.isEmpty())
        text += "\r\n\r\n" + TempDirProblem;
    MessageBox(text.toStdString(), MB_ICONERROR);
}

void CVistrelDlg::OnSnapshot()
{
    if (!MakeRoom()) {
        ShowString(IDS_IMAGE_LIST_FULL, MB_ICONINFORMATION);
        return;
    }
    if (!HaveTempDir()) {
        ShowTempDirFailure();
        return;
    }
    HRESULT refused = E_FAIL;
    if (!Session->Device().Capture().TriggerStill(&refused)) {
        MessageBox(refused == E_STILL_SIZE_NOT_STREAMED
                       ? "Snapshot failed! The scanner sends pictures of this size only as still images, "
                         "which this system's camera driver cannot take."
                       : "Snapshot failed!",
                   MB_ICONINFORMATION);
        return;
    }
    UpdateControlState(4);
    RunSummaryShown = false;
    ShowSnapshotProgress();
    StatusBar.SetPos(0);
    StatusBar.ShowBusy(true);  // the picture is being taken and developed
    SnapshotWatch.start();
}

void CVistrelDlg::ShowSnapshotProgress()
{
    StatusBar.SetText(QueuedSnapshots == 0 ? QString("Taking a snapshot...")
                                           : QString("Taking a snapshot... (%1 more to take)").arg(QueuedSnapshots));
}

void CVistrelDlg::OnSnapshotKey()
{
    auto* button = GetDlgItemAs<QAbstractButton>(this, IDC_SNAPSHOT);
    if (button && button->isEnabled() && !SnapshotWatch.isActive()) {
        button->click();
        return;
    }
    if (!SnapshotWatch.isActive())
        return;  // no still under way: the button is off for a reason the window shows already
    if (QueuedSnapshots < MaxQueuedSnapshots) {
        ++QueuedSnapshots;
        ShowSnapshotProgress();
        return;
    }
    QApplication::beep();
    StatusBar.SetText(
        QString("Taking a snapshot... (%1 more to take; that key press was not taken)").arg(QueuedSnapshots));
}

void CVistrelDlg::FollowQueue(bool stillTaken)
{
    if (QueuedSnapshots == 0)
        return;
    if (!stillTaken) {
        const int dropped = std::exchange(QueuedSnapshots, 0);
        StatusBar.SetText(QString("The snapshot failed; %1 waiting %2 not taken")
                              .arg(dropped)
                              .arg(dropped == 1 ? "snapshot was" : "snapshots were"));
        return;
    }
    // After the still's own messages, so the new picture is in the list first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (QueuedSnapshots == 0 || SnapshotWatch.isActive())
                return;
            --QueuedSnapshots;
            OnSnapshot();
            if (!SnapshotWatch.isActive())
                FollowQueue(false);  // refused at once (the user was told why)
        },
        Qt::QueuedConnection);
}

void CVistrelDlg::OnSnapshotTimeout()
{
    StatusBar.ShowBusy(false);
    UpdateControlState(5);
    StatusBar.SetText("Ready");
    FollowQueue(false);
    MessageBox("Snapshot failed!", MB_ICONINFORMATION);
}

LRESULT CVistrelDlg::OnStillImageReady()
{
    const LRESULT result = TakeStill();
    FollowQueue(result == 0);
    return result;
}

LRESULT CVistrelDlg::TakeStill()
{
    StatusBar.ShowBusy(false);  // whatever comes of it, the snapshot has ended
    SnapshotWatch.stop();
    // 1. A full list takes nothing (unless a written picture makes room); the picture stays
    // where the intake put it.
    if (!MakeRoom()) {
        ShowString(IDS_IMAGE_LIST_FULL, MB_ICONINFORMATION);
        return E_FAIL;
    }
    // 2. The snapshot is over.
    UpdateControlState(5);
    StatusBar.SetText("Ready");
    StatusBar.SetPos(0);

    // A notification without a picture (a frame the intake could not turn into one) must not
    // enter the list: the user learns the snapshot gave nothing.
    const int w = StillFrameHeader.biWidth, h = StillFrameHeader.biHeight;
    if (!StillFramePixels || w <= 0 || h <= 0 || StillFrameHeader.biBitCount != 24) {
        // A still cut short by the scanner being pulled out: the device watch says so, and that
        // the snapshot has ended, in one message.
        if (!Watch || !Watch->CameraGone())
            MessageBox("Snapshot failed!", MB_ICONINFORMATION);
        return E_FAIL;
    }

    // 3. The colour balance goes to the device again.
    if (Session->ScanMode().DeviceMode() != DeviceModeNone && ColorDialog())
        ColorDialog()->ApplyColorBalance();

    // 4. The temporary directory.
    if (!HaveTempDir()) {
        delete[] StillFramePixels;
        StillFramePixels = nullptr;
        ShowTempDirFailure();
        return E_FAIL;
    }

    // 5. What the file will say: the frame of the type (when one is chosen), the type and
    // quality, and now as the time taken.
    PictureFacts facts;
    {
        const int type = Session->ScanMode().CurrentType();
        const std::string quality = Session->ScanMode().Quality() == Quality3600 ? "3600 DPI" : "1800 DPI";
        if (CropActive && FindScanType(type)) {
            const FrameSize frame = CropFrameSize(CropKind);
            facts.FrameWidthMm = frame.WidthMm;
            facts.FrameHeightMm = frame.HeightMm;
            facts.Description = std::string(ScanTypeDescription(type)) + ", Scan Quality " + quality;
        } else {
            facts.Description = "Scan Quality " + quality;
        }
        facts.Taken = static_cast<long long>(std::time(nullptr));
        if (CropActive && FindScanType(type))
            facts.Film = ScanTypeShortName(type);
        facts.Roll = Roll.Name;
        facts.Frame = Roll.TakeFrame();
        facts.SaveAtOnce = SaveAtOnce;
        ShowRoll();
        RememberChoices();  // the next frame number too
        const ScannerNames names = ScannerMakeAndModel(Session->Model());
        facts.Make = names.Make;
        facts.Model = names.Model;
    }

    // 6. The thumbnail, at the preview's size. With a film or photo type it is made once, from
    // the cropped picture (step 9), as that one would replace it at once.
    QImage thumbnail;
    if (!CropActive)
        thumbnail = MakeThumbnail(StillFramePixels, w, h, PreviewRect.size());

    // 7. The worker's record takes the picture over.
    auto* record = new CThreadData;
    record->Pixels = StillFramePixels;
    record->Width = w;
    record->Height = h;
    record->DeviceMode = Session->ScanMode().DeviceMode();
    record->ScanQuality = Session->ScanMode().Quality();
    StillFramePixels = nullptr;

    // 8. Counted and selected, under a name no picture of this run has had.
    const int n = Pictures.Add(facts);
    Thumbnails[n] = thumbnail;

    // 9. The film or photo window of the chosen type.
    if (CropActive) {
        SIZE crop{};
        if (!CropWindow(CropKind, w, h, &crop)) {
            Thumbnails[n] = MakeThumbnail(record->Pixels, w, h, PreviewRect.size());
            delete[] record->Pixels;
            delete record;
            Pictures.MarkFailed(n);  // it has no file and never will
            MessageBox("Memory allocate failed!", MB_ICONERROR);
            RefreshImageStrip();
            return 0;
        }
        // In place: each row moves towards the start of the buffer, so the window needs no
        // second full-size buffer (whose fresh pages alone would cost more than the copy).
        CropCenter(record->Pixels, w, h, record->Pixels, crop.cx, crop.cy);
        record->Width = crop.cx;
        record->Height = crop.cy;
        StillFrameHeader.biWidth = crop.cx;
        StillFrameHeader.biHeight = crop.cy;
        Thumbnails[n] = MakeThumbnail(record->Pixels, crop.cx, crop.cy, PreviewRect.size());
    }

    // 10. The store worker. Its end and its failure come back to this thread as messages.
    QPointer<CVistrelDlg> self(this);
    Pictures.StartStore(n, record, [self](const std::string& message) {
        QMetaObject::invokeMethod(
            self, [self, message] {
                if (self)
                    self->OnStoreEnded(QString::fromStdString(message));
            },
            Qt::QueuedConnection);
    });

    // 11. The strip, the preview and the frame follow the new picture.
    for (int i = 0; i < MaxImages; ++i)
        DrawThumbnail(i);
    DrawPreview(n);
    HighlightSlot(n);
    emit ImageListChanged();
    return 0;
}

void CVistrelDlg::OnStoreEnded(const QString& failure)
{
    // After closing, the temporary pictures are being discarded; a worker that lost its file
    // with them has nothing left to tell.
    if (ClosedDown)
        return;
    UpdateStoreStates();
    if (!failure.isEmpty())
        MessageBox(failure.toStdString(), MB_ICONERROR);
    WriteWaitingPictures();
}

void CVistrelDlg::UpdateStoreStates()
{
    DrawFailed(Pictures.StoreEnded());
}

void CVistrelDlg::DrawFailed(const CPictureList::SlotSet& failed)
{
    for (int i = 0; i < MaxImages; ++i) {
        if (!failed[i])
            continue;
        DrawThumbnail(i);
        if (i == Pictures.Selected())
            DrawPreview(i);
    }
}

void CVistrelDlg::MarkMissingFiles()
{
    DrawFailed(Pictures.MarkMissing());
}

void CVistrelDlg::DrawInto(StaticSurface* surface, const QImage& thumbnail, bool marked, bool onDisk)
{
    if (!surface)
        return;
    QImage& canvas = surface->Canvas();
    const int W = canvas.width(), H = canvas.height();
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int w = thumbnail.width(), h = thumbnail.height();
    if (w >= h) {
        painter.drawImage(QRect(0, 0, W, H), thumbnail);
    } else {
        // Turned by a quarter: black behind, the thumbnail centred at full height.
        painter.fillRect(QRect(0, 0, W, H), QColor(0, 0, 0));
        const int narrowed = H * w / h;
        painter.drawImage(QRect((W - narrowed) / 2, 0, narrowed, H), thumbnail);
    }
    if (marked) {
        // A picture that cannot be saved: a red frame and cross over it.
        const int pen = std::max(2, W / 40);
        painter.setPen(QPen(QColor(230, 0, 0), pen));
        painter.setBrush(Qt::NoBrush);
        const QRect inner(pen / 2, pen / 2, W - pen, H - pen);
        painter.drawRect(inner);
        painter.drawLine(inner.topLeft(), inner.bottomRight());
        painter.drawLine(inner.topRight(), inner.bottomLeft());
    }
    if (onDisk) {
        // Saved: a green corner at the bottom right.
        const int side = std::max(6, std::min(W, H) / 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 200, 0));
        const QPoint corner[3] = {QPoint(W, H - side), QPoint(W, H), QPoint(W - side, H)};
        painter.drawPolygon(corner, 3);
    }
    painter.end();
    surface->update();
}

void CVistrelDlg::DrawThumbnail(int slot)
{
    if (slot < 0 || slot >= MaxImages || !ThumbnailWindows[slot])
        return;
    if (Thumbnails[slot].isNull()) {
        // An empty slot shows the strip again.
        ThumbnailWindows[slot]->ResetCanvas();
        ThumbnailWindows[slot]->update();
        return;
    }
    DrawInto(ThumbnailWindows[slot], Thumbnails[slot], Pictures.State(slot) == StoreState::Failed,
             Pictures.Written(slot).Written());
}

void CVistrelDlg::DrawPreview(int slot)
{
    if (!Preview)
        return;
    if (!Pictures.Holds(slot) || Thumbnails[slot].isNull()) {
        Preview->ResetCanvas();
        Preview->update();
        return;
    }
    DrawInto(Preview, Thumbnails[slot], Pictures.State(slot) == StoreState::Failed, Pictures.Written(slot).Written());
}

void CVistrelDlg::HighlightSlot(int slot)
{
    HighlightedSlot = slot >= 0 && slot < MaxImages ? slot : -1;
    update();
}

void CVistrelDlg::PaintSlotFrame(QPainter& painter)
{
    if (HighlightedSlot < 0 || !ThumbnailWindows[HighlightedSlot])
        return;
    // One pixel outside the slot control, in green.
    const QRect r = ThumbnailWindows[HighlightedSlot]->geometry().adjusted(-1, -1, 0, 0);
    painter.setPen(QColor(0, 255, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
}

void CVistrelDlg::RefreshImageStrip()
{
    HighlightSlot(Pictures.Selected());
    for (int i = 0; i < MaxImages; ++i)
        DrawThumbnail(i);
    DrawPreview(Pictures.Selected());
}

void CVistrelDlg::SelectSlotAt(const QPoint& point)
{
    for (int i = 0; i < MaxImages; ++i) {
        if (ThumbnailWindows[i] && ThumbnailWindows[i]->geometry().contains(point) && Pictures.Holds(i)) {
            Pictures.Select(i);
            HighlightSlot(i);
            DrawPreview(i);
            return;
        }
    }
}

void CVistrelDlg::SelectSlot(int slot)
{
    if (slot >= Pictures.Count() || !Pictures.Holds(slot))
        return;
    Pictures.Select(slot);
    HighlightSlot(slot);
    DrawPreview(slot);
}

bool CVistrelDlg::ViewerPicture(int slot, QImage& full)
{
    if (slot >= Pictures.Count() || !Pictures.Holds(slot))
        return false;
    DecodedPicture picture;
    Pictures.WaitForStore(slot);
    if (LoadStoredPictureFile(Pictures.File(slot), picture) != DecodeStatus::Ok) {
        MessageBox(QString("Picture %1 of the list cannot be shown: its file could not be read.").arg(slot + 1).toStdString(),
                   MB_ICONINFORMATION);
        return false;
    }
    full = OrientThumbnail(
        MakeThumbnail(picture.Pixels.data(), picture.Width, picture.Height, QSize(picture.Width, picture.Height)),
        Pictures.Orientation(slot));
    return true;
}

CPictureViewer* CVistrelDlg::OpenViewer(int slot)
{
    QImage full;
    if (!ViewerPicture(slot, full))
        return nullptr;
    auto* viewer = new CPictureViewer(full, QString("Picture %1 of %2").arg(slot + 1).arg(Pictures.Count()), this);
    // The viewer goes along the list by the slot it shows; the strip's selection follows it.
    viewer->setProperty("slot", slot);
    viewer->PreviousButton()->setEnabled(slot > 0);
    viewer->NextButton()->setEnabled(slot + 1 < Pictures.Count());
    connect(viewer, &CPictureViewer::StepRequested, this, [this, viewer](int step) {
        const int next = viewer->property("slot").toInt() + step;
        QImage picture;
        if (next < 0 || next >= Pictures.Count() || !ViewerPicture(next, picture))
            return;
        viewer->setProperty("slot", next);
        viewer->ShowPicture(picture, QString("Picture %1 of %2").arg(next + 1).arg(Pictures.Count()), next == 0,
                            next + 1 >= Pictures.Count());
        SelectSlot(next);
    });
    viewer->show();
    viewer->raise();
    return viewer;
}

void CVistrelDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        SelectSlotAt(event->position().toPoint());
        for (int i = 0; i < MaxImages; ++i)
            if (ThumbnailWindows[i] && ThumbnailWindows[i]->geometry().contains(event->position().toPoint()) &&
                Pictures.Holds(i)) {
                OpenViewer(i);
                return;
            }
    }
    QDialog::mouseDoubleClickEvent(event);
}

void CVistrelDlg::ShowPictureCount()
{
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (!label->text().startsWith("Final images to save"))
            continue;
        const QPoint centre = label->geometry().center();
        const int written = Pictures.CountWritten();
        if (SaveAtOnce || written > 0)
            label->setText(Pictures.Count() == 0 ? QString("Final images to save (each saved as it is taken)")
                               : written == Pictures.Count()
                               ? QString("Final images to save (the latest %1, all saved)").arg(written)
                               : QString("Final images to save (the latest %1, %2 not saved yet)")
                                     .arg(Pictures.Count())
                                     .arg(Pictures.Count() - written));
        else
            label->setText(Pictures.Count() == 0
                               ? QString("Final images to save (none yet, up to %1)").arg(MaxImages)
                               : QString("Final images to save (%1 of %2)").arg(Pictures.Count()).arg(MaxImages));
        label->resize(label->sizeHint());
        label->move(centre.x() - label->width() / 2, label->y());
    }
}

void CVistrelDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        SelectSlotAt(event->position().toPoint());
        TakeBackFocus();  // a click beside the controls ends typing in a text box too
    }
    QDialog::mousePressEvent(event);
}

QImage TurnThumbnail(const QImage& thumbnail, int step)
{
    if (step == RotateNoneFlipX)
        return thumbnail.mirrored(true, false);
    return thumbnail.transformed(QTransform().rotate(90));  // a quarter turn clockwise
}

QImage OrientThumbnail(const QImage& thumbnail, int code)
{
    // (code mod 4) quarter turns, then the mirror for codes 4 to 7.
    QImage turned = thumbnail;
    for (int t = 0; t < (code & 3); ++t)
        turned = TurnThumbnail(turned, Rotate90FlipNone);
    return code & 4 ? TurnThumbnail(turned, RotateNoneFlipX) : turned;
}

void CVistrelDlg::TurnSelected(int step)
{
    EndRunSummary();
    const int slot = Pictures.Selected();
    if (!Pictures.Holds(slot) || Thumbnails[slot].isNull())
        return;
    Thumbnails[slot] = TurnThumbnail(Thumbnails[slot], step);
    Pictures.Turn(slot, step);
    if (Pictures.Written(slot).Written()) {
        // The saved file follows the turn.
        WrittenFile file = Pictures.Written(slot);
        std::string failure;
        if (RewritePictureFile(Pictures.SaveSlotOf(slot), CurrentSaveOptions(), file, failure))
            Pictures.SetWritten(slot, file);
        else
            MessageBox("The saved picture was not turned: " + failure + ".", MB_ICONERROR);
    }
    DrawThumbnail(slot);
    DrawPreview(slot);
    emit ImageListChanged();
}

void CVistrelDlg::OnMirror()
{
    TurnSelected(RotateNoneFlipX);
}

void CVistrelDlg::OnRotate()
{
    TurnSelected(Rotate90FlipNone);
}

void CVistrelDlg::OnDelete()
{
    EndRunSummary();
    if (!Pictures.Holds(Pictures.Selected())) {
        MessageBox("Please select image!", MB_ICONINFORMATION);
        return;
    }
    const int slot = Pictures.Selected();
    const PictureFacts facts = Pictures.Slot(slot).Facts;
    // A saved file goes with its picture, unless it has been replaced since; Ctrl+Z writes it anew.
    QString leftOnDisk;
    if (const WrittenFile written = Pictures.Written(slot); written.Written()) {
        if (!RemovePictureFile(written))
            leftOnDisk = QString(" \"%1\" was left as it is: it is no longer the file saved for it.")
                             .arg(QString::fromStdString(written.Path));
        Pictures.ForgetWritten(slot);
    }
    // The picture and its file are kept for the rest of the run: Ctrl+Z puts it back.
    DeletedThumbnails.push_back(Thumbnails[slot]);
    FollowMoves(Pictures.DeleteKeepingFile(slot));
    // The newest frame of the roll is taken again by the next picture.
    Roll.GiveBack(facts.Roll, facts.Frame);
    ShowRoll();
    RememberChoices();
    RefreshImageStrip();
    StatusBar.SetText(QString("Picture %1 deleted. Undo (Ctrl+Z) puts it back.").arg(slot + 1) + leftOnDisk);
    RunSummaryShown = true;  // gives way to "Ready" at the next command
    emit ImageListChanged();
}

void CVistrelDlg::OnUndoDelete()
{
    if (SaveRunActive || Pictures.DeletedCount() == 0)
        return;
    EndRunSummary();
    if (!MakeRoom()) {
        StatusBar.SetText("The list is full: save or delete a picture before putting a deleted one back.");
        RunSummaryShown = true;
        return;
    }
    CPictureList::SlotMoves moves{};
    const int slot = Pictures.RestoreDeleted(moves);
    if (slot < 0)
        return;
    FollowMoves(moves);
    Thumbnails[slot] = DeletedThumbnails.back();
    DeletedThumbnails.pop_back();
    // Its frame number is its own again, and a picture saved as it was taken is saved again.
    const PictureFacts& facts = Pictures.Slot(slot).Facts;
    if (facts.Roll == Roll.Name && facts.Frame == Roll.NextFrame) {
        Roll.TakeFrame();
        ShowRoll();
        RememberChoices();
    }
    RefreshImageStrip();
    StatusBar.SetText(QString("Picture %1 is back in the list.").arg(slot + 1));
    RunSummaryShown = true;
    WriteWaitingPictures();
    emit ImageListChanged();
}

void CVistrelDlg::FollowMoves(const CPictureList::SlotMoves& moves)
{
    std::array<QImage, MaxImages> moved;
    for (int i = 0; i < MaxImages; ++i)
        if (moves[i] >= 0)
            moved[i] = std::move(Thumbnails[moves[i]]);
    Thumbnails = std::move(moved);
}

DWORD CVistrelDlg::WaitForWorkers()
{
    if (!Pictures.AnyWorker())
        return WAIT_OBJECT_0;

    StatusBar.SetText("Please wait for picture processing finished......");
    StatusBar.SetPos(0);
    // The window's own input waits; messages the workers send still reach the user meanwhile.
    CPictureList::SlotSet failed{};
    const bool all = Pictures.WaitForWorkers([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }, &failed);
    StatusBar.SetText("Picture processing finished!");
    StatusBar.SetPos(0);
    // A worker that has not finished stays with its picture, which is not saved before it has.
    DrawFailed(failed);
    return all ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void CVistrelDlg::ClearImageList(const std::array<bool, MaxImages>& saved)
{
    FollowMoves(Pictures.ClearSaved(saved));
    RefreshImageStrip();
    emit ImageListChanged();
}
