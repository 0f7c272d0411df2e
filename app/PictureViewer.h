// CPictureViewer: one picture of the list at full size in a window of its own, turned as it will
// be saved. The wheel or + and - zoom (0 fits the window, 1 shows every pixel), dragging pans.
// Opened by a double-click on a thumbnail; closing it deletes it. User-interface thread.
#pragma once

#include <QDialog>
#include <QImage>

class QGraphicsView;

class CPictureViewer : public QDialog {
    Q_OBJECT
public:
    CPictureViewer(const QImage& picture, const QString& title, QWidget* parent = nullptr);

    // The picture as it is shown (already turned).
    const QImage& Picture() const { return Shown; }
    QGraphicsView* View() const { return ViewArea; }
    // Pixels on the screen per pixel of the picture.
    double Zoom() const;
    void ZoomBy(double factor);
    void FitToWindow();
    void ShowActualSize();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QImage Shown;
    QGraphicsView* ViewArea = nullptr;
    bool Fitted = false;
};
