// What the backend scans is what the window stores: the same simulated still, taken once by the
// main window (its snapshot, stored by its store worker as the temporary bitmap) and once through
// the backend, in process and through scanimage as PNG and TIFF, is the same picture byte for
// byte once SANE's rows (top row first, R, G, B) are turned back into the bitmap's.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "SaneLibrary.h"
#include "Scanimage.h"
#include "app/DeviceOpening.h"
#include "app/QtMessageService.h"
#include "app/ScanMode.h"
#include "app/VistrelDlg.h"
#include "pictures/SavePicture.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"
#include "processing/StillFrame.h"

using namespace sane_test;

namespace {

struct WindowCase {
    const char* Name;
    const char* Items;
    int TypeButton;      // the window's type button
    const char* Source;  // the backend's source
    int Quality;         // 0 "1800 DPI", 1 "3600 DPI"
};

const WindowCase WindowCases[] = {
    {"NegativeRawMode0", "holder=in", IDC_NEGATIVE, "Negative", 0},
    {"SlideRawMode1", "model=first,holder=in,film=slide", IDC_SLIDE, "Slide", 0},
    {"BwRawMode1At3600", "model=first,holder=in,film=bw", IDC_BW, "Negative (B&W)", 1},
    {"PhotoDecodedMode2", "model=first,mode=2,holder=out", IDC_PHOTO, "Photo", 0},
    {"BusinessCardAlternativeMap", "model=third,holder=out", IDC_BUSINESS_CARD, "Business Card", 0},
    {"NegativeThroughV4l2", "holder=in,via=v4l2", IDC_NEGATIVE, "Negative", 0},
};

// The window's stored picture of one snapshot on the simulated scanner of `items`.
DecodedPicture WindowPicture(const WindowCase& c)
{
    ResetScanModeState();
    ResetStillFrame();
    CQtMessageService messages;
    CMessageBoxRecorder boxes;
    SimCommandLine commandLine;
    commandLine.Simulate = true;
    std::string error;
    EXPECT_TRUE(ParseSimDeviceSet(c.Items, commandLine.Devices, &error)) << error;
    auto session = MakeWindowSession(commandLine);
    auto dlg = std::make_unique<CVistrelDlg>();
    dlg->SetDeviceSession(session);
    QSignalSpy reloaded(dlg.get(), &CVistrelDlg::SettingsReloaded);
    dlg->OnInitDialog();
    dlg->show();
    DecodedPicture picture;
    EXPECT_TRUE(reloaded.wait(5000));  // the first holder poll chose a type
    if (c.TypeButton != IDC_NEGATIVE && c.TypeButton != IDC_PHOTO) {
        dlg->OnTypeButton(c.TypeButton);
        EXPECT_TRUE(reloaded.wait(5000));
    }
    if (c.Quality == 1)
        dlg->OnQualityButton(IDC_DPI_3600);
    QSignalSpy changed(dlg.get(), &CVistrelDlg::ImageListChanged);
    dlg->OnSnapshot();
    EXPECT_TRUE(changed.wait(30000));
    EXPECT_EQ(dlg->WaitForWorkers(), WAIT_OBJECT_0);
    EXPECT_EQ(dlg->Pictures.Count(), 1);
    if (dlg->Pictures.Count() == 1) {
        EXPECT_EQ(LoadStoredPictureFile(dlg->Pictures.File(0), picture), DecodeStatus::Ok);
    }
    EXPECT_EQ(boxes.Count(), 0u);
    dlg->close();
    dlg.reset();
    session.reset();
    ResetStillFrame();
    return picture;
}

// SANE's rows as the bitmap holds them.
std::vector<BYTE> AsBitmapRows(const std::vector<SANE_Byte>& rows, int width, int height)
{
    std::vector<BYTE> bitmap(rows.size());
    const std::size_t line = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        const SANE_Byte* in = rows.data() + static_cast<std::size_t>(y) * line;
        BYTE* out = bitmap.data() + static_cast<std::size_t>(height - 1 - y) * line;
        for (std::size_t x = 0; x < line; x += 3) {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
        }
    }
    return bitmap;
}

class SaneWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SaneWindow, TheBackendScansThePictureTheWindowStores)
{
    const WindowCase& c = GetParam();
    const DecodedPicture window = WindowPicture(c);
    ASSERT_GT(window.Width, 0);

    Simulated sim(c.Items);
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetString(s.Find("source"), c.Source), SANE_STATUS_GOOD);
    ASSERT_EQ(s.SetWord(s.Find("resolution"), c.Quality == 1 ? 3600 : 1800), SANE_STATUS_GOOD);
    SANE_Parameters p{};
    std::vector<SANE_Byte> rows;
    ASSERT_EQ(s.Scan(&p, &rows), SANE_STATUS_GOOD);
    ASSERT_EQ(p.pixels_per_line, window.Width);
    ASSERT_EQ(p.lines, window.Height);
    // Compared whole: a flip or a swap of two channels changes the (never symmetric) scene.
    EXPECT_TRUE(AsBitmapRows(rows, p.pixels_per_line, p.lines) == window.Pixels);
}

INSTANTIATE_TEST_SUITE_P(TypesAndModes, SaneWindow, ::testing::ValuesIn(WindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.Name; });

TEST(SaneWindowFiles, ScanimageWritesTheWindowsPictureAsPngAndTiffWithItsResolution)
{
    if (!ScanimageRig::Available())
        GTEST_SKIP() << "scanimage is not installed (scripts/setup installs it), or the backend is sanitized";
    const WindowCase& c = WindowCases[1];
    const DecodedPicture window = WindowPicture(c);
    ASSERT_GT(window.Width, 0);
    ScanimageRig rig(c.Items);
    for (const char* format : {"png", "tiff"}) {
        const std::string file = std::string("scan.") + format;
        const ScanimageResult run =
            rig.Run({"-d", "vistrel:sim0", "--source", c.Source, std::string("--format=") + format, "-o", file});
        ASSERT_EQ(run.Exit, 0) << run.Err;
        DecodedPicture scanned;
        ASSERT_EQ(LoadPictureFile(rig.Path(file), scanned), DecodeStatus::Ok) << format;
        EXPECT_EQ(scanned.Width, window.Width) << format;
        EXPECT_EQ(scanned.Height, window.Height) << format;
        EXPECT_TRUE(scanned.Pixels == window.Pixels) << format;
        EXPECT_NEAR(scanned.DpiX, 1800, 0.5) << format;
        EXPECT_NEAR(scanned.DpiY, 1800, 0.5) << format;
    }
}

}  // namespace
