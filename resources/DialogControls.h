// Small control kinds of the dialog templates that Qt has no exact counterpart for.
// User-interface thread.
#pragma once

#include <QRadioButton>
#include <QWidget>

// A radio button that, like an automatic radio button of a dialog template, checks itself
// when clicked and unchecks the other radios of its template group (never itself). Checking
// or unchecking it from code touches no other button.
class AutoRadioButton : public QRadioButton {
    Q_OBJECT
public:
    AutoRadioButton(const QString& text, int group, QWidget* parent);
    int Group() const { return GroupNumber; }

protected:
    void nextCheckState() override;

private:
    int GroupNumber;
};

// A group box: an etched frame with its caption over the top line. Draws nothing else and
// takes no input, so the controls placed over it work as usual.
class GroupFrame : public QWidget {
    Q_OBJECT
public:
    GroupFrame(const QString& caption, QWidget* parent);
    void SetCaption(const QString& caption);
    QString Caption() const { return Text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString Text;
};
