// The file format beside "Scan Quality": the choice reaches the save run, and the quality box is
// live for JPEG only.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSpinBox>
#include <fstream>

#include "tests/support/WindowOnSimulator.h"
#include "processing/ImageCodecs.h"
#include "resources/DialogBuilder.h"
#include "tests/support/ScratchFolder.h"

namespace {

class FormatFolder : public testing::Test {
protected:
    ScratchFolder scratch{"save-format-window"};
    const fs::path folder = scratch.Path();
};

}  // namespace

TEST_F(FormatFolder, TheChosenFormatIsWhatSaveWrites)
{
    Window w(false);
    w.dlg->Scan().ScanMode().SetDeviceMode(3);  // stored at its own size
    auto* format = GetDlgItemAs<QComboBox>(w.dlg.get(), IDC_FILE_FORMAT);
    auto* quality = GetDlgItemAs<QSpinBox>(w.dlg.get(), IDC_JPEG_QUALITY);
    ASSERT_TRUE(format && quality);
    // JPEG at 75 to begin with.
    EXPECT_EQ(format->currentText(), "JPEG");
    EXPECT_EQ(quality->value(), 75);
    EXPECT_TRUE(quality->isEnabled());
    EXPECT_FALSE(format->toolTip().isEmpty());
    EXPECT_FALSE(quality->toolTip().isEmpty());

    quality->setValue(92);
    EXPECT_EQ(w.dlg->SaveFormat.JpegQuality, 92);
    format->setCurrentText("PNG");
    EXPECT_EQ(w.dlg->SaveFormat.Format, OutputFormat::Png);
    EXPECT_FALSE(quality->isEnabled()) << "the quality is JPEG's alone";

    const int W = 40, H = 24;
    ASSERT_EQ(w.InjectStill(W, H, 7), 0);
    w.dlg->WaitForWorkers();
    w.dlg->SavePath = QString::fromStdString(folder.string());
    w.dlg->DoDataExchange(false);
    std::ofstream(folder / "IMG_0001.jpg") << "keep";
    w.dlg->OnSave();
    EXPECT_EQ(w.boxes.Count(), 0u);
    EXPECT_EQ(w.dlg->Pictures.Count(), 0);
    DecodedPicture png;
    ASSERT_EQ(LoadPictureFile((folder / "IMG_0002.png").string(), png), DecodeStatus::Ok)
        << "the number of IMG_0001.jpg is taken for a PNG too";
    EXPECT_EQ(png.Width, W);
    EXPECT_EQ(png.Height, H);
    // Lossless: the picture the window took in, byte for byte (InjectStill's pattern).
    for (size_t i = 0; i < png.Pixels.size(); ++i)
        ASSERT_EQ(png.Pixels[i], static_cast<BYTE>(i * 13 + 7)) << i;

    format->setCurrentText("JPEG");
    EXPECT_TRUE(quality->isEnabled());
    EXPECT_EQ(quality->value(), 92) << "the JPEG quality stays as it was set";
}

// The quality buttons' tooltips: what each choice gives for the chosen type (README figures).
TEST(QualityTooltips, SayThePixelsTheFrameAndTheDensity)
{
    EXPECT_EQ(QualityTooltip(0, IDC_NEGATIVE, 0),
              "1800 DPI for Negative film: 3696 x 2464 pixels of the 36 x 24 mm film frame, 2608 pixels per inch");
    EXPECT_EQ(QualityTooltip(1, IDC_BUSINESS_CARD, 1),
              "3600 DPI for Business card: 5040 x 3360 pixels of an 89 x 59 mm window (3.5 in across, a business "
              "card), 1440 pixels per inch (the 1800 DPI picture enlarged to twice its width and height)");
    EXPECT_NE(QualityTooltip(2, IDC_PHOTO, 0).find(": 2048 x 1365 pixels of a 127 x 85 mm window"), std::string::npos);
    EXPECT_EQ(QualityTooltip(3, IDC_NEGATIVE, 0), "1800 DPI: the picture at the camera's own size");
}
