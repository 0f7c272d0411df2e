// The roll being scanned, how its files are named, and saving each picture as soon as it is
// stored: the window's side of it. Naming and writing are the picture layer's (FileNaming.h,
// ImageSaving.h). User-interface thread.
#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include "app/CommandLine.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "resources/DialogBuilder.h"

// Each control is looked up and connected by itself, so a dialog without one of them still gets
// the others. The two text boxes report when editing ends (Enter or loss of focus), so half-typed
// text is not taken; the spin box and the check boxes report each change.
void CVistrelDlg::SetUpRollControls()
{
    for (int id : {IDC_ROLL_NAME, IDC_NAME_PATTERN})
        if (QWidget* box = GetDlgItem(this, id))
            box->setProperty("keepsWidth", true);  // the save location alone widens with the window
    if (auto* roll = GetDlgItemAs<QLineEdit>(this, IDC_ROLL_NAME)) {
        roll->setToolTip("The roll being scanned: a new name starts its frames at 1 (Enter to take it)");
        connect(roll, &QLineEdit::editingFinished, this, &CVistrelDlg::OnRollNameEdited);
    }
    if (auto* frame = GetDlgItemAs<QSpinBox>(this, IDC_NEXT_FRAME)) {
        frame->setRange(1, RollCounter::MaxFrame);
        frame->setToolTip("The frame number the next picture gets");
        // This signal also comes when the program sets the value. ShowRoll blocks it for that
        // reason, so showing a frame number does not write the settings again.
        connect(frame, &QSpinBox::valueChanged, this, [this](int value) {
            Roll.NextFrame = value;
            RememberChoices();
        });
    }
    if (auto* pattern = GetDlgItemAs<QLineEdit>(this, IDC_NAME_PATTERN)) {
        pattern->setToolTip("How files are named: text and {roll}, {frame}, {date}, {film}, {number}; "
                            "IMG_{number} gives IMG_0001, IMG_0002, ... A name taken already is never overwritten");
        connect(pattern, &QLineEdit::editingFinished, this, &CVistrelDlg::OnNamePatternEdited);
    }
    if (auto* folders = GetDlgItemAs<QAbstractButton>(this, IDC_ROLL_FOLDERS)) {
        folders->setToolTip("Each roll's files in a folder of the roll's name, inside the save location");
        connect(folders, &QAbstractButton::toggled, this, [this](bool checked) {
            FolderPerRoll = checked;
            RememberChoices();
        });
    }
    if (auto* atOnce = GetDlgItemAs<QAbstractButton>(this, IDC_SAVE_AT_ONCE)) {
        atOnce->setToolTip("Save each picture to the save location as soon as it is taken; "
                           "the strip then never fills, and Mirror, Rotate and Delete change the saved file");
        connect(atOnce, &QAbstractButton::toggled, this, &CVistrelDlg::OnSaveAtOnceClicked);
    }
}

// Copies the roll fields to their controls, never the other way. Call it after changing Roll,
// NamePattern, FolderPerRoll or SaveAtOnce in code.
void CVistrelDlg::ShowRoll()
{
    auto* roll = GetDlgItemAs<QLineEdit>(this, IDC_ROLL_NAME);
    // A box that has the focus may hold text the user is still typing, so it is left as it is.
    if (roll && !roll->hasFocus())
        roll->setText(QString::fromStdString(Roll.Name));
    if (auto* frame = GetDlgItemAs<QSpinBox>(this, IDC_NEXT_FRAME)) {
        const QSignalBlocker quiet(frame);
        frame->setValue(Roll.NextFrame);
    }
    auto* pattern = GetDlgItemAs<QLineEdit>(this, IDC_NAME_PATTERN);
    if (pattern && !pattern->hasFocus())
        pattern->setText(QString::fromStdString(NamePattern));
    for (const auto& [id, checked] :
         {std::pair{IDC_ROLL_FOLDERS, FolderPerRoll}, std::pair{IDC_SAVE_AT_ONCE, SaveAtOnce}})
        if (auto* box = GetDlgItemAs<QAbstractButton>(this, id)) {
            // Without the blocker, a changed check would run the toggled handlers, and the one for
            // saving at once also rereads the dialog and replaces the status text.
            const QSignalBlocker quiet(box);
            box->setChecked(checked);
        }
}

// Takes a new roll name from the box. The end of editing is also reported when the focus merely
// leaves the box, so an unchanged name must return before Roll.Start. Spaces at the ends do not
// count: "Roll 1 " is still "Roll 1".
void CVistrelDlg::OnRollNameEdited()
{
    auto* roll = GetDlgItemAs<QLineEdit>(this, IDC_ROLL_NAME);
    if (!roll)
        return;
    const std::string name = roll->text().trimmed().toStdString();
    if (name == Roll.Name)
        return;
    Roll.Start(name);
    // Brings the spin box to the frame number that Roll.Start left. After Enter the name box still
    // has the focus and keeps its text.
    ShowRoll();
    RememberChoices();
    StatusBar.SetText(QString("Roll \"%1\": the next picture is frame %2")
                          .arg(QString::fromStdString(Roll.Name))
                          .arg(Roll.NextFrame));
}

// Takes a new name pattern only if NamePatternProblem returns an empty text. A refused pattern
// changes neither NamePattern nor the settings, only the box's colour and the status text.
void CVistrelDlg::OnNamePatternEdited()
{
    auto* box = GetDlgItemAs<QLineEdit>(this, IDC_NAME_PATTERN);
    if (!box)
        return;
    const std::string pattern = box->text().trimmed().toStdString();
    const std::string problem = NamePatternProblem(pattern);
    if (!problem.empty()) {
        // The pattern in use stays; the box says what is wrong until it is mended.
        box->setStyleSheet("QLineEdit { background: #ffd0d0; }");
        StatusBar.SetText(QString("File names stay \"%1\": %2")
                              .arg(QString::fromStdString(NamePattern), QString::fromStdString(problem)));
        return;
    }
    // Cleared before the comparison, so that typing the pattern in use again after a refused one
    // also removes the red.
    box->setStyleSheet(QString());
    if (pattern == NamePattern)
        return;
    NamePattern = pattern;
    RememberChoices();
    // Sample values for the message only: the film word is fixed, not the type now chosen, and the
    // number passed is 1. With "IMG_{number}" the user sees IMG_0001 and the extension of the
    // current format.
    NameFields example;
    example.Roll = Roll.Name;
    example.Frame = Roll.NextFrame;
    example.Film = "negative";
    StatusBar.SetText(QString("Files will be named like %1.%2")
                          .arg(QString::fromStdString(ExpandNamePattern(NamePattern, example, 1)),
                               OutputExtension(SaveFormat.Format)));
}

void CVistrelDlg::OnSaveAtOnceClicked(bool checked)
{
    SaveAtOnce = checked;
    RememberChoices();
    ShowPictureCount();
    if (checked) {
        // Brings SavePath up to date from the dialog, so the message names the folder as it stands
        // there now.
        DoDataExchange(true);
        StatusBar.SetText(QString("Each picture is saved to \"%1\" as soon as it is taken").arg(SavePath));
    }
}

// Builds the options on a copy, so SaveFormat keeps just what the format controls set. SaveAll and
// WriteWaitingPictures both take their options here and so name files alike.
SaveOptions CVistrelDlg::CurrentSaveOptions() const
{
    SaveOptions options = SaveFormat;
    options.Software = ProgramNameAndVersion();
    options.NamePattern = NamePattern;
    options.FolderPerRoll = FolderPerRoll;
    return options;
}

// Makes one pass over the list and writes the pictures that are marked for saving at once, fully
// stored and not yet written. The picture's own mark decides, not the check box as it is now, so
// switching the box off does not hold back a picture marked before.
void CVistrelDlg::WriteWaitingPictures()
{
    if (ClosedDown)
        return;
    DoDataExchange(true);
    const SaveOptions options = CurrentSaveOptions();
    for (int i = 0; i < Pictures.Count(); ++i) {
        const PictureSlot& slot = Pictures.Slot(i);
        if (!slot.Facts.SaveAtOnce || slot.State != StoreState::Stored || slot.Written.Written())
            continue;
        WrittenFile file;
        std::string failure;
        if (WritePictureFile(SavePath.toStdString(), Pictures.SaveSlotOf(i), options, file, failure)) {
            // Recording the file is what makes the next pass skip this picture.
            Pictures.SetWritten(i, file);
            DrawThumbnail(i);
            if (i == Pictures.Selected())
                DrawPreview(i);
            // While the SnapshotWatch timer runs, the status text is left to whatever set it.
            if (!SnapshotWatch.isActive())
                StatusBar.SetText(QString("Saved %1").arg(QString::fromStdString(file.Path)));
            continue;
        }
        // Never tried again by itself: it stays in the list for Save, and the user knows why.
        Pictures.SetSaveAtOnce(i, false);
        // The mark is cleared before the box opens, so a pass that starts while the box is up does
        // not try this picture again.
        MessageBox("Could not save a picture as it was taken: " + failure +
                       ".\n\nThe picture stays in the list. Choose another folder, or make room on the disk, "
                       "and press Save.",
                   MB_ICONERROR);
    }
    ShowPictureCount();
}

// Answers whether the list can take another picture. A full list gives up its first picture that
// already has a file; if none has one it returns false and the list stays as it was, so no unsaved
// picture is dropped.
bool CVistrelDlg::MakeRoom()
{
    if (!Pictures.Full())
        return true;
    for (int i = 0; i < Pictures.Count(); ++i) {
        if (!Pictures.Written(i).Written())
            continue;
        // One free place is enough. Returning right after this also means the loop never goes on
        // with an index that the removal may have shifted.
        FollowMoves(Pictures.Retire(i));
        RefreshImageStrip();
        emit ImageListChanged();
        return true;
    }
    return false;
}
