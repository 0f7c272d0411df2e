/*
 * Drives the main dialog against a fake scanner and checks its controls, the registers it writes,
 * its message boxes and the shared scan state. The fixture clears that state and the profile, then
 * Start() attaches the scanner and opens the window. The first poll of the holder selects a type,
 * which writes registers and starts a one-shot timer; SettingsReloaded follows when that timer has
 * run out. Tests of a selection therefore wait for that signal before they click or compare. The
 * live frame tests need no scanner: they hand pixel buffers straight to the dialog and look at the
 * buffer and the canvas afterwards.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/support/FakeRegisterFilter.h"
#include "app/Profile.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "capture/ScanSession.h"
#include "platform/MessageBox.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"

namespace {

// The id must name a control of the dialog, since the pointer is used directly.
bool Enabled(CVistrelDlg& dlg, int id)
{
    return GetDlgItem(&dlg, id)->isEnabled();
}

bool Checked(CVistrelDlg& dlg, int id)
{
    return IsDlgButtonChecked(&dlg, id);
}

// A window started on the fake scanner of the given model (string resource of its product id).
class WindowOnScanner : public ::testing::Test {
protected:
    // The scan mode state is global and the profile is a file, so both would carry over from one
    // test to the next. A save path left by the closing test, for example, would replace the
    // default folder that the start test expects.
    void SetUp() override
    {
        ResetScanModeState();
        QFile::remove(ProfilePath());
    }

    // Holder and mode register are set before the dialog starts, because the device mode is
    // already read when OnInitDialog() returns. The dialog works on the fixture's Scanner and must
    // not outlive it.
    std::unique_ptr<CVistrelDlg> Start(UINT model, bool holderInserted, BYTE modeRegister = 0)
    {
        Scanner.SetHolder(holderInserted);
        // Model 128 has its mode in another register than the other models used here.
        Scanner.Registers[model == 128 ? 0x0902 : 0x09C5] = modeRegister;
        auto dlg = std::make_unique<CVistrelDlg>();
        // The opener has to be set before OnInitDialog(), or the window starts as one without a
        // device.
        dlg->SetDeviceOpener([this, model](CVistrelDlg& d) {
            d.Scan().AttachSource(&Scanner, model);
            // Model 0 stands for a camera other than the target: it gets state 1, in which the
            // type buttons stay disabled and the holder is not polled.
            d.UpdateControlState(model == 0 ? 1 : 0);
            d.SyncColorDialogFromDevice();
        });
        dlg->OnInitDialog();
        dlg->show();
        return dlg;
    }

    // Waits for the first poll's selection and the settings reload after it.
    static void WaitForFirstSelection(CVistrelDlg& dlg)
    {
        // The spy sees signals sent after it is made, so call this before anything else runs the
        // event loop; a reload that has already passed would make the wait run out.
        QSignalSpy reloaded(&dlg, &CVistrelDlg::SettingsReloaded);
        ASSERT_TRUE(reloaded.wait(2000));
    }

    // Picks the type writes of both register maps, in the order sent. A write to the wrong map
    // thus shows up as an extra entry when the result is compared.
    std::vector<std::pair<WORD, BYTE>> TypeWrites() const
    {
        std::vector<std::pair<WORD, BYTE>> writes;
        for (const auto& w : Scanner.Writes)
            if (w.first == 0x09AE || w.first == 0x09AF || w.first == 0x0898 || w.first == 0x08C8)
                writes.push_back(w);
        return writes;
    }

    FakeScanner Scanner;
    CMessageBoxRecorder Messages;
};

TEST_F(WindowOnScanner, StartsWithoutDeviceInState2)
{
    CVistrelDlg dlg;  // no opener: as when no camera is found
    dlg.OnInitDialog();
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Vistrel Tool v2");
    EXPECT_EQ(dlg.AppTitle, "Vistrel Tool");
    EXPECT_TRUE(Checked(dlg, 1055));
    EXPECT_EQ(dlg.Scan().ScanMode().Quality(), 0);
    EXPECT_EQ(dlg.Scan().ScanMode().DeviceMode(), 3);
    // With no device there is no holder to poll.
    EXPECT_FALSE(dlg.Timer2.isActive());
    for (int id : TypeButtonIds)
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    for (int id : OtherControlIds)
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    EXPECT_EQ(dlg.StatusBar.GetText(), "Ready");
    // SetUp() removed the profile, so the path falls back to the user's pictures folder.
    EXPECT_EQ(dlg.SavePath, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(GetDlgItemAs<QLineEdit>(&dlg, 1005)->text(), dlg.SavePath);
    // The box stays white with black text while disabled.
    const QPalette p = GetDlgItem(&dlg, 1005)->palette();
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Text), QColor(Qt::black));
    // The tool windows exist, hidden; the progress bar sits in the bar's right eighth, hidden.
    ASSERT_NE(dlg.SettingDialog(), nullptr);
    ASSERT_NE(dlg.ColorDialog(), nullptr);
    EXPECT_FALSE(dlg.SettingDialog()->isVisible());
    EXPECT_FALSE(dlg.ColorDialog()->isVisible());
    QWidget* bar = dlg.StatusBar.GetSafeHwnd();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry().bottom(), dlg.height() - 1);
    EXPECT_EQ(bar->width(), dlg.width());
    QProgressBar* progress = dlg.StatusBar.GetProgressCtrl();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 11);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: in a bar 800 wide
    // the progress bar ends at column 794, leaving 5 columns free.
    EXPECT_EQ(progress->geometry().right(), bar->width() - 5 - 1);
    // The cast cuts the fraction off: a bar 700 wide gives 87, not 88.
    EXPECT_EQ(progress->width(), static_cast<int>(bar->width() * 0.125));
    // The slots sit on the strip: L + 63, 134, ... 842, from T + 16.
    const int lefts[12] = {63, 134, 205, 276, 347, 418, 489, 559, 630, 701, 771, 842};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(dlg.ThumbnailWindows[i]->geometry(), QRect(21 + lefts[i], 452 + 16, 66, 48)) << i;
    EXPECT_EQ(dlg.LiveViewRect, QRect(0, 0, 495, 357));
    // The live view shows its idle picture.
    EXPECT_EQ(qAlpha(dlg.LiveView->Canvas().pixel(247, 178)), 255);
}

TEST_F(WindowOnScanner, FirstPollSelectsNegativeWithHolder)
{
    auto dlg = Start(121, true);
    // The mode is kept in the dialog's scan mode and in a global, and the two must agree.
    EXPECT_EQ(dlg->Scan().ScanMode().DeviceMode(), 0);
    EXPECT_EQ(::DeviceMode.load(), 0);
    EXPECT_TRUE(dlg->Timer2.isActive());
    EXPECT_TRUE(Enabled(*dlg, 1003));
    WaitForFirstSelection(*dlg);
    // 1 means the holder is in, 2 that it is out.
    EXPECT_EQ(HolderState, 1);
    EXPECT_TRUE(Checked(*dlg, 1003));
    EXPECT_EQ(CropActive, 1);
    EXPECT_EQ(CropKind, 0);
    EXPECT_EQ(GlobalRawUtil.ReverseGamma, 1);
    // The type goes to 0x09AE first, then a 1 to 0x09AF. Comparing the whole list also proves that
    // order and that the selection was written once.
    const std::vector<std::pair<WORD, BYTE>> expected = {{0x09AE, 0}, {0x09AF, 1}};
    EXPECT_EQ(TypeWrites(), expected);
    EXPECT_EQ(Messages.Count(), 0u);
}

TEST_F(WindowOnScanner, FirstPollSelectsPhotoWithoutHolder)
{
    auto dlg = Start(123, false, 1);
    EXPECT_EQ(dlg->Scan().ScanMode().DeviceMode(), 1);
    EXPECT_EQ(::DeviceMode.load(), 1);
    WaitForFirstSelection(*dlg);
    EXPECT_EQ(HolderState, 2);
    EXPECT_TRUE(Checked(*dlg, 1021));
    EXPECT_FALSE(Checked(*dlg, 1003));
    EXPECT_EQ(CropKind, 1);
    // Photo is written as 3 although its crop kind and device mode are both 1; the numberings are
    // separate.
    const std::vector<std::pair<WORD, BYTE>> expected = {{0x09AE, 3}, {0x09AF, 1}};
    EXPECT_EQ(TypeWrites(), expected);
}

TEST_F(WindowOnScanner, AlternativeMapWritesItsRegisters)
{
    auto dlg = Start(128, true);
    EXPECT_EQ(dlg->Scan().ScanMode().DeviceMode(), 0);
    WaitForFirstSelection(*dlg);
    // The same values as for a negative on the other map, sent to this model's own pair of
    // registers.
    const std::vector<std::pair<WORD, BYTE>> expected = {{0x0898, 0}, {0x08C8, 1}};
    EXPECT_EQ(TypeWrites(), expected);
    // Only the commit register is sent elsewhere on this map, and only when written.
    EXPECT_TRUE(dlg->WriteAsic(0x0A00, 1));
    EXPECT_TRUE(dlg->WriteAsic(0x0A01, 7));
    BYTE value = 0;
    // The fake's register is filled directly, so getting 0x42 back shows that a read of 0x0A00 is
    // not redirected to 0x08D4.
    Scanner.Registers[0x0A00] = 0x42;
    EXPECT_TRUE(dlg->ReadAsic(0x0A00, &value));
    EXPECT_EQ(value, 0x42);
    // The last two writes in order: 0x0A00 arrived as 0x08D4, while its neighbour 0x0A01 went
    // through unchanged.
    EXPECT_EQ(Scanner.Writes.back(), (std::pair<WORD, BYTE>{0x0A01, 7}));
    EXPECT_EQ(Scanner.Writes[Scanner.Writes.size() - 2], (std::pair<WORD, BYTE>{0x08D4, 1}));
}

TEST_F(WindowOnScanner, SlideWithoutHolderIsRefused)
{
    auto dlg = Start(121, false);
    WaitForFirstSelection(*dlg);
    // Drops the writes of the first selection, so that the list shows what the click alone sends.
    Scanner.Writes.clear();
    const LONG kind = CropKind;
    GetDlgItemAs<QAbstractButton>(dlg.get(), 1002)->click();
    ASSERT_EQ(Messages.Count(), 1u);
    EXPECT_EQ(Messages.Entries()[0].Text, "Please insert Backlight holder to change to Film/Slide Mode");
    EXPECT_EQ(Messages.Entries()[0].Flags, MB_OK);
    // The refused click must not leave its own button checked, nor either of the other two types
    // that need the holder.
    for (int id : {1003, 1002, 1027})
        EXPECT_FALSE(Checked(*dlg, id)) << id;
    EXPECT_TRUE(Scanner.Writes.empty());
    EXPECT_EQ(CropKind, kind);
    // A refused selection starts no reload.
    EXPECT_FALSE(dlg->Timer1.isActive());
}

TEST_F(WindowOnScanner, RemovingTheHolderSwitchesBwToPhoto)
{
    auto dlg = Start(121, true);
    WaitForFirstSelection(*dlg);
    GetDlgItemAs<QAbstractButton>(dlg.get(), 1027)->click();
    EXPECT_TRUE(Checked(*dlg, 1027));
    EXPECT_FALSE(Checked(*dlg, 1003));
    EXPECT_EQ(GlobalRawUtil.Monochrome, 1);
    Scanner.Writes.clear();
    // Nothing is clicked from here on: the next poll has to notice the missing holder and make the
    // selection itself.
    Scanner.SetHolder(false);
    QSignalSpy reloaded(dlg.get(), &CVistrelDlg::SettingsReloaded);
    ASSERT_TRUE(reloaded.wait(2000));
    EXPECT_TRUE(Checked(*dlg, 1021));
    for (int id : {1003, 1002, 1027})
        EXPECT_FALSE(Checked(*dlg, id)) << id;
    EXPECT_EQ(CropKind, 1);
    // The switch must also clear the flag set by the black and white type, or photos would stay
    // monochrome.
    EXPECT_EQ(GlobalRawUtil.Monochrome, 0);
    const std::vector<std::pair<WORD, BYTE>> expected = {{0x09AE, 3}, {0x09AF, 1}};
    EXPECT_EQ(TypeWrites(), expected);
}

TEST_F(WindowOnScanner, FailedApplyWriteIsReportedAndKept)
{
    auto dlg = Start(121, true);
    WaitForFirstSelection(*dlg);
    // Set after the first selection, so that the writes of the click are the ones that fail.
    Scanner.RefuseWrites = true;
    GetDlgItemAs<QAbstractButton>(dlg.get(), 1002)->click();
    ASSERT_EQ(Messages.Count(), 1u);
    EXPECT_EQ(Messages.Entries()[0].Text, "Set film type failed!");
    EXPECT_EQ(Messages.Entries()[0].Flags, MB_ICONINFORMATION);
    // The slide type stays selected in spite of the failed write: the 1 left by the negative type
    // is cleared and the reload timer runs.
    EXPECT_EQ(GlobalRawUtil.ReverseGamma, 0);
    EXPECT_TRUE(dlg->Timer1.isActive());
}

TEST_F(WindowOnScanner, SecondSelectionRestartsTheOneShotReload)
{
    auto dlg = Start(121, true);
    WaitForFirstSelection(*dlg);
    QSignalSpy reloaded(dlg.get(), &CVistrelDlg::SettingsReloaded);
    // No events are handled between the two clicks, so the second one finds the timer of the first
    // still running.
    GetDlgItemAs<QAbstractButton>(dlg.get(), 1002)->click();
    GetDlgItemAs<QAbstractButton>(dlg.get(), 1003)->click();
    ASSERT_TRUE(reloaded.wait(2000));
    // One reload for both selections; none follows.
    EXPECT_FALSE(reloaded.wait(300));
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_FALSE(dlg->Timer1.isActive());
}

TEST_F(WindowOnScanner, SnapshotAndSaveStatesOnTargetAndOtherCamera)
{
    auto dlg = Start(121, true);
    // State 4 locks the controls and stops the poll, so the type cannot change in the meantime;
    // state 5 undoes both.
    dlg->UpdateControlState(4);
    EXPECT_FALSE(dlg->Timer2.isActive());
    for (int id : {1003, 1021, 1025, 1018, 1005, 1144})
        EXPECT_FALSE(Enabled(*dlg, id)) << id;
    dlg->UpdateControlState(5);
    EXPECT_TRUE(dlg->Timer2.isActive());
    for (int id : {1003, 1021, 1025, 1018, 1005, 1144})
        EXPECT_TRUE(Enabled(*dlg, id)) << id;

    auto other = Start(0, true);
    EXPECT_EQ(other->Scan().ScanMode().DeviceMode(), 3);
    EXPECT_FALSE(other->Timer2.isActive());
    EXPECT_FALSE(Enabled(*other, 1003));
    EXPECT_TRUE(Enabled(*other, 1018));
    // Going through 4 and 5 must not give this camera more than it had before: the type buttons
    // and the poll stay off, the other controls come back.
    other->UpdateControlState(4);
    other->UpdateControlState(5);
    EXPECT_FALSE(other->Timer2.isActive());
    EXPECT_FALSE(Enabled(*other, 1003));
    EXPECT_TRUE(Enabled(*other, 1025));
}

TEST_F(WindowOnScanner, ModeReadsByModel)
{
    auto first = Start(123, true, 0);
    EXPECT_EQ(first->Scan().ScanMode().DeviceMode(), 3);  // 0 is no mode of the first model
    Scanner.RefuseReads = true;
    // When its register can be read, this model gives mode 0 for the value 0, so a 3 here comes
    // from the refused read.
    auto unreadable = Start(121, true, 0);
    EXPECT_EQ(unreadable->Scan().ScanMode().DeviceMode(), 3);
}

// A frame of w x h pixels, bottom-up, each pixel carrying its buffer coordinates.
std::unique_ptr<BYTE[]> MakeFrame(LONG w, LONG h, BITMAPINFOHEADER& header)
{
    std::memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 24;
    // Rows are packed without padding. A bitmap row takes a multiple of 4 bytes, which holds for
    // the widths used here: 1280, 640 and 100 pixels give 3840, 1920 and 300 bytes. Another width
    // may need padding added.
    std::unique_ptr<BYTE[]> pixels(new BYTE[static_cast<size_t>(w) * h * 3]);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            BYTE* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
            // A byte holds the coordinate modulo 256, so x = 300 is stored as 44. Blue carries x
            // and green y; red is the same throughout and marks pixels that come from a frame.
            p[0] = static_cast<BYTE>(x);
            p[1] = static_cast<BYTE>(y);
            p[2] = 200;
        }
    return pixels;
}

// The parameter is the value given to CropKind.
class LiveFrameCrop : public ::testing::TestWithParam<LONG> {};

TEST_P(LiveFrameCrop, CroppedForEachKindAndDrawn)
{
    // These tests run without the fixture and have to reset the global state themselves.
    ResetScanModeState();
    CVistrelDlg dlg;
    dlg.OnInitDialog();
    CropActive = 1;
    CropKind = GetParam();
    BITMAPINFOHEADER header;
    std::unique_ptr<BYTE[]> original = MakeFrame(1280, 720, header);
    // The crop is done in place, so the dialog gets a copy and the original stays whole for
    // working out the expected result. The buffer remains the test's to free.
    BYTE* pixels = new BYTE[1280 * 720 * 3];
    std::memcpy(pixels, original.get(), 1280 * 720 * 3);
    EXPECT_EQ(dlg.OnLiveFrameReady(header, pixels), 0);
    const SIZE crop = CropSize(CropKind, 1280, 720);
    // The header is changed along with the pixels and must describe the cropped picture.
    EXPECT_EQ(header.biWidth, crop.cx);
    EXPECT_EQ(header.biHeight, crop.cy);
    std::vector<BYTE> expected(static_cast<size_t>(crop.cx) * crop.cy * 3);
    CropCenter(original.get(), 1280, 720, expected.data(), crop.cx, crop.cy);
    EXPECT_EQ(std::memcmp(pixels, expected.data(), expected.size()), 0);
    // Wider than high: the frame fills the whole live view.
    const QImage& canvas = dlg.LiveView->Canvas();
    EXPECT_EQ(qRed(canvas.pixel(0, 0)), 200);
    EXPECT_EQ(qRed(canvas.pixel(canvas.width() - 1, canvas.height() - 1)), 200);
    delete[] pixels;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LiveFrameCrop, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(info.param == 0 ? "Film" : info.param == 1 ? "Photo" : "Card"); });

TEST(LiveFrame, UncroppedBeforeATypeAndPortraitCentred)
{
    ResetScanModeState();
    CVistrelDlg dlg;
    dlg.OnInitDialog();
    BITMAPINFOHEADER header;
    std::unique_ptr<BYTE[]> frame = MakeFrame(640, 480, header);
    // After release() the raw pointer owns the array, so it is freed by hand below.
    BYTE* pixels = frame.release();
    dlg.OnLiveFrameReady(header, pixels);
    EXPECT_EQ(header.biWidth, 640);
    EXPECT_EQ(header.biHeight, 480);
    // Bottom-up: the view's top-left pixel is the buffer's last row.
    const QImage& canvas = dlg.LiveView->Canvas();
    // Row 479 carries 479 - 256 = 223 in green; the margin of 2 allows for scaling.
    EXPECT_NEAR(qGreen(canvas.pixel(0, 0)), 479 & 0xFF, 2);
    delete[] pixels;

    // The canvas is returned by reference and drawn over by the next frame, so a deep copy is
    // needed to compare with.
    const QImage before = dlg.LiveView->Canvas().copy();
    std::unique_ptr<BYTE[]> tall = MakeFrame(100, 400, header);
    pixels = tall.release();
    dlg.OnLiveFrameReady(header, pixels);
    const QImage& after = dlg.LiveView->Canvas();
    // The frame is scaled to the view's height of 357: 357 * 100 / 400 = 89.25, cut to 89. Centred
    // in 495 columns it starts at (495 - 89) / 2 = 203 and ends at 291, so columns 2, 200 and 492
    // lie beside it and 247 within.
    const int narrowed = static_cast<int>(357 * 100.0 / 400);
    const int left = (495 - narrowed) / 2;
    // The strips beside the frame keep the previous picture; the frame's columns show it.
    EXPECT_EQ(after.pixel(2, 100), before.pixel(2, 100));
    EXPECT_EQ(after.pixel(left - 3, 100), before.pixel(left - 3, 100));
    EXPECT_EQ(after.pixel(495 - 3, 300), before.pixel(495 - 3, 300));
    EXPECT_NE(after.pixel(left + narrowed / 2, 100), before.pixel(left + narrowed / 2, 100));
    delete[] pixels;
}

TEST_F(WindowOnScanner, CloseRunsItsStepsAndEscAndEnterDoNotEndTheWindow)
{
    {
        // The block destroys this window before the second one is made.
        CVistrelDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_TRUE(dlg.isVisible());
        // A disabled button takes no focus, and Enter is to be tried with the focus on a button.
        GetDlgItemAs<QAbstractButton>(&dlg, 1055)->setEnabled(true);
        GetDlgItemAs<QAbstractButton>(&dlg, 1055)->setFocus();
        QTest::keyClick(&dlg, Qt::Key_Return);
        EXPECT_TRUE(dlg.isVisible());
        // Accepting the dialog would give 1. Rejecting it gives 0 as well, which is why the
        // visibility is checked too.
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_TRUE(ReadProfileString("Vistrel Tool", "Image Save Path").isEmpty());
    }
    CVistrelDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    // Differs from the default folder, so the profile entry can only come from the closing steps.
    dlg.SavePath = "/tmp/chosen folder";
    QSignalSpy closing(&dlg, &CVistrelDlg::Closing);
    // Exit posts the close; the steps run when it arrives.
    dlg.OnExit();
    ASSERT_TRUE(closing.wait(2000));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(ReadProfileString("Vistrel Tool", "Image Save Path"), "/tmp/chosen folder");
    // The dialog object still exists here, so it can be asked about what closing took down: both
    // tool windows, the status bar and the picture folder.
    EXPECT_EQ(dlg.SettingDialog(), nullptr);
    EXPECT_EQ(dlg.ColorDialog(), nullptr);
    EXPECT_EQ(dlg.StatusBar.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dlg.Pictures.FolderPath())));
}

TEST_F(WindowOnScanner, ColorWindowPlacedOnlyTheFirstTime)
{
    auto dlg = Start(121, true);
    // Enter on the focused button presses it and leaves the window open.
    GetDlgItem(dlg.get(), 1144)->setFocus();
    // The key goes to the dialog, not to the button, so the dialog itself has to find the button
    // that has the focus.
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    QDialog* color = dlg->ColorDialog();
    ASSERT_NE(color, nullptr);
    EXPECT_TRUE(color->isVisible());
    // 0 records that the first placement is done; later calls leave the position alone.
    EXPECT_EQ(dlg->ColorDialogPlaced, 0);
    // Beside the main window, level with its top, clear of it.
    EXPECT_EQ(color->frameGeometry().top(), dlg->frameGeometry().top());
    EXPECT_GT(color->frameGeometry().left(), dlg->frameGeometry().right());
    EXPECT_FALSE(color->frameGeometry().intersects(dlg->frameGeometry()));
    color->move(10, 20);
    // The position is read back, because the window system may not put the window at exactly (10,
    // 20).
    const QPoint moved = color->pos();
    dlg->OnColorBrightness();
    EXPECT_EQ(color->pos(), moved);
    EXPECT_TRUE(color->isVisible());
}

TEST_F(WindowOnScanner, RawPageIsReachableFromTheWindow)
{
    auto dlg = Start(121, true);
    QAction* rawPage = nullptr;
    // Actions are told apart by the command id kept in their data.
    for (QAction* a : dlg->actions())
        if (a->data().toInt() == IDC_RAW_PAGE)
            rawPage = a;
    ASSERT_NE(rawPage, nullptr);
    EXPECT_EQ(rawPage->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    rawPage->trigger();
    EXPECT_TRUE(dlg->SettingDialog()->isVisible());
    // The About item follows a separator in the window menu.
    const QList<QAction*> items = dlg->WindowMenu->actions();
    auto about = std::find_if(items.begin(), items.end(), [](QAction* a) { return a->data().toInt() == IDM_ABOUTBOX; });
    ASSERT_NE(about, items.end());
    // Being first would leave no item before it, and about - 1 would point outside the list.
    ASSERT_NE(about, items.begin());
    EXPECT_TRUE((*(about - 1))->isSeparator());
    EXPECT_EQ((*about)->text(), "&About Vistrel Tool ...");
}

}  // namespace
