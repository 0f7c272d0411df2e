// CVistrelDlg: the main window. Built from dialog template 102; owns the status bar, the two tool
// windows, the live view and the scan-mode state, and (through its device seam) the camera.
//
// Threads: everything here runs on the user-interface thread — start-up, button handlers, the
// two timers, painting, closing. The streaming threads reach the window only through the
// message service (MainDialogWindow), whose handlers run on this thread too.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/StatusBarCtrlwithProgressBar.h"
#include "app/WindowLayout.h"
#include "pictures/FileNaming.h"
#include "pictures/ImageSaving.h"
#include "pictures/PictureList.h"
#include "platform/CaptureSource.h"
#include "platform/MediaTypes.h"
#include "platform/MessageService.h"
#include "platform/WinTypes.h"
#include "tuning/ColorBrightnessAjustment.h"
#include "tuning/Setting.h"
#include "tuning/TuningHost.h"

class BitmapButton;
class StaticSurface;
class QMenu;
class QPushButton;
class RawUtil;
class CScanSession;
class CDeviceWatch;
class QSocketNotifier;

// Control ids of template 102 used by the window itself.
constexpr int IDC_LIVE_VIEW = 1000;
constexpr int IDC_PREVIEW = 1001;
constexpr int IDC_SAVE_LOCATION = 1005;
constexpr int IDC_STRIP = 1054;
constexpr int IDC_FIRST_SLOT = 1006;
constexpr int IDC_SNAPSHOT = 1018;
constexpr int IDC_DELETE = 1020;
constexpr int IDC_MIRROR = 1019;
constexpr int IDC_ROTATE = 1023;
constexpr int IDC_SAVE = 1004;
constexpr int IDC_EXIT = 1025;
constexpr int IDC_BROWSE = 1024;
constexpr int IDC_RAW_PAGE = 1051;
constexpr int IDC_COLOR_BRIGHTNESS = 1144;
constexpr int IDC_FILE_FORMAT = 1160;
constexpr int IDC_JPEG_QUALITY = 1161;
constexpr int IDC_ROLL_NAME = 1170;
constexpr int IDC_NEXT_FRAME = 1171;
constexpr int IDC_NAME_PATTERN = 1172;
constexpr int IDC_ROLL_FOLDERS = 1173;
constexpr int IDC_SAVE_AT_ONCE = 1174;
constexpr UINT IDC_STATUS_BAR = 6000;
// Command of the About item in the window menu.
constexpr int IDM_ABOUTBOX = 16;

// Timer ids.
constexpr int TIMER_SETTINGS_RELOAD = 1;  // one-shot, 100 ms after a type selection
constexpr int TIMER_HOLDER_POLL = 2;      // every 100 ms while the type buttons are live

// The mode the start-up defaults are written for, before the device's own mode is known.
constexpr int StartupDefaultsDeviceMode = 0;

class CVistrelDlg : public QDialog, public ITuningHost {
    Q_OBJECT
public:
    explicit CVistrelDlg(QWidget* parent = nullptr);
    ~CVistrelDlg() override;

    // The start-up sequence; run once, before the dialog is shown. TRUE as the framework expects.
    BOOL OnInitDialog();
    // Moves SavePath between the member and edit box 1005 (save: control to member).
    void DoDataExchange(bool saveAndValidate);
    // A folder as typed, with a leading "~" ("~", "~/...") standing for the home folder.
    static QString ExpandHomeFolder(const QString& folder);

    // ---- Device seam ----
    // Discovery and opening of the camera, run by start-up step 7. It opens the device through
    // the scan session (Scan()), and calls UpdateControlState and SyncColorDialogFromDevice as the
    // outcome requires. Without an opener start-up behaves as when no camera is found.
    using DeviceOpener = std::function<void(CVistrelDlg&)>;
    void SetDeviceOpener(DeviceOpener opener) { Opener = std::move(opener); }
    // The scan session of the program: it holds the camera, the device mode and the type and
    // quality chosen; the window opens it at start-up and closes it when it is destroyed.
    // Replaces any opener. Until one is set the window has a session without cameras.
    void SetDeviceSession(std::shared_ptr<CScanSession> session);
    CScanSession* DeviceSession() const { return Session.get(); }
    CScanSession& Scan() const { return *Session; }
    // The camera's source filter, target of all register access; null without a camera.
    IBaseFilter* CaptureSource() const override;
    // Watches the opened camera come and go (made when a camera was opened and can be watched).
    CDeviceWatch* DeviceWatch() const;
    // True while no camera was found and the window waits for one to be plugged in: the window
    // says so, and the first camera that appears is opened as at start-up.
    bool WaitingForCamera() const;
    QPointer<CDeviceWatch> Watch;
    QPointer<QSocketNotifier> CameraWait;

    // ---- Scan mode (the state is the session's: Scan().ScanMode()) ----
    // The quality buttons' tooltips: what each gives for the current type (ScanMode.h).
    void UpdateQualityTooltips();
    void UpdateControlState(int state);
    // One-byte register access on the capture source (FALSE without one). WriteAsic sends
    // 0x0A00 to 0x08D4 on the alternative register map.
    BOOL ReadAsic(WORD address, BYTE* value) override;
    BOOL WriteAsic(WORD address, BYTE value) override;
    // What the tool windows see of the device.
    int TuningDeviceMode() const override;
    bool TuningAltRegisterMap() const override;
    // Handlers of the type buttons (1003, 1002, 1027, 1021, 1022) and the quality buttons.
    void OnTypeButton(int buttonId);
    void OnQualityButton(int buttonId);
    // One tick of the holder poll (timer 2).
    void PollHolder();
    // Lets the colour/brightness window read the device (start-up, after the device mode).
    void SyncColorDialogFromDevice();

    // ---- Live view ----
    // WM_LIVE_FRAME_READY with the frame the live callback published: crops it to the type's
    // window (the buffer and header are replaced by the cropped ones) and draws it. Returns 0.
    LRESULT OnLiveFrameReady(BITMAPINFOHEADER& header, BYTE*& pixels);

    // ---- Captured image list (ImageList.cpp) ----
    // Up to twelve pictures, kept by the picture list (its slots, files, turns, stores and run
    // folder); the window adds their thumbnails and draws them.
    static constexpr int MaxImages = CPictureList::MaxPictures;
    CPictureList Pictures;
    void OnSnapshot();  // 1018
    // Space or Ctrl+T, wherever the focus is (a text box keeps Space for typing): a snapshot, or,
    // while a still is under way, one more to take right after it (up to MaxQueuedSnapshots,
    // counted on the status bar); a press beyond that is refused with a beep and a word on the
    // bar. Never lost without a sign.
    void OnSnapshotKey();
    static constexpr int MaxQueuedSnapshots = 3;
    int QueuedSnapshots = 0;
    // Gives the keys back to the window (the live view takes the focus), so the next Space snaps.
    void TakeBackFocus();
    // WM_STILL_IMAGE_READY: takes the picture published by the still intake into the list.
    // 0 when taken in, E_FAIL when refused.
    LRESULT OnStillImageReady();
    void OnDelete();  // 1020: the picture and its file are kept for OnUndoDelete
    // Ctrl+Z: the picture deleted last back in its place in the list, with its file and turn
    // (as long as the run lasts; not while the list is full).
    void OnUndoDelete();
    std::vector<QImage> DeletedThumbnails;  // of the pictures that can be put back, last last
    void OnMirror();  // 1019
    void OnRotate();  // 1023
    // Selects the slot under a point of the window (client coordinates) that holds a picture.
    void SelectSlotAt(const QPoint& point);
    // Selects a picture of the list by its slot (the arrow keys move it one slot on).
    void SelectSlot(int slot);
    // The selected picture at full size in a viewer window, turned as it will be saved; null
    // when there is none (or its file cannot be read: the user is told).
    class CPictureViewer* OpenViewer(int slot);
    // The slot's picture at full size, turned (false, the user told, when its file cannot be read).
    bool ViewerPicture(int slot, QImage& full);
    // "Final images to save (N of 12)" in the strip's caption.
    void ShowPictureCount();
    void DrawThumbnail(int slot);
    void DrawPreview(int slot);
    void HighlightSlot(int slot);
    void RefreshImageStrip();
    // Waits (at most the list's WorkerWaitMs, the window's own user input held back) until every
    // store worker has written its file; 0 when all finished, WAIT_TIMEOUT otherwise.
    DWORD WaitForWorkers();
    // Removes the saved pictures (and their files); the others stay in the list.
    void ClearImageList(const std::array<bool, MaxImages>& saved);
    // Takes the ends of the store workers into the list and draws the pictures that failed.
    void UpdateStoreStates();

    // The thumbnail of each slot's picture; they follow the list's slots.
    std::array<QImage, MaxImages> Thumbnails;
    int HighlightedSlot = -1;  // the slot framed in green

    // ---- Unsaved pictures (UnsavedPictures.cpp) ----
    // With pictures in the list, asks whether to save them, discard them or go back; true when
    // the window may end (the list is empty then). Asked again while a save leaves some.
    bool SettleUnsavedPictures();
    // Empties the list and deletes the pictures' files.
    void DiscardAllPictures();
    // At start-up: pictures that runs which have ended left in their folders are offered back
    // into the list, or discarded; nothing is deleted without the user's word. Taken back, they
    // are read on a thread of their own (the status bar counts them) and each enters the list
    // as soon as it has been read.
    void OfferEarlierPictures();
    bool Restoring() const;
    // Until the pictures being brought back are all in (handling events meanwhile).
    void WaitForRestore();
    // Stops bringing pictures back (the window is going): those not yet in stay on disk, to be
    // offered at the next start.
    void StopRestore();

    // ---- File format (SaveFormatControl.cpp) ----
    // The format and JPEG quality of the next save run, as combo box 1160 and spin box 1161
    // show them; the quality box is live for JPEG only.
    SaveOptions SaveFormat;
    void SetSaveFormat(const SaveOptions& options);  // members and controls
    void OnFormatControlsChanged();                   // controls to members

    // ---- Rolls, names and saving at once (RollControl.cpp) ----
    // The roll being scanned (box 1170) and its next frame (1171): a new name starts its count
    // at frame 1. Each picture takes its frame number when it comes in.
    RollCounter Roll;
    // How files are named (box 1172, FileNaming.h) and whether each roll gets a folder (1173).
    std::string NamePattern = DefaultNamePattern;
    bool FolderPerRoll = false;
    // Each picture is written to the save folder as soon as it is stored (1174): the list then
    // never fills (a written picture makes room for the next), and a turn or a delete of a
    // written picture rewrites or removes its file.
    bool SaveAtOnce = false;
    // The options a save (the run, or a picture written at once) uses now.
    SaveOptions CurrentSaveOptions() const;
    // Writes the stored pictures that wait to be written at once; one that cannot be written
    // stays in the list unwritten, and the user is told why.
    void WriteWaitingPictures();
    // A written picture leaves the list to make room; false when none has been written.
    bool MakeRoom();
    // The roll controls from the members (the box being typed in is left alone).
    void ShowRoll();

    // ---- Saving (SaveCommand.cpp) ----
    void OnSave();    // 1004
    // The save command; false when it was refused before a run (the user was told why).
    bool SaveAll();
    void OnBrowse();  // 1024
    void PumpMessages();
    // The bar's text after a run ("Saved N pictures to ...") gives way to "Ready" at the next
    // command.
    void EndRunSummary();
    // A snapshot whose still never comes (the device stalled, its watchdog gave up) ends after
    // SnapshotWatch's 15 s: the user is told and the buttons come back. A still that comes later
    // still enters the list.
    QTimer SnapshotWatch;  // single-shot, running while a snapshot waits for its still
    void OnSnapshotTimeout();
    bool RunSummaryShown = false;
    bool SaveRunActive = false;
    bool CloseRequested = false;  // a close that arrived during a save run
    bool AskingToClose = false;   // the unsaved-pictures question is being answered
    bool ClosedDown = false;      // the close steps have run

    // ---- Commands ----
    void OnColorBrightness();  // 1144
    // Moves a tool window beside this one (right, else left) for its first showing; without room
    // there, where it covers none of this window's controls (ToolPlacement.h).
    void PlaceBeside(QWidget* tool) const;
    // Where PlaceBeside puts a tool (its frame) on a screen of that available area.
    QRect ToolPlace(const QWidget* tool, const QRect& screen) const;
    void OnRawPage();          // command 1051
    void OnAbout();            // window-menu command 16
    void OnExit();             // 1025: posts a close
    // The simulated scanner's holder: put in when out, taken out when in (with --simulate).
    void ToggleSimulatedHolder();

    // ---- Members (the window's state; tests read them) ----
    CSetting* SettingDialog() const { return SettingDlg; }
    CColorBrightnessAjustment* ColorDialog() const { return ColorDlg; }
    int ColorDialogPlaced = 1;
    std::array<BitmapButton*, 8> BitmapButtons{};
    StaticSurface* LiveView = nullptr;
    StaticSurface* Preview = nullptr;
    QWidget* Strip = nullptr;
    std::array<StaticSurface*, 12> ThumbnailWindows{};
    CStatusBarCtrlwithProgressBar StatusBar;
    QRect LiveViewRect, PreviewRect;
    QImage StripBackground;
    RawUtil* RawSettings = nullptr;
    QString SavePath, AppTitle;
    QIcon ProgramIconHandle;
    QTimer Timer1, Timer2;
    QMenu* WindowMenu = nullptr;
    QPushButton* MenuButton = nullptr;  // opens WindowMenu
    // Where the controls go when the window is resized (WindowResizing.cpp).
    CWindowLayout Layout;
    HWND Window = nullptr;  // this window's handle in the message service

signals:
    // Emitted after each tick of timer 1 has reloaded the settings (tests wait on it).
    void SettingsReloaded();
    // Emitted after each tick of the holder poll.
    void HolderPolled();
    // Emitted after a live frame has been drawn, with its (cropped) size.
    void LiveFramePainted(int width, int height);
    // Emitted when the close steps have run.
    void Closing();
    // Emitted when the image list changed (a picture taken in, turned, deleted or saved).
    void ImageListChanged();
    // Emitted when a save run has ended.
    void SaveFinished();
    // Emitted when every picture of an ended run that was taken back has been read.
    void RestoreFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Every way the dialog ends (the close box, Exit, Ctrl+Q) keeps the window's size for next time.
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    LRESULT TakeStill();
    // After a still: the next queued snapshot starts, or the queue is dropped (with a word on the
    // bar) when the still failed.
    void FollowQueue(bool stillTaken);
    void ShowSnapshotProgress();
    void CreateWindowMenu();
    void SetUpFormatControls();
    void SetUpRollControls();
    void OnRollNameEdited();
    void OnNamePatternEdited();
    void OnSaveAtOnceClicked(bool checked);
    // The choices kept in the per-user settings file, section "Scan" (RememberedChoices.cpp):
    // read at start (a missing, damaged or unknown value gives the default), written at every change.
    void RecallChoices();
    void RememberChoices();
    bool Recalling = false;
    // From the template's size up, maximisable; the last run's size comes back.
    void EnableResizing();
    void AddSimulatorItems();
    void LoadBitmapButtons();
public:
    // The twelve slots on the strip, scaled with it when it has grown.
    void PlaceThumbnailSlots();
private:
    void PaintStripBackground(QPainter& painter);
    void OnTimer(int id);
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void SetCheckQuietly(int id, bool checked);
    void SetControlsEnabled(const int* ids, int count, bool enable);
    void PaintSlotFrame(QPainter& painter);
    // The run folder exists, or is made now.
    bool HaveTempDir();
    // Mirror or rotate: the selected thumbnail at once, the stored code for the full picture.
    void TurnSelected(int step);
    // A picture that cannot be saved is drawn marked; one written to the save folder carries a
    // green corner.
    void DrawInto(StaticSurface* surface, const QImage& thumbnail, bool marked, bool onDisk = false);
    void OnStoreEnded(const QString& failure);
    // Stored pictures whose file has gone (or is no longer a plain file) are marked failed.
    void MarkMissingFiles();
    // Draws the slots that turned failed.
    void DrawFailed(const CPictureList::SlotSet& failed);
    // The thumbnails follow the list's slots after it closed a gap.
    void FollowMoves(const CPictureList::SlotMoves& moves);
    // The folder is gone or replaced: this window makes a new one. When the usual temporary
    // directory cannot be used, the user is told why and where the pictures are kept instead
    // (once per window); TempDirProblem keeps why, for the failure's message.
    bool ReopenRunFolder();
    void ShowTempDirFailure();
    QString TempDirProblem;
    bool TempDirFallbackShown = false;

    void OnRestoredPicture(int generation, int index, DecodeStatus read, const QImage& thumbnail);
    void EndRestore(bool complete);
    std::vector<CPictureList::EndedPicture> RestorePlan;  // empty when no restore is under way
    CPictureList::Recovery RestoreRecovery;
    int RestoreDone = 0;
    int RestoreGeneration = 0;  // pictures of a stopped restore that arrive late are ignored
    std::atomic<bool> RestoreCancel{false};
    std::thread RestoreReader;

    DeviceOpener Opener;
    std::shared_ptr<CScanSession> Session;
    QPointer<CSetting> SettingDlg;
    QPointer<CColorBrightnessAjustment> ColorDlg;
    bool Initialised = false;
};
