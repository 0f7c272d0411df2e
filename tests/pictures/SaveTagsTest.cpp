// What every saved file says of its picture: the true resolution from the frame the type crops
// (the figures in the README), the date taken, the program, the scan type and quality, sRGB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <tiffio.h>

#include "pictures/ImageOrientation.h"
#include "pictures/ImageSaving.h"
#include "pictures/SavePicture.h"
#include "pictures/StoreImageThread.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"
#include "processing/PicConver.h"
#include "processing/SrgbProfile.h"
#include "processing/StoreBitmap.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// The physical frames of the three crop kinds, as the window gives them (ScanMode.h): a 36 x 24
// mm film frame, a photo window 5 in across, a card window 3.5 in across, each 3:2.
struct Kind {
    const char* name;
    double widthMm, heightMm;
};
constexpr Kind Kinds[] = {{"film", 36.0, 24.0}, {"photo", 127.0, 127.0 * 2 / 3}, {"card", 88.9, 88.9 * 2 / 3}};

// The README's table: pixels per inch across and down for device mode x kind x quality.
struct Documented {
    int mode, kind, quality;
    int dpiX, dpiY;
};
constexpr Documented Table[] = {
    {0, 0, 0, 2608, 2608}, {0, 0, 1, 5215, 5215}, {0, 1, 0, 739, 739},   {0, 1, 1, 1478, 1478},
    {0, 2, 0, 1056, 1056}, {0, 2, 1, 2112, 2112}, {1, 0, 0, 1778, 1778}, {1, 0, 1, 3556, 3556},
    {1, 1, 0, 504, 504},   {1, 1, 1, 1008, 1008}, {1, 2, 0, 720, 720},   {1, 2, 1, 1440, 1440},
    {2, 0, 0, 1445, 1445}, {2, 0, 1, 2890, 2889}, {2, 1, 0, 410, 410},   {2, 1, 1, 819, 819},
    {2, 2, 0, 585, 585},   {2, 2, 1, 1170, 1170},
};

bool Contains(const std::vector<BYTE>& bytes, const std::string& text)
{
    const std::vector<BYTE> wanted(text.begin(), text.end());
    return std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()) != bytes.end();
}

// The EXIF ColorSpace entry (tag A001, SHORT, one value, 1 = sRGB) as a little-endian IFD holds it.
bool SaysSrgbInExif(const std::vector<BYTE>& bytes)
{
    const std::string entry("\x01\xA0\x03\x00\x01\x00\x00\x00\x01\x00", 10);
    return Contains(bytes, entry);
}

class SaveTags : public testing::Test {
protected:
    ScratchFolder scratch{"save-tags"};

    std::string Store(int w, int h)
    {
        std::vector<BYTE> pixels(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels[(size_t(y) * w + x) * 3 + c] = static_cast<BYTE>((x / 16 + y / 16 + c * 40) & 0xFF);
        const fs::path file = root / ("Tmp" + std::to_string(w) + "x" + std::to_string(h) + ".bmp");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_TRUE(WriteStoreBitmap(fd, pixels.data(), w, h));
        ::close(fd);
        pictures[file.string()] = pixels;
        return file.string();
    }

    static SaveEncoding EncodingFor(OutputFormat format, const Kind& kind)
    {
        SaveEncoding encoding;
        EXPECT_TRUE(GetImageCLSID(OutputMimeType(format), &encoding.Encoder));
        encoding.FrameWidthMm = kind.widthMm;
        encoding.FrameHeightMm = kind.heightMm;
        encoding.Metadata.DateTaken = "2026:12:15 10:20:30";
        encoding.Metadata.Software = "Vistrel Tool 2.0";
        encoding.Metadata.Description = std::string(kind.name) + ", Scan Quality 1800 DPI";
        encoding.Metadata.Make = "Vistrel";
        encoding.Metadata.Model = "Film Scanner 3A7C:0B21";
        encoding.Metadata.Srgb = true;
        return encoding;
    }

    const fs::path root = scratch.Path();
    std::map<std::string, std::vector<BYTE>> pictures;
};

}  // namespace

// The sizes the store gives each device mode and quality, over the frames of the three kinds,
// are the densities the README documents.
TEST(Resolution, TheDocumentedFiguresAreTheStoredPixelsOverTheFrame)
{
    for (const Documented& d : Table) {
        int w = 0, h = 0;
        StoredSize(d.mode, d.quality, 0, 0, w, h);
        const Kind& kind = Kinds[d.kind];
        EXPECT_EQ(WholeDpi(w * 25.4 / kind.widthMm), d.dpiX) << d.mode << " " << kind.name << " " << d.quality;
        EXPECT_EQ(WholeDpi(h * 25.4 / kind.heightMm), d.dpiY) << d.mode << " " << kind.name << " " << d.quality;
    }
}

// Format x type x quality at the sizes of device mode 2 (the smallest pictures the store makes):
// the decoded pixels (PNG and TIFF byte for byte, JPEG within its quantisation), the density in
// the file, the texts and sRGB; a quarter turn swaps the density with the picture.
TEST_F(SaveTags, EveryFileHoldsItsPictureAndItsTrueResolution)
{
    for (int quality = 0; quality < 2; ++quality) {
        int w = 0, h = 0;
        StoredSize(2, quality, 0, 0, w, h);
        const std::string file = Store(w, h);
        for (int kind = 0; kind < 3; ++kind) {
            const Documented* documented = nullptr;
            for (const Documented& d : Table)
                if (d.mode == 2 && d.kind == kind && d.quality == quality)
                    documented = &d;
            ASSERT_TRUE(documented);
            for (OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Png, OutputFormat::Tiff})
                for (int code : {0, 1}) {
                    const std::string what = std::string(OutputExtension(format)) + " " + Kinds[kind].name + " q" +
                                             std::to_string(quality) + " code " + std::to_string(code);
                    const SaveEncoding encoding = EncodingFor(format, Kinds[kind]);
                    const PreparedPicture prepared = PreparePictureForSave(file, code, encoding);
                    ASSERT_EQ(prepared.Status, PrepareStatus::Encoded) << what;
                    const std::vector<BYTE> bytes = prepared.Bytes();
                    if (code == 1)  // the reference path once per format and kind
                        EXPECT_TRUE(bytes == PreparePictureForSaveReference(file, code, encoding).Bytes()) << what;
                    DecodedPicture decoded;
                    ASSERT_EQ(DecodePicture(bytes.data(), bytes.size(), decoded), DecodeStatus::Ok) << what;
                    int tw = w, th = h;
                    const std::vector<BYTE> expected = RotateFlipPicture(pictures[file].data(), tw, th, code);
                    ASSERT_EQ(decoded.Width, tw) << what;
                    ASSERT_EQ(decoded.Height, th) << what;
                    if (format == OutputFormat::Jpeg) {
                        long total = 0;
                        for (size_t i = 0; i < expected.size(); ++i)
                            total += std::abs(int(decoded.Pixels[i]) - int(expected[i]));
                        EXPECT_LE(double(total) / expected.size(), 3.0) << what;
                    } else {
                        EXPECT_TRUE(decoded.Pixels == expected) << what;
                    }
                    const int dpiAcross = code == 1 ? documented->dpiY : documented->dpiX;
                    const int dpiDown = code == 1 ? documented->dpiX : documented->dpiY;
                    EXPECT_EQ(std::lround(decoded.DpiX), dpiAcross) << what;
                    EXPECT_EQ(std::lround(decoded.DpiY), dpiDown) << what;
                    EXPECT_TRUE(Contains(bytes, "Vistrel Tool 2.0")) << what;
                    EXPECT_TRUE(Contains(bytes, std::string(Kinds[kind].name) + ", Scan Quality 1800 DPI")) << what;
                    if (format != OutputFormat::Png)
                        EXPECT_TRUE(Contains(bytes, "2026:12:15 10:20:30")) << what;
                    if (format != OutputFormat::Tiff)
                        EXPECT_TRUE(SaysSrgbInExif(bytes)) << what;
                }
        }
    }
}

TEST_F(SaveTags, JpegKeepsTurboJpegsPictureDataAndAddsOnlyItsHeaders)
{
    const std::string file = Store(96, 64);
    SaveEncoding plain;
    ASSERT_TRUE(GetImageCLSID("image/jpeg", &plain.Encoder));
    const std::vector<BYTE> before = PreparePictureForSave(file, 0, plain).Bytes();
    const std::vector<BYTE> after = PreparePictureForSave(file, 0, EncodingFor(OutputFormat::Jpeg, Kinds[0])).Bytes();
    ASSERT_GT(after.size(), before.size());
    // SOI and APP0 as before but for the density (dots per inch, 96 px over 36 mm = 68 dpi)...
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 13, after.begin()));
    EXPECT_EQ(after[13], 1);
    EXPECT_EQ(after[14] * 256 + after[15], 68);
    EXPECT_EQ(after[16] * 256 + after[17], 68);
    // ... then an APP1 "Exif" segment and an APP2 "ICC_PROFILE" segment with the TIFF's
    // profile, then every byte TurboJPEG wrote after its APP0.
    ASSERT_EQ(after[20], 0xFF);
    ASSERT_EQ(after[21], 0xE1);
    const size_t app1 = 2 + (after[22] << 8 | after[23]);
    EXPECT_EQ(std::string(after.begin() + 24, after.begin() + 30), std::string("Exif\0\0", 6));
    const size_t at = 20 + app1;
    ASSERT_EQ(after[at], 0xFF);
    ASSERT_EQ(after[at + 1], 0xE2);
    const size_t app2 = 2 + (after[at + 2] << 8 | after[at + 3]);
    EXPECT_EQ(std::string(after.begin() + at + 4, after.begin() + at + 18), std::string("ICC_PROFILE\0\1\1", 14));
    EXPECT_TRUE(std::equal(SrgbIccProfile().begin(), SrgbIccProfile().end(), after.begin() + at + 18,
                           after.begin() + at + app2));
    EXPECT_TRUE(std::equal(before.begin() + 20, before.end(), after.begin() + at + app2, after.end()));
}

TEST_F(SaveTags, PngAndTiffStateSrgbTheirOwnWay)
{
    const std::string file = Store(48, 32);
    const std::vector<BYTE> png = PreparePictureForSave(file, 0, EncodingFor(OutputFormat::Png, Kinds[1])).Bytes();
    for (const char* chunk : {"pHYs", "sRGB", "gAMA", "cHRM", "eXIf", "tEXtSoftware", "tEXtCreation Time"})
        EXPECT_TRUE(Contains(png, chunk)) << chunk;
    EXPECT_TRUE(Contains(png, "Tue, 15 Dec 2026 10:20:30 "));

    const fs::path tif = root / "out.tif";
    std::ofstream(tif, std::ios::binary) << std::string(
        [&] {
            const std::vector<BYTE> b = PreparePictureForSave(file, 0, EncodingFor(OutputFormat::Tiff, Kinds[1])).Bytes();
            return std::string(b.begin(), b.end());
        }());
    TIFF* t = TIFFOpen(tif.c_str(), "r");
    ASSERT_TRUE(t);
    std::uint32_t size = 0;
    void* profile = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_ICCPROFILE, &size, &profile));
    ASSERT_GT(size, 128u);
    // An ICC profile of RGB data with the sRGB description.
    const std::string icc(static_cast<const char*>(profile), size);
    EXPECT_EQ(icc.substr(16, 4), "RGB ");
    EXPECT_NE(icc.find("sRGB"), std::string::npos);
    char* text = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_DATETIME, &text));
    EXPECT_STREQ(text, "2026:12:15 10:20:30");
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_SOFTWARE, &text));
    EXPECT_STREQ(text, "Vistrel Tool 2.0");
    std::uint16_t unit = 0;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit));
    EXPECT_EQ(unit, RESUNIT_INCH);
    TIFFClose(t);
}

// A picture without a known frame (another camera, no type chosen) states no resolution: the
// JPEG keeps TurboJPEG's 1:1 aspect without a unit, PNG has no pHYs, TIFF no resolution.
TEST_F(SaveTags, WithoutAFrameNoResolutionIsClaimed)
{
    const std::string file = Store(40, 30);
    for (OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Png, OutputFormat::Tiff}) {
        SaveEncoding encoding = EncodingFor(format, Kinds[0]);
        encoding.FrameWidthMm = encoding.FrameHeightMm = 0;
        const std::vector<BYTE> bytes = PreparePictureForSave(file, 0, encoding).Bytes();
        DecodedPicture decoded;
        ASSERT_EQ(DecodePicture(bytes.data(), bytes.size(), decoded), DecodeStatus::Ok);
        EXPECT_EQ(decoded.DpiX, 0) << OutputExtension(format);
        EXPECT_TRUE(Contains(bytes, "Vistrel Tool 2.0")) << OutputExtension(format);
    }
}

// The run takes each picture's facts into its file, the date from the time it was taken.
TEST_F(SaveTags, TheRunWritesEachPicturesFacts)
{
    std::array<SaveSlot, SaveSlotCount> slots{};
    slots[0] = {Store(3696, 2464), 0, StoreState::Stored};
    slots[0].Facts.FrameWidthMm = 127.0;
    slots[0].Facts.FrameHeightMm = 127.0 * 2 / 3;
    slots[0].Facts.Description = "Photo, Scan Quality 1800 DPI";
    slots[0].Facts.Taken = 1766000000;
    struct : ISaveRunHost {
        void PumpMessages() override {}
        void SetStatusText(const std::string&) override {}
        void SetProgressPos(int) override {}
        bool StopRequested() override { return false; }
    } host;
    CMessageBoxRecorder messages;
    SaveOptions options;
    options.Format = OutputFormat::Png;
    options.Software = "Vistrel Tool 2.0";
    fs::create_directories(root / "out");
    ASSERT_TRUE(RunSave((root / "out").string(), slots, host, options)[0]);
    DecodedPicture png;
    ASSERT_EQ(LoadPictureFile((root / "out" / "IMG_0001.png").string(), png), DecodeStatus::Ok);
    EXPECT_EQ(std::lround(png.DpiX), 739);
    EXPECT_EQ(std::lround(png.DpiY), 739);
    std::ifstream in(root / "out" / "IMG_0001.png", std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(Contains(bytes, "Photo, Scan Quality 1800 DPI"));
    EXPECT_TRUE(Contains(bytes, ExifDateTime(1766000000)));
}

// What exiftool reads in each format: the same make, model, date, description and sRGB colour
// space in an EXIF directory (the TIFF's own, the JPEG's APP1, the PNG's eXIf), the sRGB ICC
// profile in the JPEG and the TIFF, and nothing its validation warns about (skipped where
// exiftool is not installed: scripts/setup installs it).
TEST_F(SaveTags, ExiftoolReadsTheSameTagsInEveryFormatAndWarnsOfNothing)
{
    if (!Installed("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    const std::string file = Store(640, 426);
    for (OutputFormat format : {OutputFormat::Jpeg, OutputFormat::Png, OutputFormat::Tiff}) {
        const fs::path out = root / (std::string("tags.") + OutputExtension(format));
        const std::vector<BYTE> bytes = PreparePictureForSave(file, 1, EncodingFor(format, Kinds[0])).Bytes();
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::string tags = CommandOutput("/usr/bin/exiftool -s -s -s -EXIF:Make -EXIF:Model "
                                               "-EXIF:DateTimeOriginal -EXIF:ColorSpace -ImageDescription "
                                               "-ICC_Profile:ProfileDescription '" +
                                               out.string() + "'");
        const std::string profile = format == OutputFormat::Png ? "" : "sRGB built-in\n";
        EXPECT_EQ(tags,
                  "Vistrel\nFilm Scanner 3A7C:0B21\n2026:12:15 10:20:30\nsRGB\nfilm, Scan Quality 1800 DPI\n" + profile)
            << OutputExtension(format);
        EXPECT_EQ(ExiftoolComplaints(out.string()), "") << OutputExtension(format);
    }
}

// What a person's tools read: ImageMagick's identify shows the documented density and unit
// (skipped where it is not installed).
TEST_F(SaveTags, IdentifyShowsTheDocumentedDensity)
{
    if (::access("/usr/bin/identify", X_OK) != 0)
        GTEST_SKIP() << "identify (imagemagick) is not installed";
    const std::string file = Store(3696, 2464);
    // identify shows PNG's pixels per metre as pixels per centimetre: 2608 dpi is 102677 per metre.
    const struct {
        OutputFormat format;
        double density;
        const char* unit;
    } cases[] = {
        {OutputFormat::Jpeg, 2608, "PixelsPerInch"},
        {OutputFormat::Png, 1026.77, "PixelsPerCentimeter"},
        {OutputFormat::Tiff, 2608, "PixelsPerInch"},
    };
    for (const auto& c : cases) {
        const fs::path out = root / (std::string("shown.") + OutputExtension(c.format));
        const std::vector<BYTE> bytes = PreparePictureForSave(file, 0, EncodingFor(c.format, Kinds[0])).Bytes();
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::string command = "/usr/bin/identify -format '%x %y %U' '" + out.string() + "' 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        double x = 0, y = 0;
        char unit[64] = {};
        const int read = std::fscanf(pipe, "%lf %lf %63s", &x, &y, unit);
        ::pclose(pipe);
        ASSERT_EQ(read, 3) << OutputExtension(c.format);
        EXPECT_NEAR(x, c.density, 0.005) << OutputExtension(c.format);
        EXPECT_NEAR(y, c.density, 0.005) << OutputExtension(c.format);
        EXPECT_STREQ(unit, c.unit) << OutputExtension(c.format);
    }
}
