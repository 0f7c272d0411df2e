// The captured image list of the main window: snapshot, taking a still into the list, the
// thumbnail strip and preview, selection, mirror, rotate, delete, and waiting for the store
// workers. User-interface thread.
#include <QCoreApplication>
#include <cstdio>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <chrono>
#include <new>

#include "app/DeviceOpening.h"
#include "pictures/ImageOrientation.h"
#include "app/ScanMode.h"
#include "pictures/TempDirectory.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "processing/StillFrame.h"
#include "resources/StaticSurface.h"
#include "resources/StringTable.h"

namespace {

// A 24-bit bottom-up picture as it is seen.
QImage PictureAsSeen(const BYTE* pixels, int w, int h)
{
    return QImage(pixels, w, h, static_cast<qsizetype>(w) * 3, QImage::Format_BGR888).mirrored(false, true);
}

// The thumbnail: the picture stretched to the preview's size, whatever its shape.
QImage MakeThumbnail(const BYTE* pixels, int w, int h, const QSize& size)
{
    if (!pixels || w <= 0 || h <= 0 || size.isEmpty())
        return {};
    return PictureAsSeen(pixels, w, h).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ShowString(UINT id, UINT flags)
{
    MessageBox(LoadStringResource(id), flags);
}

}  // namespace

bool CVistrelDlg::HaveTempDir()
{
    if (!TempDir.isEmpty() && FileExists(TempDir.toStdString()))
        return true;
    std::string path;
    if (!EnsureTempDir(AppTitle.toUtf8().constData(), path))
        return false;
    TempDir = QString::fromStdString(path);
    return true;
}

void CVistrelDlg::OnSnapshot()
{
    if (ImageCount == MaxImages) {
        ShowString(IDS_IMAGE_LIST_FULL, MB_ICONINFORMATION);
        return;
    }
    if (!HaveTempDir()) {
        ShowString(IDS_CREATE_TEMP_DIR_FAILED, MB_ICONERROR);
        return;
    }
    if (!Session || !Session->Capture().TriggerStill()) {
        MessageBox("Snapshot failed!", MB_ICONINFORMATION);
        return;
    }
    UpdateControlState(4);
    StatusBar.SetText("Start snapshot, please wait......");
    StatusBar.SetPos(0);
}

LRESULT CVistrelDlg::OnStillImageReady()
{
    // 1. A full list takes nothing; the picture stays where the intake put it.
    if (ImageCount == MaxImages) {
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
        MessageBox("Snapshot failed!", MB_ICONINFORMATION);
        return E_FAIL;
    }

    // 3. The colour balance goes to the device again.
    if (DeviceMode != 3 && ColorDialog())
        ColorDialog()->ApplyColorBalance();

    // 4. The temporary directory.
    if (!HaveTempDir()) {
        delete[] StillFramePixels;
        StillFramePixels = nullptr;
        ShowString(IDS_CREATE_TEMP_DIR_FAILED, MB_ICONERROR);
        return E_FAIL;
    }

    // 5. A name no picture of this run has had.
    const int n = ImageCount;
    TempFiles[n] = TempDir + QString("/Tmp%1.bmp").arg(NextTempNumber++);
    Orientations[n] = RotateNoneFlipNone;

    // 6. The thumbnail, at the preview's size.
    Thumbnails[n] = MakeThumbnail(StillFramePixels, w, h, PreviewRect.size());

    // 7. The worker's record takes the picture over.
    auto* record = new CThreadData;
    record->Pixels = StillFramePixels;
    record->Width = w;
    record->Height = h;
    record->TempFile = TempFiles[n].toStdString();
    record->DeviceMode = DeviceMode;
    record->ScanQuality = ScanQuality;
    StillFramePixels = nullptr;

    // 8. Counted and selected.
    ImageCount = n + 1;
    SelectedIndex = n;

    // 9. The film or photo window of the chosen type.
    if (CropActive) {
        const SIZE crop = CropSize(CropKind, w, h);
        BYTE* cropped = crop.cx > 0 && crop.cy > 0
                            ? new (std::nothrow) BYTE[static_cast<size_t>(crop.cx) * crop.cy * 3]
                            : nullptr;
        if (!cropped) {
            delete[] record->Pixels;
            delete record;
            MessageBox("Memory allocate failed!", MB_ICONERROR);
            RefreshImageStrip();
            return 0;
        }
        CropCenter(record->Pixels, w, h, cropped, crop.cx, crop.cy);
        delete[] record->Pixels;
        record->Pixels = cropped;
        record->Width = crop.cx;
        record->Height = crop.cy;
        StillFrameHeader.biWidth = crop.cx;
        StillFrameHeader.biHeight = crop.cy;
        Thumbnails[n] = MakeThumbnail(cropped, crop.cx, crop.cy, PreviewRect.size());
    }

    // 10. The store worker. Its failures come back to this thread as messages.
    if (Workers[n] && !Workers[n]->Done())
        LingeringWorkers.push_back(std::move(Workers[n]));
    QPointer<CVistrelDlg> self(this);
    Workers[n] = std::make_unique<CStoreWorker>(record, [self](const std::string& message) {
        QMetaObject::invokeMethod(
            self, [self, message] {
                if (self)
                    self->ReportWorkerFailure(QString::fromStdString(message));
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

void CVistrelDlg::ReportWorkerFailure(const QString& message)
{
    // After closing, the temporary pictures are being discarded; a worker that lost its file
    // with them has nothing left to tell.
    if (ClosedDown)
        return;
    MessageBox(message.toStdString(), MB_ICONERROR);
}

void CVistrelDlg::DrawInto(StaticSurface* surface, const QImage& thumbnail)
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
    DrawInto(ThumbnailWindows[slot], Thumbnails[slot]);
}

void CVistrelDlg::DrawPreview(int slot)
{
    if (!Preview)
        return;
    if (slot < 0 || slot >= MaxImages || TempFiles[slot].isEmpty() || Thumbnails[slot].isNull()) {
        Preview->ResetCanvas();
        Preview->update();
        return;
    }
    DrawInto(Preview, Thumbnails[slot]);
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
    HighlightSlot(SelectedIndex);
    for (int i = 0; i < MaxImages; ++i)
        DrawThumbnail(i);
    DrawPreview(SelectedIndex);
}

void CVistrelDlg::SelectSlotAt(const QPoint& point)
{
    for (int i = 0; i < MaxImages; ++i) {
        if (ThumbnailWindows[i] && ThumbnailWindows[i]->geometry().contains(point) && !TempFiles[i].isEmpty()) {
            SelectedIndex = i;
            HighlightSlot(i);
            DrawPreview(i);
            return;
        }
    }
}

void CVistrelDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        SelectSlotAt(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

namespace {

// The thumbnail turned by one step, as the stored code will turn the full picture.
QImage TurnThumbnail(const QImage& thumbnail, int step)
{
    if (step == RotateNoneFlipX)
        return thumbnail.mirrored(true, false);
    return thumbnail.transformed(QTransform().rotate(90));  // a quarter turn clockwise
}

}  // namespace

void CVistrelDlg::TurnSelected(int step)
{
    if (SelectedIndex < 0 || SelectedIndex >= MaxImages || TempFiles[SelectedIndex].isEmpty() ||
        Thumbnails[SelectedIndex].isNull())
        return;
    Thumbnails[SelectedIndex] = TurnThumbnail(Thumbnails[SelectedIndex], step);
    Orientations[SelectedIndex] = ComposeOrientation(step, Orientations[SelectedIndex]);
    DrawThumbnail(SelectedIndex);
    DrawPreview(SelectedIndex);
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
    if (SelectedIndex < 0 || SelectedIndex >= MaxImages || TempFiles[SelectedIndex].isEmpty()) {
        MessageBox("Please select image!", MB_ICONINFORMATION);
        return;
    }
    Thumbnails[SelectedIndex] = QImage();
    const std::string file = TempFiles[SelectedIndex].toStdString();
    if (FileExists(file))
        ::remove(file.c_str());
    TempFiles[SelectedIndex].clear();
    if (SelectedIndex == ImageCount - 1)
        --SelectedIndex;
    --ImageCount;
    CompactImageList();
    RefreshImageStrip();
    emit ImageListChanged();
}

void CVistrelDlg::CompactImageList()
{
    int to = 0;
    for (int from = 0; from < MaxImages; ++from) {
        if (TempFiles[from].isEmpty())
            continue;
        if (to != from) {
            TempFiles[to] = TempFiles[from];
            Orientations[to] = Orientations[from];
            TempFiles[from].clear();
        }
        ++to;
    }
    for (int i = to; i < MaxImages; ++i)
        Orientations[i] = RotateNoneFlipNone;
    to = 0;
    for (int from = 0; from < MaxImages; ++from) {
        if (Thumbnails[from].isNull())
            continue;
        if (to != from) {
            Thumbnails[to] = Thumbnails[from];
            Thumbnails[from] = QImage();
        }
        ++to;
    }
}

DWORD CVistrelDlg::WaitForWorkers()
{
    bool any = false;
    for (const auto& worker : Workers)
        any = any || worker;
    if (!any)
        return WAIT_OBJECT_0;

    StatusBar.SetText("Please wait for picture processing finished......");
    StatusBar.SetPos(0);
    // The window's own input waits; messages the workers send still reach the user meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    bool all = true;
    for (auto& worker : Workers) {
        if (!worker)
            continue;
        while (!worker->WaitUntil(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)))) {
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        all = all && worker->Done();
    }
    StatusBar.SetText("Picture processing finished!");
    StatusBar.SetPos(0);
    for (auto& worker : Workers) {
        if (worker && !worker->Done())
            LingeringWorkers.push_back(std::move(worker));
        worker.reset();
    }
    return all ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

int CVistrelDlg::CountTempFiles() const
{
    int count = 0;
    for (const QString& file : TempFiles)
        count += !file.isEmpty() && FileExists(file.toStdString());
    return count;
}

void CVistrelDlg::ClearImageList(const std::array<bool, MaxImages>& saved)
{
    for (int i = 0; i < MaxImages; ++i) {
        if (!saved[i] || TempFiles[i].isEmpty())
            continue;
        ::remove(TempFiles[i].toStdString().c_str());
        TempFiles[i].clear();
        Thumbnails[i] = QImage();
        --ImageCount;
    }
    CompactImageList();
    SelectedIndex = ImageCount > 0 ? 0 : -1;
    RefreshImageStrip();
    emit ImageListChanged();
}
