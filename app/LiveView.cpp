// The live view: each preview frame, cropped to the chosen type's window, drawn into control 1000.
#include <QPainter>
#include <new>

#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "resources/StaticSurface.h"

LRESULT CVistrelDlg::OnLiveFrameReady(BITMAPINFOHEADER& header, BYTE*& pixels)
{
    // Only whole bottom-up frames are drawn.
    if (!pixels || header.biWidth <= 0 || header.biHeight <= 0)
        return 0;
    if (CropActive) {
        const LONG w = header.biWidth, h = header.biHeight;
        SIZE crop{};
        if (!CropWindow(CropKind, w, h, &crop))
            return 0;
        // In place: the frame's buffer is reused for the next frame.
        CropCenter(pixels, w, h, pixels, crop.cx, crop.cy);
        header.biWidth = crop.cx;
        header.biHeight = crop.cy;
    }
    if (!LiveView)
        return 0;

    const int w = header.biWidth, h = header.biHeight;
    // Rows are stored bottom-up: the buffer's first row is the picture's last.
    const QImage frame =
        QImage(pixels, w, h, w * 3, QImage::Format_BGR888).mirrored(false, true);
    const int W = LiveViewRect.width(), H = LiveViewRect.height();
    QPainter painter(&LiveView->Canvas());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (w >= h) {
        painter.drawImage(QRect(0, 0, W, H), frame);
    } else {
        // Higher than wide: full height, centred; the strips beside it keep what they show.
        const int narrowed = static_cast<int>(H * static_cast<double>(w) / h);
        painter.drawImage(QRect((W - narrowed) / 2, 0, narrowed, H), frame);
    }
    painter.end();
    LiveView->update();
    emit LiveFramePainted(w, h);
    return 0;
}
