// Writes pictures of the windows for a look by eye when VISTREL_SCREENSHOT names a folder;
// skipped otherwise.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <cstring>
#include <memory>

#include "app/DeviceOpening.h"
#include "app/QtMessageBox.h"
#include "app/QtMessageService.h"
#include "app/AboutDlg.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
#include "resources/DialogBuilder.h"
#include "resources/StaticSurface.h"

namespace {

TEST(Screenshot, MainWindowOnScanner)
{
    const QString folder = qEnvironmentVariable("VISTREL_SCREENSHOT");
    if (folder.isEmpty())
        GTEST_SKIP() << "set VISTREL_SCREENSHOT to a folder to write the pictures";
    QDir().mkpath(folder);
    ResetScanModeState();
    CMessageBoxRecorder messages;
    CQtMessageService frames;
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    commandLine.Devices.Scanner.HolderInserted = qEnvironmentVariable("VISTREL_SCREENSHOT_HOLDER") != "out";
    CVistrelDlg dlg;
    dlg.SetDeviceSession(MakeWindowSession(commandLine));
    dlg.OnInitDialog();
    dlg.show();
    dlg.grab().save(folder + "/main-start.png");
    QSignalSpy reloaded(&dlg, &CVistrelDlg::SettingsReloaded);
    ASSERT_TRUE(reloaded.wait(3000));
    QSignalSpy painted(&dlg, &CVistrelDlg::LiveFramePainted);
    ASSERT_TRUE(painted.wait(3000));
    ASSERT_TRUE(painted.wait(3000));
    dlg.grab().save(folder + "/main-live.png");
    // Three pictures in the strip, the second turned a quarter.
    QSignalSpy changed(&dlg, &CVistrelDlg::ImageListChanged);
    for (int i = 0; i < 3; ++i) {
        dlg.OnSnapshot();
        ASSERT_TRUE(changed.wait(30000));
    }
    dlg.Pictures.Select(1);
    dlg.OnRotate();
    dlg.RefreshImageStrip();
    ASSERT_TRUE(painted.wait(3000));
    dlg.grab().save(folder + "/main-pictures.png");
    dlg.OnRawPage();
    dlg.SettingDialog()->grab().save(folder + "/setting.png");
    // The RGB curve with its wording.
    if (auto* rgb = qobject_cast<QAbstractButton*>(GetDlgItem(dlg.SettingDialog(), IDC_RGB_GAMMA)))
        rgb->click();
    dlg.SettingDialog()->grab().save(folder + "/setting-rgb.png");
    dlg.ColorDialog()->grab().save(folder + "/color.png");
    CAboutDlg about(&dlg);
    about.grab().save(folder + "/about.png");

    // A picture whose store failed is marked in the strip.
    dlg.SettingDialog()->hide();
    dlg.Pictures.BeforeStore = [](const std::string& file) { std::filesystem::create_directories(file); };
    dlg.OnSnapshot();
    ASSERT_TRUE(changed.wait(30000));
    dlg.Pictures.BeforeStore = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Pictures.State(3) == StoreState::Failed; }, 10000));
    ASSERT_TRUE(painted.wait(3000));
    dlg.grab().save(folder + "/main-marked.png");

    // Maximised (a display without a window manager leaves the size alone: then the screen's).
    const QSize normal = dlg.size();
    dlg.showMaximized();
    QTest::qWait(300);
    if (dlg.size() == normal)
        dlg.resize(dlg.screen()->availableSize());
    ASSERT_TRUE(painted.wait(3000));
    dlg.grab().save(folder + "/main-maximized.png");
    dlg.showNormal();

    // The close asks first; the question is looked at on the screen and answered "go back".
    {
        CQtMessageBoxService boxes;
        QTimer::singleShot(500, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/close-question.png");
            box->grab().save(folder + "/close-question-box.png");
            box->button(QMessageBox::Cancel)->click();
        });
        dlg.close();
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Pictures.Count(), 4);

    // A save run: the bar says what went where and what stayed.
    QTemporaryDir saved;
    dlg.SavePath = saved.path();
    dlg.DoDataExchange(false);
    dlg.OnSave();
    EXPECT_EQ(dlg.Pictures.Count(), 1);
    dlg.grab().save(folder + "/main-saved.png");
    messages.QueueAnswers({IDNO});
    dlg.close();
}

}  // namespace
