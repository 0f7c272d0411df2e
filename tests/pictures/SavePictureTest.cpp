#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "pictures/ImageSaving.h"
#include "pictures/SavePicture.h"
#include "pictures/StoreImageThread.h"
#include "platform/MessageBox.h"
#include "processing/PicConver.h"
#include "processing/StoreBitmap.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

std::vector<BYTE> ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

class SavePicture : public testing::Test {
protected:
    ScratchFolder scratch{"save-picture"};
    void SetUp() override
    {
        fs::create_directories(root / "out");
        ASSERT_TRUE(GetImageCLSID("image/jpeg", &jpeg));
    }

    // A store bitmap of noisy, smooth content (so the JPEG has real work).
    std::string Store(const std::string& name, int w, int h, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::vector<BYTE> pixels(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels[(size_t(y) * w + x) * 3 + c] = static_cast<BYTE>((x * (c + 1) + y * 2) + rng() % 16);
        const fs::path file = root / name;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_TRUE(WriteStoreBitmap(fd, pixels.data(), w, h));
        ::close(fd);
        return file.string();
    }

    void ExpectSameAsReference(const std::string& file, const std::string& what)
    {
        for (int code = 0; code < 8; ++code) {
            const PreparedPicture fast = PreparePictureForSave(file, code, jpeg);
            const PreparedPicture reference = PreparePictureForSaveReference(file, code, jpeg);
            EXPECT_EQ(fast.Status, reference.Status) << what << " code " << code;
            EXPECT_TRUE(fast.Bytes() == reference.Bytes()) << what << " code " << code;
        }
    }

    const fs::path root = scratch.Path();
    CLSID jpeg;
};

TEST_F(SavePicture, GivesTheReferenceJpegBytesForEveryCode)
{
    // Store form (rows need no padding), larger than one turning tile; a width whose rows are
    // padded goes through the general reader, as does a bitmap that carries a resolution.
    ExpectSameAsReference(Store("Tmp0.bmp", 132, 70, 1), "store form");
    ExpectSameAsReference(Store("Tmp1.bmp", 37, 21, 2), "padded rows");
    const std::string withDpi = Store("Tmp2.bmp", 40, 24, 3);
    {
        std::fstream f(withDpi, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(38);
        const char ppm[8] = {0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0};  // 72 DPI
        f.write(ppm, sizeof ppm);
    }
    ExpectSameAsReference(withDpi, "with a resolution");
    EXPECT_EQ(PreparePictureForSave(withDpi, 0, jpeg).Status, PrepareStatus::Encoded);
}

TEST_F(SavePicture, FollowsTurboJpegsEnvironmentAsTheReferenceDoes)
{
    const std::string file = Store("Tmp0.bmp", 96, 80, 8);
    const std::vector<BYTE> plain = PreparePictureForSaveReference(file, 0, jpeg).Bytes();
    ::setenv("TJ_OPTIMIZE", "1", 1);
    ExpectSameAsReference(file, "with TJ_OPTIMIZE");
    const std::vector<BYTE> optimized = PreparePictureForSaveReference(file, 0, jpeg).Bytes();
    ::unsetenv("TJ_OPTIMIZE");
    EXPECT_NE(optimized, plain) << "the switch changes the file, so it must be followed";
}

TEST_F(SavePicture, FailsAsTheReferenceDoes)
{
    const std::string truncated = Store("Tmp0.bmp", 64, 32, 4);
    fs::resize_file(truncated, 54 + 64 * 3 * 20);
    std::ofstream(root / "Tmp1.bmp") << "BM not a bitmap";
    for (const fs::path& file : {fs::path(truncated), root / "Tmp1.bmp", root / "missing.bmp", root / "out"}) {
        EXPECT_EQ(PreparePictureForSave(file.string(), 1, jpeg).Status, PrepareStatus::Unreadable) << file;
        EXPECT_EQ(PreparePictureForSaveReference(file.string(), 1, jpeg).Status, PrepareStatus::Unreadable) << file;
    }
}

TEST_F(SavePicture, StoreFormIsReadAsTheGeneralReaderReadsIt)
{
    const std::string file = Store("Tmp0.bmp", 20, 9, 5);
    StoredPicture stored;
    ASSERT_EQ(ReadStoreBitmapFile(file, stored), DecodeStatus::Ok);
    DecodedPicture decoded;
    ASSERT_EQ(LoadPictureFile(file, decoded), DecodeStatus::Ok);
    ASSERT_EQ(stored.Width, decoded.Width);
    ASSERT_EQ(stored.Height, decoded.Height);
    EXPECT_TRUE(std::equal(decoded.Pixels.begin(), decoded.Pixels.end(), stored.Pixels.Data.get()));
    EXPECT_EQ(ReadStoreBitmapFile(Store("Tmp1.bmp", 21, 9, 6), stored), DecodeStatus::NotThisFormat)
        << "padded rows are left to the general reader";
}

// What a run with no facts of a picture encodes it with: its file's time as the date taken, sRGB.
SaveEncoding AsTheRunDoes(const std::string& tempFile, const CLSID& encoder)
{
    SaveEncoding encoding(encoder);
    encoding.Metadata.Srgb = true;
    struct stat st;
    if (::stat(tempFile.c_str(), &st) == 0)
        encoding.Metadata.DateTaken = ExifDateTime(st.st_mtime);
    return encoding;
}

struct QuietHost : ISaveRunHost {
    std::vector<std::string> events;
    int pumps = 0;
    int stopAtPump = 0;
    void PumpMessages() override { events.push_back("pump " + std::to_string(++pumps)); }
    void SetStatusText(const std::string& t) override { events.push_back(t); }
    void SetProgressPos(int p) override { events.push_back("pos " + std::to_string(p)); }
    void PictureStarted(int number, int count) override
    {
        events.push_back("start " + std::to_string(number) + "/" + std::to_string(count));
    }
    bool StopRequested() override { return stopAtPump > 0 && pumps >= stopAtPump; }
};

TEST_F(SavePicture, AFullRunWritesEachPictureInListOrderAsTheReferenceWouldEncodeIt)
{
    CMessageBoxRecorder messages;
    std::array<SaveSlot, SaveSlotCount> slots;
    for (int i = 0; i < SaveSlotCount; ++i)
        slots[i] = {Store("Tmp" + std::to_string(i) + ".bmp", 48 + 4 * (i % 3), 30 + i, 20 + i), (i * 5) % 8,
                    StoreState::Stored};
    slots[3].State = StoreState::Failed;  // named in the message, never read
    slots[7].TempFile = (root / "gone.bmp").string();  // stored, but its file went: reported, number used
    // The run removes what it has saved: the reference is made first.
    std::array<std::vector<BYTE>, SaveSlotCount> reference;
    for (int i = 0; i < SaveSlotCount; ++i)
        reference[i] = PreparePictureForSaveReference(slots[i].TempFile, slots[i].Orientation, AsTheRunDoes(slots[i].TempFile, jpeg)).Bytes();
    QuietHost host;
    const SavedSlots saved = RunSave((root / "out").string(), slots, host);

    int number = 0;
    std::vector<std::string> expected;
    for (int i = 0; i < SaveSlotCount; ++i) {
        if (i == 3)
            continue;
        ++number;
        const fs::path out = root / "out" / OutputFileName(number);
        expected.push_back("pump " + std::to_string(number));
        expected.push_back("start " + std::to_string(number) + "/11");
        if (i == 7) {
            EXPECT_FALSE(saved[i]);
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_TRUE(saved[i]) << i;
            EXPECT_TRUE(ReadAll(out) == reference[i])
                << "slot " << i << " as " << out.filename();
        }
        expected.push_back("Saving pictures: " + std::to_string(number) + " done, " + std::to_string(11 - number) +
                           " to go");
        expected.push_back("pos " + std::to_string(number));
    }
    EXPECT_EQ(host.events, expected);
    ASSERT_EQ(messages.Count(), 2u);
    EXPECT_EQ(messages.Entries()[0].Text.rfind("Could not save \"" + (root / "out" / "IMG_0007.jpg").string() +
                                                   "\": its temporary file could not be read.",
                                               0),
              0u);
    EXPECT_EQ(messages.Entries()[1].Text.rfind("Picture 4 of the list could not be saved", 0), 0u);
}

TEST_F(SavePicture, AStopLeavesThePicturePreparedAheadUnwritten)
{
    CMessageBoxRecorder messages;
    std::array<SaveSlot, SaveSlotCount> slots;
    for (int i = 0; i < 4; ++i)
        slots[i] = {Store("Tmp" + std::to_string(i) + ".bmp", 64, 48, 40 + i), 1, StoreState::Stored};
    QuietHost host;
    host.stopAtPump = 2;
    const SavedSlots saved = RunSave((root / "out").string(), slots, host);
    EXPECT_EQ(saved, (SavedSlots{true, false, false, false}));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
    EXPECT_EQ(messages.Count(), 0u);
    // Only the saved picture's file has gone.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fs::exists(slots[i].TempFile), !saved[i]) << i;
}

// A 3600 DPI picture is stored at its 1800 DPI size, its file asking for the last enlargement;
// earlier runs stored it enlarged. Whichever form the temporary file has, the saved file is the
// same, byte for byte, in every format and for every rotate/flip code, through the save run's
// own reading and through the straightforward one. Random sizes, padded rows among them.
TEST(SavePictureForms, APictureKeptBeforeItsLastEnlargementSavesAsTheEnlargedOne)
{
    ScratchFolder scratch("save-picture-forms");
    CMessageBoxRecorder quiet;
    std::mt19937 rng(24);
    SaveEncoding encodings[3];
    ASSERT_TRUE(GetImageCLSID("image/jpeg", &encodings[0].Encoder));
    ASSERT_TRUE(GetImageCLSID("image/png", &encodings[1].Encoder));
    ASSERT_TRUE(GetImageCLSID("image/tiff", &encodings[2].Encoder));
    encodings[0].Quality = 90;
    encodings[1].FrameWidthMm = 36;  // a resolution that turns with the picture
    encodings[1].FrameHeightMm = 24;
    for (int round = 0; round < 6; ++round) {
        // Half of them in the store's own form (rows a multiple of 4 bytes, which the save run
        // enlarges by bands), the others with padded rows; the last one is tall and wide enough
        // for the JPEG's bands to go round the enlargement's slots whichever way it is turned.
        const bool storeForm = round % 2 == 1;
        const int step = static_cast<int>(rng() % 22);
        const int w = round == 5 ? 100 : storeForm ? 4 + 4 * step : 5 + 4 * step;
        const int h = round == 5 ? 171 : 2 + static_cast<int>(rng() % 60);
        std::vector<BYTE> pixels(size_t(w) * h * 3);
        for (auto& b : pixels)
            b = static_cast<BYTE>(rng());
        // The store worker, both ways; no device mode: the picture's own size is the 1800 DPI one.
        std::string files[2];
        for (int finalSize = 0; finalSize < 2; ++finalSize) {
            auto* record = new CThreadData;
            record->Pixels = new BYTE[pixels.size()];
            std::copy(pixels.begin(), pixels.end(), record->Pixels);
            record->Width = w;
            record->Height = h;
            record->DeviceMode = 3;
            record->ScanQuality = 1;
            record->FinalSize = finalSize == 1;
            record->TempFile = (scratch / ("Tmp" + std::to_string(round * 2 + finalSize) + ".bmp")).string();
            files[finalSize] = record->TempFile;
            std::string failure;
            StoreImageThread(record, &failure);
            ASSERT_EQ(failure, "");
        }
        const std::string what = std::to_string(w) + " x " + std::to_string(h);
        EXPECT_EQ(fs::file_size(files[0]), StoreBitmapHeaderSize + StoreBitmapRowBytes(w) * h) << what;
        EXPECT_EQ(fs::file_size(files[1]), StoreBitmapHeaderSize + StoreBitmapRowBytes(2 * w) * 2 * h) << what;
        DecodedPicture shown[2];
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(LoadStoredPictureFile(files[i], shown[i]), DecodeStatus::Ok);
        EXPECT_EQ(shown[0].Width, 2 * w);
        EXPECT_TRUE(shown[0].Pixels == shown[1].Pixels) << what;
        for (const SaveEncoding& encoding : encodings)
            for (int code = 0; code < 8; ++code) {
                const std::vector<BYTE> earlier = PreparePictureForSaveReference(files[1], code, encoding).Bytes();
                ASSERT_FALSE(earlier.empty()) << what;
                EXPECT_TRUE(PreparePictureForSave(files[0], code, encoding).Bytes() == earlier) << what << " code " << code;
                EXPECT_TRUE(PreparePictureForSaveReference(files[0], code, encoding).Bytes() == earlier)
                    << what << " code " << code;
                EXPECT_TRUE(PreparePictureForSave(files[1], code, encoding).Bytes() == earlier) << what << " code " << code;
            }
    }
}

}  // namespace
