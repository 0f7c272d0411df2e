// CPictureViewer: one picture of the list at full size in a window of its own, turned as it will
// be saved. The wheel or + and - zoom (0 fits the window, 1 shows every pixel), dragging pans;
// the arrow keys, Page Up/Down and the two buttons ask for the previous or next picture, which
// the owner hands back with ShowPicture. Opened by a double-click on a thumbnail; closing it
// deletes it. User-interface thread.
#pragma once

#include <QDialog>
#include <QImage>

class QGraphicsPixmapItem;
class QGraphicsView;
class QLabel;
class QPushButton;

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
    // Another picture in the same window, fitted to it; `first`/`last`: whether there is one
    // before or after it (the buttons follow).
    void ShowPicture(const QImage& picture, const QString& title, bool first, bool last);
    QPushButton* PreviousButton() const { return Previous; }
    QPushButton* NextButton() const { return Next; }

signals:
    // -1: the previous picture, +1: the next.
    void StepRequested(int step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString SizeText() const;

    QImage Shown;
    QGraphicsView* ViewArea = nullptr;
    QGraphicsPixmapItem* Item = nullptr;
    QLabel* Hint = nullptr;
    QPushButton* Previous = nullptr;
    QPushButton* Next = nullptr;
    bool Fitted = false;
};
