// A push button skinned with pictures: normal ("U"), pressed ("D") and focused ("F"), loaded by
// the button's text the way the product's bitmap buttons are ("snapshot" -> "SNAPSHOTU",
// "SNAPSHOTD", "SNAPSHOTF"). There is no picture for the disabled state: a disabled button keeps
// its normal picture. User-interface thread.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class BitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BitmapButton(QWidget* parent = nullptr);

    // Loads the three pictures named by the button's text and sizes the button to the normal
    // picture. False when the normal picture is missing (the button then draws its text).
    bool AutoLoad();

    // The picture the button shows in its current state.
    const QPixmap& CurrentPicture() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap Normal, Pressed, Focused;
};
