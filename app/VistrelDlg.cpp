// The main window's life: construction from template 102, start-up, timers, painting, the
// window menu, closing and destruction. The scan-mode handlers are in ScanModeControl.cpp, the
// live view in LiveView.cpp.
#include "app/VistrelDlg.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <utility>
#include <algorithm>
#include <cmath>

#include "app/AboutDlg.h"
#include "app/DeviceOpening.h"
#include "app/QtMessageBox.h"
#include "app/Profile.h"
#include "app/ScanMode.h"
#include "app/ToolPlacement.h"
#include "app/WindowCommands.h"
#include "capture/ScanSession.h"
#include "pictures/TempDirectory.h"
#include "processing/RawUtil.h"
#include "capture/SampleGrabberCallback.h"
#include "processing/StillFrame.h"
#include "resources/BitmapButton.h"
#include "resources/DialogBuilder.h"
#include "resources/ResourceImages.h"
#include "resources/StaticSurface.h"
#include "resources/StringTable.h"

namespace {

QString LoadQString(UINT id)
{
    return QString::fromStdString(LoadStringResource(id));
}

// The bitmap buttons, in the order the window keeps them.
constexpr int BitmapButtonIds[8] = {IDC_SNAPSHOT, IDC_DELETE, IDC_MIRROR, IDC_ROTATE,
                                    IDC_EXIT,     IDC_SAVE,   IDC_BROWSE, IDC_RAW_PAGE};

}  // namespace

CVistrelDlg::CVistrelDlg(QWidget* parent) : QDialog(parent), Session(std::make_shared<CScanSession>())
{
    BuildDialog(this, IDD_VISTREL_DIALOG);
    LiveView = GetDlgItemAs<StaticSurface>(this, IDC_LIVE_VIEW);
    Preview = GetDlgItemAs<StaticSurface>(this, IDC_PREVIEW);
    Strip = GetDlgItem(this, IDC_STRIP);

    Timer1.setInterval(100);
    Timer2.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, [this] { OnTimer(TIMER_SETTINGS_RELOAD); });
    connect(&Timer2, &QTimer::timeout, this, [this] { OnTimer(TIMER_HOLDER_POLL); });
    SnapshotWatch.setSingleShot(true);
    SnapshotWatch.setInterval(15000);
    connect(&SnapshotWatch, &QTimer::timeout, this, &CVistrelDlg::OnSnapshotTimeout);

    for (int id : TypeButtonIds)
        if (auto* button = GetDlgItemAs<QAbstractButton>(this, id))
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnTypeButton(id); });
    for (int id : {IDC_DPI_1800, IDC_DPI_3600})
        if (auto* button = GetDlgItemAs<QAbstractButton>(this, id))
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnQualityButton(id); });
    if (auto* button = GetDlgItemAs<QAbstractButton>(this, IDC_COLOR_BRIGHTNESS))
        connect(button, &QAbstractButton::clicked, this, &CVistrelDlg::OnColorBrightness);
    if (auto* button = GetDlgItemAs<QAbstractButton>(this, IDC_EXIT))
        connect(button, &QAbstractButton::clicked, this, &CVistrelDlg::OnExit);
    // The image list and saving.
    const std::pair<int, void (CVistrelDlg::*)()> listCommands[] = {
        {IDC_SNAPSHOT, &CVistrelDlg::OnSnapshot}, {IDC_DELETE, &CVistrelDlg::OnDelete},
        {IDC_MIRROR, &CVistrelDlg::OnMirror},     {IDC_ROTATE, &CVistrelDlg::OnRotate},
        {IDC_SAVE, &CVistrelDlg::OnSave},         {IDC_BROWSE, &CVistrelDlg::OnBrowse},
    };
    for (const auto& [id, handler] : listCommands)
        if (auto* button = GetDlgItemAs<QAbstractButton>(this, id))
            connect(button, &QAbstractButton::clicked, this, handler);

    ProgramIconHandle = ProgramIcon();
}

CVistrelDlg::~CVistrelDlg()
{
    StopRestore();
    Timer1.stop();
    Timer2.stop();
    // The camera stops before anything it feeds is freed; no hand-over can be pending after.
    if (IMessageService* service = GetMessageService(); service && Window)
        service->ReleaseSenders(Window);
    // The still intake may be waiting in a message box on its streaming thread.
    if (CQtMessageBoxService* boxes = CQtMessageBoxService::Installed())
        boxes->Release();
    Session->Close();
    ResetLiveFrame();
    ResetStillFrame();
    if (IMessageService* service = GetMessageService(); service && Window)
        service->UnregisterTarget(Window);
    if (MainDialogWindow.load() == Window)
        MainDialogWindow = nullptr;
    Window = nullptr;

    // The stores end before their folder is judged; a deleted picture's file goes with its worker.
    Pictures.JoinWorkers();
    // Pictures still in the list stay on disk for the next start to offer back; an empty
    // folder goes.
    if (!ClosedDown && Pictures.Count() == 0)
        Pictures.RemoveFolder();
}

void CVistrelDlg::SetDeviceSession(std::shared_ptr<CScanSession> session)
{
    Session = session ? std::move(session) : std::make_shared<CScanSession>();
    Opener = MakeDeviceOpener();
}

QString CVistrelDlg::ExpandHomeFolder(const QString& folder)
{
    // As a shell reads it: "~" alone or before a slash is the home folder; a "~" anywhere else,
    // or before a name ("~roll"), is an ordinary character of the name.
    if (folder == "~")
        return QDir::homePath();
    if (folder.startsWith("~/"))
        return QDir::homePath() + folder.mid(1);
    return folder;
}

void CVistrelDlg::DoDataExchange(bool saveAndValidate)
{
    auto* edit = GetDlgItemAs<QLineEdit>(this, IDC_SAVE_LOCATION);
    if (!edit)
        return;
    if (saveAndValidate)
        SavePath = ExpandHomeFolder(edit->text());
    else
        edit->setText(SavePath);
}

BOOL CVistrelDlg::OnInitDialog()
{
    if (Initialised)
        return TRUE;
    Initialised = true;

    // 1. Controls from the members.
    DoDataExchange(false);

    // 2. The window menu with the About item.
    CreateWindowMenu();

    // 3. The program icon, for the title bar, the task bar and the minimised window.
    setWindowIcon(ProgramIconHandle);

    // 4. Child windows. The save-location box stays white, enabled or not, with black text.
    if (auto* edit = GetDlgItemAs<QLineEdit>(this, IDC_SAVE_LOCATION)) {
        QPalette p = edit->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Base, Qt::white);
            p.setColor(group, QPalette::Text, Qt::black);
        }
        edit->setPalette(p);
    }
    StatusBar.Create(SBARS_CHILD_VISIBLE_BOTTOM, QRect(), this, IDC_STATUS_BAR);
    StatusBar.SetRange(0, 11);
    StatusBar.SetText("Ready");
    StatusBar.SetPos(0);
    SettingDlg = new CSetting(this);
    SettingDlg->m_pSettings = &GlobalRawUtil;
    ColorDlg = new CColorBrightnessAjustment(this, this);
    ColorDlg->m_pSettings = &GlobalRawUtil;
    // The page writes its own output matrix; every still is developed with the colour balance,
    // so the balance goes on top at once, not only after the next still.
    connect(SettingDlg, &CSetting::Applied, this, [this] {
        if (ColorDlg && Session->ScanMode().DeviceMode() != DeviceModeNone)
            ColorDlg->ApplyColorBalance();
    });
    AppTitle = LoadQString(IDS_APP_TITLE);
    // This window's own folder inside the temporary directory.
    ReopenRunFolder();

    // 5. State. The defaults are written before the device's mode is known.
    RawSettings = &GlobalRawUtil;
    RawSettings->ApplyDefaultSettings(StartupDefaultsDeviceMode);
    Session->SetRawSettings(RawSettings);
    LiveViewRect = LiveView ? LiveView->ClientRect() : QRect();
    PreviewRect = Preview ? Preview->ClientRect() : QRect();
    // The folder of the last run, as long as it is still there; else the pictures folder.
    SavePath = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (const QString kept = ReadProfileString(AppTitle, "Image Save Path"); !kept.isEmpty() && QFileInfo(kept).isDir())
        SavePath = kept;
    for (int i = 0; i < 12; ++i)
        ThumbnailWindows[i] = GetDlgItemAs<StaticSurface>(this, IDC_FIRST_SLOT + i);
    StripBackground = LoadBitmapResource("PHOTOSBACKU");
    if (IMessageService* service = GetMessageService()) {
        Window = service->RegisterTarget(
            [this](UINT message, WPARAM wParam, LPARAM lParam) { return OnWindowMessage(message, wParam, lParam); });
        MainDialogWindow = Window;
    }

    // 6. Controls.
    setWindowTitle(LoadQString(IDS_WINDOW_CAPTION));
    CheckDlgButton(this, IDC_DPI_1800, true);
    Session->ScanMode().SetQuality(Quality1800);
    SetUpFormatControls();
    SetUpRollControls();
    RecallChoices();
    UpdateQualityTooltips();
    LoadBitmapButtons();
    PlaceThumbnailSlots();
    // What the window offers, where a newcomer sees it: the menu button, tooltips and keys.
    MenuButton = AddMenuButton(this, WindowMenu);
    AddPictureCommands(this, [this] { OnSnapshotKey(); });
    // A click on the live view takes the keys back from a text box.
    if (LiveView)
        LiveView->setFocusPolicy(Qt::ClickFocus);
    AddControlHints(this);
    // The arrow keys move the selection along the strip (the save-location box keeps them for
    // its caret).
    for (const auto& [key, step] : {std::pair{Qt::Key_Left, -1}, std::pair{Qt::Key_Right, 1}}) {
        auto* move = new QAction(this);
        move->setShortcut(QKeySequence(key));
        move->setShortcutContext(Qt::WindowShortcut);
        connect(move, &QAction::triggered, this, [this, step = step] {
            if (Pictures.Count() > 0)
                SelectSlot(std::clamp(Pictures.Selected() < 0 ? 0 : Pictures.Selected() + step, 0, Pictures.Count() - 1));
        });
        addAction(move);
    }
    connect(this, &CVistrelDlg::ImageListChanged, this, &CVistrelDlg::ShowPictureCount);
    EnableResizing();

    // 7. The device: discovery and opening.
    if (Opener)
        Opener(*this);
    else
        UpdateControlState(2);
    AddSimulatorItems();

    // 8. Members to controls.
    DoDataExchange(false);

    // 9. Pictures an ended run left unsaved.
    OfferEarlierPictures();
    ShowPictureCount();
    return TRUE;
}

void CVistrelDlg::CreateWindowMenu()
{
    // The window menu: right-click on the window, the context-menu key or Alt+Space. It takes
    // the place of the title bar's system menu, which a program cannot extend here.
    WindowMenu = new QMenu(this);
    WindowMenu->addAction("Mi&nimize", this, &QWidget::showMinimized);
    QAction* close = WindowMenu->addAction("&Close", this, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    close->setShortcutContext(Qt::WidgetShortcut);
    const QString about = LoadQString(IDS_ABOUTBOX);
    if (!about.isEmpty()) {
        WindowMenu->addSeparator();
        QAction* item = WindowMenu->addAction(about, this, &CVistrelDlg::OnAbout);
        item->setData(IDM_ABOUTBOX);
    }
    // The engineering page of the raw processing, with a shortcut that works anywhere in the window.
    QAction* rawPage = WindowMenu->addAction(QIcon(QPixmap::fromImage(LoadBitmapResource("RAWPAGEU"))),
                                             "&RAW Property Page...", this, &CVistrelDlg::OnRawPage);
    rawPage->setData(IDC_RAW_PAGE);
    rawPage->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    rawPage->setShortcutContext(Qt::WindowShortcut);
    addAction(rawPage);
    auto* openMenu = new QAction(this);
    openMenu->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    openMenu->setShortcutContext(Qt::WindowShortcut);
    connect(openMenu, &QAction::triggered, this, [this] { WindowMenu->popup(mapToGlobal(QPoint(0, 0))); });
    addAction(openMenu);
    // Ctrl+Z puts the picture deleted last back (the save-location box keeps it for its text).
    QAction* undo = WindowMenu->addAction("&Undo Delete", this, &CVistrelDlg::OnUndoDelete);
    undo->setObjectName("UndoDeleteAction");
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo->setShortcutContext(Qt::WindowShortcut);
    addAction(undo);
    // Ctrl+Q ends the program as the close box and Exit do (asking first about unsaved pictures).
    auto* quit = new QAction("Quit", this);
    quit->setObjectName("QuitAction");
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, &CVistrelDlg::OnExit);
    addAction(quit);
}

void CVistrelDlg::AddSimulatorItems()
{
    const CDeviceSession& device = Session->Device();
    if (!device.SimulatedScanner(device.Result().DeviceIndex))
        return;
    // The simulated scanner's own control: its backlight holder, put in and taken out.
    WindowMenu->addSeparator();
    QAction* holder = WindowMenu->addAction("Simulator: Insert/Remove &Holder", this, &CVistrelDlg::ToggleSimulatedHolder);
    holder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    holder->setShortcutContext(Qt::WindowShortcut);
    addAction(holder);
    if (device.FakeCameras()) {
        QAction* plug = WindowMenu->addAction("Simulator: &Unplug/Plug In Scanner", this,
                                              [this] { Session->Device().ToggleSimulatedPlug(); });
        plug->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
        plug->setShortcutContext(Qt::WindowShortcut);
        addAction(plug);
    }
}

void CVistrelDlg::ToggleSimulatedHolder()
{
    const CDeviceSession& device = Session->Device();
    SimScanner* scanner = device.SimulatedScanner(device.Result().DeviceIndex);
    if (scanner)
        scanner->SetHolderInserted(!scanner->Registers().HolderInserted());
}

void CVistrelDlg::contextMenuEvent(QContextMenuEvent* event)
{
    if (WindowMenu)
        WindowMenu->popup(event->globalPos());
}

void CVistrelDlg::LoadBitmapButtons()
{
    for (int i = 0; i < 8; ++i) {
        BitmapButtons[i] = GetDlgItemAs<BitmapButton>(this, BitmapButtonIds[i]);
        if (BitmapButtons[i])
            BitmapButtons[i]->AutoLoad();
    }
}

void CVistrelDlg::PlaceThumbnailSlots()
{
    if (!Strip)
        return;
    // Slot 0 at (L + 63, T + 16), 66 x 48; then 71 pixels on, 70 after slots 6 and 9: at the
    // strip's first size. A grown strip scales them with it.
    if (!Strip->property("firstSize").isValid())
        Strip->setProperty("firstSize", Strip->size());
    const QSize first = Strip->property("firstSize").toSize();
    const double sx = first.width() > 0 ? double(Strip->width()) / first.width() : 1.0;
    const double sy = first.height() > 0 ? double(Strip->height()) / first.height() : 1.0;
    int x = 63;
    for (int i = 0; i < 12; ++i) {
        if (ThumbnailWindows[i]) {
            const int left = Strip->x() + static_cast<int>(std::lround(x * sx));
            const int top = Strip->y() + static_cast<int>(std::lround(16 * sy));
            ThumbnailWindows[i]->setGeometry(left, top, static_cast<int>(std::lround(66 * sx)),
                                             static_cast<int>(std::lround(48 * sy)));
            ThumbnailWindows[i]->update();
        }
        x += i == 6 || i == 9 ? 70 : 71;
    }
}

void CVistrelDlg::PaintStripBackground(QPainter& painter)
{
    if (StripBackground.isNull() || !Strip)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(Strip->geometry(), StripBackground);
}

void CVistrelDlg::paintEvent(QPaintEvent* event)
{
    if (isMinimized()) {
        // Minimised: the program icon, centred in the client area.
        QPainter painter(this);
        const int side = 32;
        const QPixmap icon = ProgramIconHandle.pixmap(side, side);
        painter.drawPixmap((width() - side + 1) / 2, (height() - side + 1) / 2, icon);
        return;
    }
    QDialog::paintEvent(event);
    // The strip; the thumbnails and the preview are the slot controls' own drawing.
    QPainter painter(this);
    PaintStripBackground(painter);
    PaintSlotFrame(painter);
}

void CVistrelDlg::OnTimer(int id)
{
    if (id == TIMER_SETTINGS_RELOAD) {
        Timer1.stop();
        Session->ScanMode().ReloadSettings();
        if (ColorDlg)
            ColorDlg->ReadDeviceColorMatrix();
        // A colour balance kept from an earlier run goes onto the new type's matrix at once.
        if (ColorDlg && Session->ScanMode().DeviceMode() != DeviceModeNone &&
            (ColorDlg->m_nRGain || ColorDlg->m_nGGain || ColorDlg->m_nBGain))
            ColorDlg->ApplyColorBalance();
        if (SettingDlg)
            SettingDlg->LoadFromSettings();
        emit SettingsReloaded();
    } else if (id == TIMER_HOLDER_POLL) {
        PollHolder();
        emit HolderPolled();
    }
}

LRESULT CVistrelDlg::OnWindowMessage(UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_LIVE_FRAME_READY:
        return OnLiveFrameReady(LiveFrameHeader, LiveFramePixels);
    case WM_STILL_IMAGE_READY:
        return OnStillImageReady();
    case WM_PREVIEW_ENDED:
        MessageBox("The scanner stopped sending pictures and could not be started again. "
                   "Unplug it and plug it in again.",
                   MB_ICONERROR);
        return 0;
    default:
        return 0;
    }
}

void CVistrelDlg::OnColorBrightness()
{
    if (!ColorDlg)
        return;
    if (ColorDialogPlaced) {
        ColorDialogPlaced = 0;
        ColorDlg->adjustSize();
        PlaceBeside(ColorDlg);
    }
    ColorDlg->show();
    ColorDlg->raise();
}

void CVistrelDlg::PlaceBeside(QWidget* tool) const
{
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    if (screen.isValid())
        tool->move(ToolPlace(tool, screen).topLeft());
}

QRect CVistrelDlg::ToolPlace(const QWidget* tool, const QRect& screen) const
{
    // The frame the window manager puts around the tool is known only once it has been shown;
    // before, it is taken to be the one around this window.
    const QSize ownFrame = frameGeometry().size() - geometry().size();
    const QSize frame = tool->frameGeometry().size() == tool->size() ? tool->size() + ownFrame.expandedTo(QSize(0, 0))
                                                                     : tool->frameGeometry().size();
    std::vector<QRect> controls;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->isVisible())
            controls.emplace_back(mapToGlobal(child->geometry().topLeft()), child->size());
    return PlaceToolWindow(screen, frameGeometry(), controls, frame);
}

void CVistrelDlg::OnRawPage()
{
    if (SettingDlg) {
        // Placed beside the main window the first time, as the colour window is.
        if (!SettingDlg->property("placed").toBool()) {
            SettingDlg->setProperty("placed", true);
            PlaceBeside(SettingDlg);
        }
        SettingDlg->show();
        SettingDlg->raise();
    }
}

void CVistrelDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CVistrelDlg::OnExit()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CVistrelDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Esc never end the main window: the close box, Exit and Ctrl+Q do. Enter on a
    // focused push button presses that button; anywhere else (the save-location box, a type
    // button, the window itself) it does nothing, and neither does Esc.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // In a text box (the save location, the JPEG quality) Enter ends the typing: what was
        // typed is taken and the keys go back to the window, so the next Space takes a snapshot.
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (button && !button->isCheckable() && button->isEnabled())
            button->click();
        else if (qobject_cast<QLineEdit*>(focusWidget()) || qobject_cast<QAbstractSpinBox*>(focusWidget())) {
            if (focusWidget() == GetDlgItem(this, IDC_SAVE_LOCATION))
                DoDataExchange(true);  // the folder typed is taken as it is
            TakeBackFocus();
        }
        return;
    }
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void CVistrelDlg::TakeBackFocus()
{
    if (LiveView)
        LiveView->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void CVistrelDlg::closeEvent(QCloseEvent* event)
{
    if (!Initialised || !StatusBar.GetSafeHwnd()) {
        QDialog::closeEvent(event);
        return;
    }
    // A save run pumps messages, so a close can arrive in the middle of it: the run stops before
    // its next picture, keeps what it has not saved, and closes the window when it has ended.
    if (SaveRunActive) {
        CloseRequested = true;
        event->ignore();
        return;
    }
    // Pictures of an ended run not read yet stay on disk for the next start.
    StopRestore();
    // Unsaved pictures: saved, discarded, or the window stays.
    CloseRequested = false;
    if (!SettleUnsavedPictures()) {
        event->ignore();
        return;
    }
    // No streaming thread may wait on this window from here on.
    if (IMessageService* service = GetMessageService(); service && Window)
        service->ReleaseSenders(Window);
    Timer1.stop();
    Timer2.stop();

    // 1. The picture workers finish their files (at most 5000 ms).
    WaitForWorkers();
    // 2. The save location goes to the profile.
    WriteProfileString(AppTitle.isEmpty() ? LoadQString(IDS_APP_TITLE) : AppTitle, "Image Save Path", SavePath);
    // 3. The tool windows.
    for (QDialog* tool : {static_cast<QDialog*>(SettingDlg), static_cast<QDialog*>(ColorDlg)}) {
        if (tool) {
            tool->hide();
            delete tool;
        }
    }
    // 4. The status bar.
    StatusBar.DestroyWindow();
    // 5. This window's temporary folder; its pictures have been saved or discarded by now.
    ClosedDown = true;
    Pictures.RemoveFolder();
    emit Closing();
    // 6. The default handling ends the dialog.
    QDialog::closeEvent(event);
}
