// The save run's file formats: JPEG at a chosen quality, PNG and TIFF; the numbering rule across
// all three.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <turbojpeg.h>

#include "pictures/ImageOrientation.h"
#include "pictures/ImageSaving.h"
#include "pictures/SavePicture.h"
#include "platform/MessageBox.h"
#include "processing/ImageCodecs.h"
#include "processing/PicConver.h"
#include "processing/StoreBitmap.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, which then fails the comparison with the
// expected bytes.
std::vector<BYTE> ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Never asks for a stop, so a run with this host goes through its whole list.
struct SilentHost : ISaveRunHost {
    void PumpMessages() override {}
    void SetStatusText(const std::string&) override {}
    void SetProgressPos(int) override {}
    bool StopRequested() override { return false; }
};

// Keeps the pixels of each stored bitmap beside its file, so a test can work out the expected
// picture without reading the file back.
class SaveFormats : public testing::Test {
protected:
    // Must stay above root, which is initialised from it.
    ScratchFolder scratch{"save-formats"};
    void SetUp() override
    {
        fs::create_directories(root / "out");
    }

    // A store bitmap of smooth content with noise and a sharp marker; `grey` makes every pixel
    // grey, as B&W film is developed.
    std::string Store(const std::string& name, int w, int h, unsigned seed, bool grey = false)
    {
        // A fixed seed gives the same picture on every run, so the JPEG limits below are met or
        // missed repeatably.
        std::mt19937 rng(seed);
        std::vector<BYTE> pixels(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE* p = &pixels[(size_t(y) * w + x) * 3];
                // A bright block in one corner, at 68 x 44 the columns 0 to 12 and rows 34 to 43.
                // It makes the picture lopsided, so a wrong turn or flip shows up.
                const bool marker = x < w / 5 && y > h * 3 / 4;
                // No byte wraps round at the sizes used: at 96 x 64 the largest is (95 * 3 + 63) /
                // 2 + 40 + 7 = 221, still below the marker's 240.
                for (int c = 0; c < 3; ++c)
                    p[c] = marker ? 240 : static_cast<BYTE>((x * (c + 1) + y) / 2 + 40 + rng() % 8);
                if (grey)
                    p[1] = p[2] = p[0];
            }
        const fs::path file = root / name;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a string.
        EXPECT_TRUE(WriteStoreBitmap(fd, pixels.data(), w, h));
        ::close(fd);
        // The key is the path that is returned. Storing under the same name again replaces both
        // the file and this entry.
        stored[file.string()] = pixels;
        return file.string();
    }

    // Quality counts only for JPEG; the other formats get -1 whatever the caller passes.
    static SaveEncoding EncodingOf(OutputFormat format, int quality)
    {
        SaveEncoding encoding;
        EXPECT_TRUE(GetImageCLSID(OutputMimeType(format), &encoding.Encoder));
        encoding.Quality = format == OutputFormat::Jpeg ? quality : -1;
        return encoding;
    }

    const fs::path root = scratch.Path();
    std::map<std::string, std::vector<BYTE>> stored;
    // Records the message boxes, so a test can check that a run reported nothing.
    CMessageBoxRecorder messages;
};

const char* Name(OutputFormat format)
{
    return OutputExtension(format);
}

}  // namespace

// Every format at two JPEG qualities, every rotate/flip code, colour and grey: the fast
// preparation gives the reference's bytes; PNG and TIFF decode to the turned stored bitmap byte
// for byte, JPEG within its quantisation.
TEST_F(SaveFormats, EachFormatHoldsTheTurnedPicture)
{
    // A worst of 0 also selects the exact comparison in the loop, so a lossless format needs no
    // separate flag.
    const struct {
        OutputFormat format;
        int quality;
        int worst;        // the largest difference allowed per byte
        double average;   // and on average
    } cases[] = {
        {OutputFormat::Jpeg, 75, 40, 3.5},
        {OutputFormat::Jpeg, 95, 24, 2.5},
        {OutputFormat::Png, -1, 0, 0},
        {OutputFormat::Tiff, -1, 0, 0},
    };
    // 68 pixels make rows of 204 bytes, a multiple of 4, so these bitmaps need no row padding.
    const std::string colour = Store("Tmp0.bmp", 68, 44, 1);
    const std::string grey = Store("Tmp1.bmp", 68, 44, 2, true);
    for (const auto& c : cases)
        for (const std::string& file : {colour, grey})
            for (int code = 0; code < 8; ++code) {
                const std::string what = std::string(Name(c.format)) + " q" + std::to_string(c.quality) + " code " +
                                         std::to_string(code) + (file == grey ? " grey" : " colour");
                const SaveEncoding encoding = EncodingOf(c.format, c.quality);
                const PreparedPicture fast = PreparePictureForSave(file, code, encoding);
                const PreparedPicture reference = PreparePictureForSaveReference(file, code, encoding);
                // Checked before the bytes: two failed preparations would both be empty and
                // compare equal.
                ASSERT_EQ(fast.Status, PrepareStatus::Encoded) << what;
                EXPECT_TRUE(fast.Bytes() == reference.Bytes()) << what;

                const std::vector<BYTE> bytes = fast.Bytes();
                DecodedPicture decoded;
                ASSERT_EQ(DecodePicture(bytes.data(), bytes.size(), decoded), DecodeStatus::Ok) << what;
                // The decoder is not told which format to expect, so a file of the wrong format
                // could still decode; this makes sure the chosen one was written.
                const CImageCodec* codec = FindEncoderByMimeType(OutputMimeType(c.format));
                ASSERT_TRUE(codec && codec->Recognises(bytes.data(), bytes.size())) << what;
                // Set afresh for every code, because RotateFlipPicture changes them to the turned
                // picture's size, swapped after a quarter turn.
                int w = 68, h = 44;
                const std::vector<BYTE> expected = RotateFlipPicture(stored[file].data(), w, h, code);
                ASSERT_EQ(decoded.Width, w) << what;
                ASSERT_EQ(decoded.Height, h) << what;
                if (c.worst == 0) {
                    EXPECT_TRUE(decoded.Pixels == expected) << what << ": lossless must be byte for byte";
                    continue;
                }
                long total = 0;
                int worst = 0;
                for (size_t i = 0; i < expected.size(); ++i) {
                    const int d = std::abs(int(decoded.Pixels[i]) - int(expected[i]));
                    total += d;
                    worst = std::max(worst, d);
                }
                EXPECT_LE(worst, c.worst) << what;
                // The picture has 68 * 44 * 3 = 8976 bytes, so an average of 3.5 allows a total
                // difference of 31416.
                EXPECT_LE(double(total) / expected.size(), c.average) << what;
            }
}

// At quality 75 the JPEG path writes what it always wrote: TurboJPEG's own file of the turned
// picture, 4:2:0, no flags.
TEST_F(SaveFormats, JpegAtTheDefaultQualityIsTurboJpegsOwnFile)
{
    const std::string file = Store("Tmp0.bmp", 96, 64, 3);
    for (int code : {0, 1, 6}) {
        int w = 96, h = 64;
        const std::vector<BYTE> turned = RotateFlipPicture(stored[file].data(), w, h, code);
        tjhandle handle = tjInitCompress();
        // A null pointer with size 0 makes TurboJPEG allocate the buffer itself, which is why
        // tjFree has to release it.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // w is already the turned width here, so the row length w * 3 fits the turned pixels.
        ASSERT_EQ(tjCompress2(handle, turned.data(), w, w * 3, h, TJPF_BGR, &jpeg, &size, TJSAMP_420, 75,
                              TJFLAG_BOTTOMUP),
                  0);
        // Copied before tjFree takes the buffer away.
        const std::vector<BYTE> expected(jpeg, jpeg + size);
        tjFree(jpeg);
        tjDestroy(handle);
        EXPECT_TRUE(PreparePictureForSave(file, code, EncodingOf(OutputFormat::Jpeg, 75)).Bytes() == expected)
            << code;
        // The same picture at 90 must differ, which shows that the chosen quality really reaches
        // the encoder.
        EXPECT_FALSE(PreparePictureForSave(file, code, EncodingOf(OutputFormat::Jpeg, 90)).Bytes() == expected)
            << code;
    }
}

TEST_F(SaveFormats, TheRunWritesTheChosenFormat)
{
    std::array<SaveSlot, SaveSlotCount> slots{};
    slots[0] = {Store("Tmp0.bmp", 40, 30, 4), 1, StoreState::Stored};
    slots[1] = {Store("Tmp1.bmp", 40, 30, 5), 0, StoreState::Stored};
    SilentHost host;
    SaveOptions options;
    options.Format = OutputFormat::Tiff;
    // The run lets go of its pictures once they are written: the expected file is made first.
    SaveEncoding asTheRunDoes = EncodingOf(OutputFormat::Tiff, -1);
    asTheRunDoes.Metadata.Srgb = true;
    struct stat st;
    // The file's time has to be read before the run as well, since it goes into the expected file
    // as the date taken.
    ASSERT_EQ(::stat(slots[0].TempFile.c_str(), &st), 0);
    asTheRunDoes.Metadata.DateTaken = ExifDateTime(st.st_mtime);
    const std::vector<BYTE> expected = PreparePictureForSaveReference(slots[0].TempFile, 1, asTheRunDoes).Bytes();
    // The slots not named in the braces are false, so the empty ones must come back as not saved.
    EXPECT_EQ(RunSave((root / "out").string(), slots, host, options), (SavedSlots{true, true}));
    const fs::path first = root / "out" / "IMG_0001.tif", second = root / "out" / "IMG_0002.tif";
    ASSERT_TRUE(fs::exists(first) && fs::exists(second));
    EXPECT_TRUE(ReadAll(first) == expected);
    // Empty slots are no failure: they must not lead to a message.
    EXPECT_EQ(messages.Count(), 0u);
}

// A number is taken when a file of any format has it: IMG_0001.png after IMG_0001.jpg exists is
// IMG_0002.png, and the gaps between files of other formats are filled.
TEST_F(SaveFormats, NumberingCountsEveryFormat)
{
    const fs::path out = root / "out";
    // The text "keep" is read back at the end to show that no run wrote over these files.
    for (const char* name : {"IMG_0001.jpg", "IMG_0002.png", "IMG_0004.tif", "IMG_0006.jpg"})
        std::ofstream(out / name) << "keep";
    fs::create_symlink(out / "nowhere", out / "IMG_0007.png");  // a dangling link takes its number too
    std::array<SaveSlot, SaveSlotCount> slots{};
    for (int i = 0; i < 3; ++i)
        slots[i] = {Store("Tmp" + std::to_string(i) + ".bmp", 16, 16, 10 + i), 0, StoreState::Stored};
    SilentHost host;
    SaveOptions png;
    png.Format = OutputFormat::Png;
    EXPECT_EQ(RunSave(out.string(), slots, host, png), (SavedSlots{true, true, true}));
    // With 1, 2, 4, 6 and 7 taken, three pictures get the free numbers 3, 5 and 8.
    for (const char* name : {"IMG_0003.png", "IMG_0005.png", "IMG_0008.png"})
        EXPECT_TRUE(fs::exists(out / name)) << name;

    // Then JPEGs and TIFFs go on after every format's numbers.
    for (int i = 0; i < 2; ++i)
        slots[i] = {Store("Tmp" + std::to_string(i) + ".bmp", 16, 16, 20 + i), 0, StoreState::Stored};
    // The first run has let go of this slot's file; left as Stored, the slot would be reported as
    // unreadable.
    slots[2] = {};
    // Without options the run writes JPEG. Numbers 1 to 8 are now taken, so its two pictures
    // become 9 and 10.
    RunSave(out.string(), slots, host);
    EXPECT_TRUE(fs::exists(out / "IMG_0009.jpg"));
    EXPECT_TRUE(fs::exists(out / "IMG_0010.jpg"));
    slots[1] = {};
    slots[0] = {Store("Tmp0.bmp", 16, 16, 30), 0, StoreState::Stored};
    SaveOptions tiff;
    tiff.Format = OutputFormat::Tiff;
    RunSave(out.string(), slots, host, tiff);
    EXPECT_TRUE(fs::exists(out / "IMG_0011.tif"));
    for (const char* name : {"IMG_0001.jpg", "IMG_0002.png", "IMG_0004.tif", "IMG_0006.jpg"}) {
        std::ifstream keep(out / name);
        std::string content;
        keep >> content;
        EXPECT_EQ(content, "keep") << name << " was overwritten";
    }
    // Only the dangling link has number 7. A test that follows links would call it free, so the
    // link itself must count.
    EXPECT_TRUE(OutputNumberTaken(out.string(), 7));
    // 11 was the last number written, so 12 is the first free one.
    EXPECT_FALSE(OutputNumberTaken(out.string(), 12));
    EXPECT_EQ(messages.Count(), 0u);
}
