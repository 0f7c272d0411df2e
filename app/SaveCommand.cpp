// Saving the captured pictures as numbered JPEGs, and choosing the save folder.
// User-interface thread.
#include <QCoreApplication>
#include <QFileDialog>
#include <algorithm>

#include "pictures/ImageSaving.h"
#include "pictures/TempDirectory.h"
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
        MessageBox("Please select a valid path!", MB_ICONINFORMATION);
        return false;
    }
    if (!FileExists(SavePath.toStdString())) {
        MessageBox(QString("\"%1\" is not exist, \r\n\r\n please select a valid path!").arg(SavePath).toStdString(),
                   MB_ICONINFORMATION);
        return false;
    }
    if (ImageCount == 0) {
        MessageBox("No image for saving!", MB_ICONINFORMATION);
        return false;
    }
    WaitForWorkers();
    MarkMissingFiles();

    SaveRunActive = true;
    UpdateControlState(6);
    RunSummaryShown = false;
    StatusBar.SetText("Start save image, please wait......");
    // From none to all of them: one picture is a bar too, not a busy one.
    StatusBar.SetRange(0, std::max(1, std::min(CountTempFiles(), 0xFFFF)));
    StatusBar.SetPos(0);
    StatusBar.ShowProgress(true);

    std::array<SaveSlot, SaveSlotCount> pictures;
    for (int i = 0; i < MaxImages; ++i) {
        pictures[i].TempFile = TempFiles[i].toStdString();
        pictures[i].Orientation = Orientations[i];
        pictures[i].State = StoreStates[i];
    }
    DialogSaveHost host(*this);
    const int listed = ImageCount;
    const SavedSlots saved = RunSave(SavePath.toStdString(), pictures, host);

    // Only what was saved leaves the list; a picture that could not be saved keeps its file.
    ClearImageList(saved);
    MarkMissingFiles();  // a file that went while the run read the others
    UpdateControlState(7);
    StatusBar.ShowProgress(false);
    StatusBar.SetPos(0);
    // How many went where stays in the bar until the user does something else.
    const int savedCount = static_cast<int>(std::count(saved.begin(), saved.end(), true));
    StatusBar.SetText(QString::fromStdString(SaveRunSummary(savedCount, listed, SavePath.toStdString(), CloseRequested)));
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
    StatusBar.SetText("Ready");
}

void CVistrelDlg::OnBrowse()
{
    EndRunSummary();
    const QString folder =
        QFileDialog::getExistingDirectory(this, "Please select a directory for saving images!", SavePath);
    if (!folder.isEmpty())
        SavePath = folder;
    DoDataExchange(false);
}
