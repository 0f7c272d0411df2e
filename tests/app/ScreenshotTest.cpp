// Writes pictures of the windows for a look by eye when VISTREL_SCREENSHOT names a folder;
// skipped otherwise.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <cstring>

#include "FakeScanner.h"
#include "app/AboutDlg.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "platform/MessageBox.h"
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
    FakeScanner scanner;
    scanner.SetHolder(true);
    CVistrelDlg dlg;
    dlg.SetDeviceOpener([&](CVistrelDlg& d) {
        d.SetCaptureSource(&scanner);
        d.DeriveDeviceMode(121);
        d.UpdateControlState(0);
    });
    dlg.OnInitDialog();
    dlg.show();
    dlg.grab().save(folder + "/main-idle.png");
    QSignalSpy reloaded(&dlg, &CVistrelDlg::SettingsReloaded);
    ASSERT_TRUE(reloaded.wait(2000));

    // A warm gradient frame stands in for the camera's picture.
    BITMAPINFOHEADER header{};
    header.biWidth = 1280;
    header.biHeight = 720;
    header.biBitCount = 24;
    BYTE* pixels = new BYTE[1280 * 720 * 3];
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            BYTE* p = pixels + (y * 1280 + x) * 3;
            p[0] = static_cast<BYTE>(60 + y / 6);
            p[1] = static_cast<BYTE>(90 + x / 10);
            p[2] = static_cast<BYTE>(150 + ((x / 64 + y / 64) % 2) * 60);
        }
    dlg.OnLiveFrameReady(header, pixels);
    delete[] pixels;
    dlg.grab().save(folder + "/main-live.png");
    dlg.OnRawPage();
    dlg.SettingDialog()->grab().save(folder + "/setting.png");
    dlg.ColorDialog()->grab().save(folder + "/color.png");
    CAboutDlg about(&dlg);
    about.grab().save(folder + "/about.png");
}

}  // namespace
