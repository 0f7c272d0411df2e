// The raw still as a DNG, read by the raw clients people develop their masters with: LibRaw's
// raw-identify and dcraw_emu (Debian's libraw-bin, installed by scripts/setup), darktable-cli
// and rawtherapee-cli where installed. Each is skipped with a message where it is missing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <tiffio.h>

#include "pictures/ImageOrientation.h"
#include "platform/ProductConfig.h"
#include "platform/sim/SimFrames.h"
#include "platform/sim/SimScene.h"
#include "processing/DngFile.h"
#include "processing/ImageCodecs.h"
#include "tests/support/ExternalTools.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 600, H = 400;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The hue of an R, G, B colour in degrees.
double Hue(double r, double g, double b)
{
    const double h = std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI;
    return h < 0 ? h + 360 : h;
}

struct Mean {
    double R = 0, G = 0, B = 0;
};

// The mean R, G, B of a developed picture (B, G, R rows bottom-up) over a box given from the top.
Mean MeanOver(const DecodedPicture& p, int left, int top, int right, int bottom)
{
    Mean m;
    long n = 0;
    for (int y = top; y < bottom; ++y) {
        const BYTE* row = &p.Pixels[static_cast<size_t>(p.Height - 1 - y) * p.RowBytes()];
        for (int x = left; x < right; ++x, ++n) {
            m.B += row[3 * x];
            m.G += row[3 * x + 1];
            m.R += row[3 * x + 2];
        }
    }
    if (n > 0)
        m.R /= n, m.G /= n, m.B /= n;
    return m;
}

class RawDng : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("vistrel-dng-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // A slide of the simulated scanner's chart: the sensor sees the scene as it is.
        scene = DrawScene(SimMedia::SlideFilm, W, H);
        mosaic = BuildMosaic(scene, SimMedia::SlideFilm);
        std::ofstream(dir / "chart.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(mosaic.data()), static_cast<std::streamsize>(mosaic.size()));
    }
    void TearDown() override { fs::remove_all(dir); }

    // vistrel-raw's DNG of the chart, developed with the simulated scanner's own matrix.
    fs::path ChartDng()
    {
        const SimIsp isp;
        std::ostringstream matrix;
        for (int i = 0; i < 9; ++i)
            matrix << (i ? "," : "") << isp.Matrix[i];
        const fs::path out = dir / "chart.dng";
        const std::string command = std::string(VISTREL_RAW_PATH) + " --width " + std::to_string(W) + " --height " +
            std::to_string(H) + " --mode 0 --set OutputColorMatrix=" + matrix.str() + " '" +
            (dir / "chart.raw").string() + "' '" + out.string() + "' 2>&1";
        int status = -1;
        const std::string said = CommandOutput(command, &status);
        EXPECT_EQ(status, 0) << said;
        return out;
    }

    // dcraw_emu's picture of a DNG with the camera's own balance (-w), in sRGB, as an 8-bit TIFF.
    static bool Develop(const fs::path& dng, DecodedPicture& picture)
    {
        int status = -1;
        CommandOutput("/usr/bin/dcraw_emu -w -o 1 -T '" + dng.string() + "' 2>&1", &status);
        const std::string tiff = dng.string() + ".tiff";
        return status == 0 && LoadPictureFile(tiff, picture) == DecodeStatus::Ok;
    }

    fs::path dir;
    RgbImage scene;
    std::vector<BYTE> mosaic;
};

}  // namespace

// The file as LibRaw identifies it: make, model, the mosaic's size, the blue-first pattern.
TEST_F(RawDng, RawIdentifyNamesTheScannerTheSizeAndThePattern)
{
    if (!Installed("/usr/bin/raw-identify"))
        GTEST_SKIP() << "raw-identify (libraw-bin) is not installed";
    const fs::path dng = ChartDng();
    const std::string info = CommandOutput("/usr/bin/raw-identify -v '" + dng.string() + "' 2>&1");
    const ScannerNames names = ScannerMakeAndModel(ScannerModelSecond);
    EXPECT_NE(info.find("Camera: " + names.Make + " " + names.Model), std::string::npos) << info;
    EXPECT_NE(info.find("UniqueCameraModel: =" + names.Make + " " + names.Model + "="), std::string::npos) << info;
    EXPECT_NE(info.find("Full size:    " + std::to_string(W) + " x " + std::to_string(H)), std::string::npos) << info;
    EXPECT_NE(info.find("Filter pattern: BGGRBGGR"), std::string::npos) << info;
}

// Developed by dcraw_emu with the file's own balance: the grey steps come out neutral (red and
// blue within 4 % of green), and the colour patches keep the order of their hues.
TEST_F(RawDng, DcrawEmuDevelopsGreysNeutralAndKeepsTheHueOrder)
{
    if (!Installed("/usr/bin/dcraw_emu"))
        GTEST_SKIP() << "dcraw_emu (libraw-bin) is not installed";
    DecodedPicture developed;
    ASSERT_TRUE(Develop(ChartDng(), developed));
    ASSERT_EQ(developed.Width, W);
    ASSERT_EQ(developed.Height, H);
    std::vector<std::pair<double, double>> hues;  // the scene's hue, the developed one
    int greys = 0;
    for (const ScenePatch& p : ScenePatches(SimMedia::SlideFilm, W, H)) {
        const Mean m = MeanOver(developed, p.Left, p.Top, p.Right, p.Bottom);
        if (p.R == p.G && p.G == p.B) {
            if (m.G < 64 || m.G > 192)  // mid-greys: away from the dark end and from clipping
                continue;
            ++greys;
            EXPECT_NEAR(m.R / m.G, 1.0, 0.04) << "grey " << int(p.G) << ": " << m.R << " " << m.G << " " << m.B;
            EXPECT_NEAR(m.B / m.G, 1.0, 0.04) << "grey " << int(p.G) << ": " << m.R << " " << m.G << " " << m.B;
        } else {
            hues.emplace_back(Hue(p.R, p.G, p.B), Hue(m.R, m.G, m.B));
        }
    }
    EXPECT_GE(greys, 2);
    ASSERT_GE(hues.size(), 4u);
    std::sort(hues.begin(), hues.end());
    // Round the colour wheel from the first patch's developed hue, the developed hues rise too.
    const double start = hues.front().second;
    double last = -1;
    for (const auto& [sceneHue, developedHue] : hues) {
        const double around = std::fmod(developedHue - start + 360, 360);
        EXPECT_GT(around, last) << "scene hue " << sceneHue << " developed as " << developedHue;
        last = around;
    }
}

// The frame and the turn: the DNG's DefaultCrop is the frame the window crops (CropCenter's
// centred window; LibRaw 0.20 reports it but leaves it to the developer, so exiftool reads it)
// and its Orientation turns the developed picture as the save turns the JPEG, for every turn
// code: the first colour patch lands where the JPEG has it.
TEST_F(RawDng, CropAndTurnMatchTheSavedPicture)
{
    if (!Installed("/usr/bin/dcraw_emu") || !Installed("/usr/bin/exiftool"))
        GTEST_SKIP() << "dcraw_emu (libraw-bin) or exiftool (libimage-exiftool-perl) is not installed";
    const int cw = 480, ch = 320, cx = (W - cw) / 2, cy = (H - ch) / 2;
    const ScenePatch patch = ScenePatches(SimMedia::SlideFilm, W, H).front();
    const double sceneHue = Hue(patch.R, patch.G, patch.B);
    const SimIsp isp;
    RawProcessSettings settings;
    std::copy(std::begin(isp.Matrix), std::end(isp.Matrix), settings.OutputColorMatrix);
    settings.RGain = settings.GGain = settings.BGain = 128;
    std::vector<BYTE> preview(static_cast<size_t>(cw) * ch * 3, 128);
    for (int code = 0; code < 8; ++code) {
        DngDescription d;
        d.Width = W;
        d.Height = H;
        d.Colour = DngColourOf(settings);
        d.CropX = cx, d.CropY = cy, d.CropWidth = cw, d.CropHeight = ch;
        d.Orientation = TiffOrientationOfTurn(code);
        std::vector<BYTE> file;
        ASSERT_TRUE(EncodeDng(d, mosaic.data(), PictureView{preview.data(), cw, ch, 0, false, 0, 0}, file));
        const fs::path dng = dir / ("turn" + std::to_string(code) + ".dng");
        std::ofstream(dng, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        EXPECT_EQ(
            CommandOutput("/usr/bin/exiftool -s -s -s -DefaultCropOrigin -DefaultCropSize '" + dng.string() + "'"),
            std::to_string(cx) + " " + std::to_string(cy) + "\n" + std::to_string(cw) + " " + std::to_string(ch) +
                "\n");
        DecodedPicture developed;
        ASSERT_TRUE(Develop(dng, developed)) << code;
        int tw = 0, th = 0;
        TurnedSize(W, H, code, tw, th);
        ASSERT_EQ(developed.Width, tw) << code;
        ASSERT_EQ(developed.Height, th) << code;
        // Where the saved picture has the patch's middle: a one-pixel marker turned as the save
        // turns (RotateFlipPicture), inside the frame and in the whole mosaic alike.
        std::vector<BYTE> marker(static_cast<size_t>(W) * H * 3, 0);
        const int mx = (patch.Left + patch.Right) / 2, my = (patch.Top + patch.Bottom) / 2;
        ASSERT_TRUE(mx >= cx && mx < cx + cw && my >= cy && my < cy + ch);
        marker[(static_cast<size_t>(H - 1 - my) * W + mx) * 3] = 255;
        int mw = W, mh = H;
        const std::vector<BYTE> turned = RotateFlipPicture(marker.data(), mw, mh, code);
        const auto at = static_cast<size_t>(std::find(turned.begin(), turned.end(), 255) - turned.begin()) / 3;
        const int ty = mh - 1 - static_cast<int>(at / mw), tx = static_cast<int>(at % mw);
        const Mean m = MeanOver(developed, tx - 3, ty - 3, tx + 4, ty + 4);
        const double hue = Hue(m.R, m.G, m.B);
        EXPECT_LT(std::fabs(std::remainder(hue - sceneHue, 360.0)), 30) << "code " << code << " at " << tx << "," << ty;
    }
}

// exiftool validates the file without a warning.
TEST_F(RawDng, ExiftoolFindsNothingToWarnAbout)
{
    if (!Installed("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    const fs::path dng = ChartDng();
    EXPECT_EQ(ExiftoolComplaints(dng.string()), "");
    const std::string tags =
        CommandOutput("/usr/bin/exiftool -s -s -s -CFAPattern -WhiteLevel -DNGVersion '" + dng.string() + "'");
    EXPECT_EQ(tags, "[Blue,Green][Green,Red]\n255\n1.4.0.0\n");
}

// The developers people use, where installed: each reads the file and writes a picture.
TEST_F(RawDng, DarktableAndRawTherapeeDevelopIt)
{
    const fs::path dng = ChartDng();
    int tried = 0;
    if (Installed("/usr/bin/darktable-cli")) {
        ++tried;
        int status = -1;
        const std::string said =
            CommandOutput("/usr/bin/darktable-cli '" + dng.string() + "' '" + (dir / "dt.png").string() +
                              "' --core --configdir '" + (dir / "dtconf").string() + "' 2>&1",
                          &status);
        EXPECT_EQ(status, 0) << said;
        DecodedPicture p;
        EXPECT_EQ(LoadPictureFile((dir / "dt.png").string(), p), DecodeStatus::Ok) << said;
    }
    if (Installed("/usr/bin/rawtherapee-cli")) {
        ++tried;
        int status = -1;
        const std::string said = CommandOutput("/usr/bin/rawtherapee-cli -o '" + (dir / "rt.png").string() +
                                                   "' -n -Y -c '" + dng.string() + "' 2>&1",
                                               &status);
        EXPECT_EQ(status, 0) << said;
        DecodedPicture p;
        EXPECT_EQ(LoadPictureFile((dir / "rt.png").string(), p), DecodeStatus::Ok) << said;
    }
    if (tried == 0)
        GTEST_SKIP() << "neither darktable-cli nor rawtherapee-cli is installed";
}

// The mosaic in the file is the one vistrel-raw was given, byte for byte, and the main
// directory holds a small developed preview.
TEST_F(RawDng, TheFileHoldsTheGivenMosaicAndAPreview)
{
    const fs::path dng = ChartDng();
    TIFF* tif = TIFFOpen(dng.c_str(), "r");
    ASSERT_TRUE(tif);
    std::uint32_t pw = 0, ph = 0, subfile = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &pw) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ph));
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile));
    EXPECT_EQ(subfile, static_cast<std::uint32_t>(FILETYPE_REDUCEDIMAGE));
    EXPECT_EQ(std::max(pw, ph), static_cast<std::uint32_t>(W / 3));  // shrunk by whole boxes to at most 256
    std::uint16_t count = 0;
    std::uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &offsets));
    ASSERT_EQ(count, 1);
    ASSERT_TRUE(TIFFSetSubDirectory(tif, offsets[0]));
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 0, photometric = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h));
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) &&
                TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric));
    EXPECT_EQ(w, static_cast<std::uint32_t>(W));
    EXPECT_EQ(h, static_cast<std::uint32_t>(H));
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(photometric, PHOTOMETRIC_CFA);
    std::vector<BYTE> row(W);
    for (int r = 0; r < H; ++r) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), static_cast<std::uint32_t>(r), 0), 1);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), mosaic.begin() + static_cast<std::ptrdiff_t>(r) * W)) << r;
    }
    TIFFClose(tif);
}
