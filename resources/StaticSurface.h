// A static control that keeps what is drawn into it: the live view, the preview and the
// thumbnail slots. Code outside the control draws into Canvas() (client coordinates, the area
// inside the border) and calls update(); what is not drawn over stays, as on a window surface.
// User-interface thread.
#pragma once

#include <QFrame>
#include <QImage>

class StaticSurface : public QFrame {
    Q_OBJECT
public:
    explicit StaticSurface(QWidget* parent = nullptr);

    // The picture shown when the control is created (drawn centred and clipped), e.g. the live
    // view's idle picture. Resets the canvas to it.
    void SetIdlePicture(const QImage& picture);

    // The client rectangle, (0, 0, width, height) inside the border.
    QRect ClientRect() const;

    // The drawing surface, the client area's size. Transparent where nothing was drawn.
    QImage& Canvas();
    const QImage& Canvas() const { return Surface; }

    // Clears the canvas back to the idle picture (or transparent without one), and the notice.
    void ResetCanvas();

    // A notice over the whole control: `shade` painted over what the canvas shows (opaque to
    // hide it, translucent to dim it), then `text` in bold white, centred and wrapped. It stays,
    // at every size the control takes, until ResetCanvas. Updates the control.
    void ShowNotice(const QColor& shade, const QString& text);
    const QString& NoticeText() const { return Notice; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The canvas at the control's size, back to the idle picture; the notice stays.
    void RebuildSurface();

    QImage Idle;
    QImage Surface;
    QColor NoticeShade;
    QString Notice;
};
