// What the backend scans is what the window stores: the same simulated still, taken once by the
// main window (its snapshot, stored by its store worker as the temporary bitmap) and once through
// the backend, in process and through scanimage as PNG and TIFF, is the same picture byte for
// byte once SANE's rows (top row first, R, G, B) are turned back into the bitmap's; and the files
// scanimage writes state the resolution the window's saved files state, over the same frame.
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
#include "processing/PicConver.h"
#include "processing/PictureTags.h"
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

// What the window made of one snapshot: the stored picture, and the resolution its saved PNG
// and TIFF files state (prepared as its save run prepares them).
struct WindowResult {
    DecodedPicture Stored;
    PictureFacts Facts;
    double SavedDpi[2][2] = {};  // PNG, TIFF; across, down
};

// The window's picture of one snapshot on the simulated scanner of `items`.
WindowResult WindowPicture(const WindowCase& c)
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
    WindowResult result;
    DecodedPicture& picture = result.Stored;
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
        result.Facts = dlg->Pictures.Slot(0).Facts;
        const char* formats[2] = {"image/png", "image/tiff"};
        for (int f = 0; f < 2; ++f) {
            SaveEncoding encoding;
            EXPECT_TRUE(GetImageCLSID(formats[f], &encoding.Encoder));
            encoding.FrameWidthMm = result.Facts.FrameWidthMm;
            encoding.FrameHeightMm = result.Facts.FrameHeightMm;
            const PreparedPicture saved = PreparePictureForSave(dlg->Pictures.File(0), 0, encoding);
            EXPECT_EQ(saved.Status, PrepareStatus::Encoded) << formats[f];
            DecodedPicture file;
            const std::vector<BYTE> bytes = saved.Bytes();
            EXPECT_EQ(DecodePicture(bytes.data(), bytes.size(), file), DecodeStatus::Ok) << formats[f];
            result.SavedDpi[f][0] = file.DpiX;
            result.SavedDpi[f][1] = file.DpiY;
        }
    }
    EXPECT_EQ(boxes.Count(), 0u);
    dlg->close();
    dlg.reset();
    session.reset();
    ResetStillFrame();
    return result;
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

TEST_P(SaneWindow, TheBackendScansThePictureTheWindowStoresAtTheResolutionItsFilesState)
{
    const WindowCase& c = GetParam();
    const WindowResult result = WindowPicture(c);
    const DecodedPicture& window = result.Stored;
    ASSERT_GT(window.Width, 0);
    ASSERT_GT(result.Facts.FrameWidthMm, 0);
    // Whole dots per inch, as the window states them (a PNG holds pixels per metre: the window
    // rounds them, scanimage cuts the fraction off, so the two may differ by one pixel a metre).
    const int windowDpi = WholeDpi(result.SavedDpi[0][0]);
    ASSERT_GT(windowDpi, 0);

    {
        Simulated sim(c.Items);
        SaneLibrary sane;
        OpenScanner s(sane);
        ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
        ASSERT_EQ(s.SetString(s.Find("source"), c.Source), SANE_STATUS_GOOD);
        // The quality is the resolution list's entry; it is the density the window's file states.
        const int resolution = s.Find("resolution");
        const SANE_Word dpi = sane.Descriptor(s.Handle, resolution)->constraint.word_list[1 + c.Quality];
        EXPECT_EQ(dpi, windowDpi);
        ASSERT_EQ(s.SetWord(resolution, dpi), SANE_STATUS_GOOD);
        // The area is the frame the window's file states its resolution over.
        EXPECT_EQ(sane.Descriptor(s.Handle, s.Find("br-x"))->constraint.range->max,
                  SANE_FIX(result.Facts.FrameWidthMm));
        EXPECT_EQ(sane.Descriptor(s.Handle, s.Find("br-y"))->constraint.range->max,
                  SANE_FIX(result.Facts.FrameHeightMm));
        SANE_Parameters p{};
        std::vector<SANE_Byte> rows;
        ASSERT_EQ(s.Scan(&p, &rows), SANE_STATUS_GOOD);
        ASSERT_EQ(p.pixels_per_line, window.Width);
        ASSERT_EQ(p.lines, window.Height);
        // Compared whole: a flip or a swap of two channels changes the (never symmetric) scene.
        EXPECT_TRUE(AsBitmapRows(rows, p.pixels_per_line, p.lines) == window.Pixels);
    }

    // scanimage, as a user runs it: the quality by its resolution, PNG and TIFF.
    if (!ScanimageRig::Available())
        return;
    ScanimageRig rig(c.Items);
    const char* formats[2] = {"png", "tiff"};
    for (int f = 0; f < 2; ++f) {
        const std::string file = std::string("scan.") + formats[f];
        const ScanimageResult run =
            rig.Run({"-d", "vistrel:sim0", "--source", c.Source, "--resolution",
                     std::to_string(windowDpi), std::string("--format=") + formats[f], "-o", file});
        ASSERT_EQ(run.Exit, 0) << run.Err;
        DecodedPicture scanned;
        ASSERT_EQ(LoadPictureFile(rig.Path(file), scanned), DecodeStatus::Ok) << formats[f];
        EXPECT_EQ(scanned.Width, window.Width) << formats[f];
        EXPECT_EQ(scanned.Height, window.Height) << formats[f];
        EXPECT_TRUE(scanned.Pixels == window.Pixels) << formats[f];
        EXPECT_EQ(WholeDpi(scanned.DpiX), WholeDpi(result.SavedDpi[f][0])) << formats[f];
        EXPECT_EQ(WholeDpi(scanned.DpiY), WholeDpi(result.SavedDpi[f][1])) << formats[f];
        EXPECT_NEAR(scanned.DpiX, result.SavedDpi[f][0], 0.03) << formats[f];
    }
}

INSTANTIATE_TEST_SUITE_P(TypesAndModes, SaneWindow, ::testing::ValuesIn(WindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.Name; });

}  // namespace
