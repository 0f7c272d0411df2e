// Saving the captured pictures as numbered files (JPEG, PNG or TIFF), and choosing the save folder.
// User-interface thread.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pictures/ImageSaving.h"
#include "pictures/TempDirectory.h"
#include "app/DeviceOpening.h"
#include "app/DeviceWatch.h"
#include "app/CommandLine.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"

namespace {

// The save run's window: status text, progress, message pumping, and the close that may come
// while it pumps.
class DialogSaveHost : public ISaveRunHost {
public:
    explicit DialogSaveHost(CVistrelDlg& dialog) : Dialog(dialog) {}
    void PumpMessages() override { Dialog.PumpMessages(); }
    void SetStatusText(const std::string& text) override { Dialog.StatusBar.SetText(QString::fromStdString(text)); }
    void SetProgressPos(int position) override { Dialog.StatusBar.SetPos(position); }
    // The bar counts the picture in hand, so it never lags the text.
    void PictureStarted(int number, int) override { Dialog.StatusBar.SetPos(number); }
    bool StopRequested() override { return Dialog.CloseRequested; }

private:
    CVistrelDlg& Dialog;
};

// The bar's text when nothing is under way.
bool ScannerGone(const CVistrelDlg& dialog)
{
    return dialog.DeviceWatch() && dialog.DeviceWatch()->Disconnected();
}

}  // namespace

void CVistrelDlg::PumpMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CVistrelDlg::OnSave()
{
    SaveAll();
}

bool CVistrelDlg::SaveAll()
{
    if (SaveRunActive)
        return false;
    DoDataExchange(true);
    if (SavePath.isEmpty()) {
        MessageBox("Choose the folder to save to: type it under \"Save to this location:\" or press the folder "
                   "button beside it.",
                   MB_ICONINFORMATION);
        return false;
    }
    if (Pictures.Count() == 0) {
        MessageBox("There are no pictures to save yet: take one with Snapshot first.", MB_ICONINFORMATION);
        return false;
    }
    if (Pictures.Count() == Pictures.CountWritten()) {
        MessageBox("Every picture in the list has been saved already, as it was taken.", MB_ICONINFORMATION);
        return false;
    }
    if (!QFileInfo(SavePath).isDir()) {
        // A folder that is not there yet is offered to be made.
        if (QFileInfo::exists(SavePath)) {
            MessageBox(QString("\"%1\" is a file, not a folder. Choose a folder to save to.").arg(SavePath).toStdString(),
                       MB_ICONINFORMATION);
            return false;
        }
        const int answer = MessageBox(
            QString("The folder \"%1\" does not exist.\n\nCreate it and save the pictures there?").arg(SavePath).toStdString(),
            MB_YESNO | MB_ICONQUESTION);
        if (answer != IDYES)
            return false;
        errno = 0;
        if (!QDir().mkpath(SavePath)) {
            const int error = errno;
            MessageBox(QString("The folder \"%1\" could not be created: %2.\n\nChoose another folder.")
                           .arg(SavePath, QString::fromLocal8Bit(std::strerror(error != 0 ? error : EACCES)))
                           .toStdString(),
                       MB_ICONERROR);
            return false;
        }
    }
    WaitForWorkers();
    MarkMissingFiles();

    SaveRunActive = true;
    UpdateControlState(6);
    RunSummaryShown = false;
    StatusBar.SetText("Saving pictures...");
    // From none to all of them: one picture is a bar too, not a busy one.
    StatusBar.SetRange(0, std::max(1, std::min(Pictures.CountStored(), 0xFFFF)));
    StatusBar.SetPos(0);
    StatusBar.ShowProgress(true);

    DialogSaveHost host(*this);
    // Pictures saved as they were taken are not saved again.
    const int listed = Pictures.Count() - Pictures.CountWritten();
    const SaveOptions options = CurrentSaveOptions();
    const SavedSlots saved = RunSave(SavePath.toStdString(), Pictures.SaveSlots(), host, options);

    // Only what was saved leaves the list; a picture that could not be saved keeps its file.
    ClearImageList(saved);
    MarkMissingFiles();  // a file that went while the run read the others
    UpdateControlState(7);
    StatusBar.ShowProgress(false);
    StatusBar.SetPos(0);
    // How many went where stays in the bar until the user does something else.
    const int savedCount = static_cast<int>(std::count(saved.begin(), saved.end(), true));
    // With the scanner gone the bar keeps saying so, the summary after it.
    const QString summary = QString::fromStdString(SaveRunSummary(savedCount, listed, SavePath.toStdString(), CloseRequested));
    StatusBar.SetText(ScannerGone(*this) ? "Scanner disconnected. " + summary : summary);
    RunSummaryShown = true;
    SaveRunActive = false;
    emit SaveFinished();
    // A close that came during the run is taken up now (the question comes again if pictures
    // remain); when the run was the answer to that question, the question itself goes on.
    if (CloseRequested && !AskingToClose)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return true;
}

void CVistrelDlg::EndRunSummary()
{
    if (!RunSummaryShown)
        return;
    RunSummaryShown = false;
    StatusBar.SetText(ScannerGone(*this) ? "Scanner disconnected" : "Ready");
}

void CVistrelDlg::OnBrowse()
{
    EndRunSummary();
    const QString folder =
        QFileDialog::getExistingDirectory(this, "Choose the folder to save the pictures to", SavePath);
    if (!folder.isEmpty())
        SavePath = folder;
    DoDataExchange(false);
}
