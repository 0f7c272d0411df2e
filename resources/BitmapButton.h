// A push button skinned with pictures: normal ("U"), pressed ("D"), focused ("F") and disabled
// ("X"), loaded by the button's text the way the product's bitmap buttons are ("snapshot" ->
// "SNAPSHOTU", "SNAPSHOTD", "SNAPSHOTF", "SNAPSHOTX"). A disabled button shows its own dimmed
// picture, so a button that is off never looks pressable. User-interface thread.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class BitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BitmapButton(QWidget* parent = nullptr);

    // Loads the four pictures named by the button's text and sizes the button to the normal
    // picture. False when the normal picture is missing (the button then draws its text).
    bool AutoLoad();

    // The picture the button shows in its current state.
    const QPixmap& CurrentPicture() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap Normal, Pressed, Focused, Disabled;
};
