/*
 * Checks the path of a picture from pixels in memory to a bitmap in the temporary folder: bilinear
 * scaling, the size chosen by device mode, and the worker that writes the file. The scaling tests
 * use small pictures with hand-worked bytes, then compare the banded writer with a reference
 * scaled in one piece. The worker tests call StoreImageThread directly on the test's own thread,
 * so the scratch folder and the message recorder can be examined as soon as it returns.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <vector>

#include "pictures/SavePicture.h"
#include "pictures/StoreImageThread.h"
#include "platform/MessageBox.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

std::vector<BYTE> Resize(const std::vector<BYTE>& src, int sw, int sh, int tw, int th)
{
    // The target starts as 0xEE so that a byte the scaler skips shows up as a mismatch instead of
    // passing as a black one.
    std::vector<BYTE> out(size_t(tw) * th * 3, 0xEE);
    EXPECT_TRUE(ResizeBilinear(src.data(), out.data(), sw, sh, tw, th));
    return out;
}

TEST(ResizeBilinear, BlendsLinearlyAndTruncates)
{
    // One row of two grey pixels, 0 and 100, to five: x = 0, .25, .5, .75, 1.
    const std::vector<BYTE> src = {0, 0, 0, 100, 100, 100};
    const auto out = Resize(src, 2, 1, 5, 1);
    const int expected[] = {0, 25, 50, 75, 100};
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(out[j * 3], expected[j]) << j;

    // The same vertically, with channels kept apart: 10 -> 11 over three rows gives 10, 10, 11.
    const std::vector<BYTE> column = {10, 20, 30, 11, 21, 31};
    // The middle row lies at y = 0.5, where 10.5, 20.5 and 30.5 lose their fraction; rounding
    // would give 11, 21, 31.
    const auto tall = Resize(column, 1, 2, 1, 3);
    EXPECT_EQ(tall, (std::vector<BYTE>{10, 20, 30, 10, 20, 30, 11, 21, 31}));
}

TEST(ResizeBilinear, EndRowsAndColumnsCopyTheSourceCorners)
{
    std::mt19937 rng(3);
    const int sw = 7, sh = 5, tw = 23, th = 11;
    std::vector<BYTE> src(sw * sh * 3);
    for (BYTE& b : src)
        b = static_cast<BYTE>(rng());
    const auto out = Resize(src, sw, sh, tw, th);
    auto px = [](const std::vector<BYTE>& p, int w, int r, int c) { return std::vector<BYTE>(&p[(r * w + c) * 3], &p[(r * w + c) * 3] + 3); };
    // The ends are pinned to each other: target column 22 of 23 maps to 22 * 6 / 22 = 6, the last
    // source column, so no blending touches a corner.
    EXPECT_EQ(px(out, tw, 0, 0), px(src, sw, 0, 0));
    EXPECT_EQ(px(out, tw, 0, tw - 1), px(src, sw, 0, sw - 1));
    EXPECT_EQ(px(out, tw, th - 1, 0), px(src, sw, sh - 1, 0));
    EXPECT_EQ(px(out, tw, th - 1, tw - 1), px(src, sw, sh - 1, sw - 1));
}

// A side of one pixel has no second pixel to blend with and a span of 0, so the scaler must
// neither read past the source nor divide by tw - 1 = 0.
TEST(ResizeBilinear, SinglePixelSourcesAndTargetsStayInside)
{
    const std::vector<BYTE> one = {1, 2, 3};
    EXPECT_EQ(Resize(one, 1, 1, 3, 2), (std::vector<BYTE>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
    const std::vector<BYTE> row = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Resize(row, 2, 1, 1, 1), (std::vector<BYTE>{1, 2, 3}));
}

// The store's file written a band at a time is the whole resized picture written at once:
// padded rows, heights over several bands, reductions and single rows among the sizes.
TEST(ResizeBilinear, TheBandedStoreFileIsTheWholeOnesBytes)
{
    ScratchFolder scratch("store-bands");
    std::mt19937 rng(8);
    struct Size {
        int sw, sh, tw, th;
    };
    // Each width gives a row that is not a multiple of four bytes: 74 * 3 = 222 is padded to 224,
    // 91 * 3 = 273 to 276.
    const Size sizes[] = {{40, 30, 74, 61}, {13, 300, 27, 601}, {64, 9, 33, 5}, {5, 1, 9, 1}, {90, 200, 91, 513}};
    for (const Size& z : sizes) {
        std::vector<BYTE> src(size_t(z.sw) * z.sh * 3);
        for (BYTE& b : src)
            b = static_cast<BYTE>(rng());
        std::vector<BYTE> whole(size_t(z.tw) * z.th * 3);
        ASSERT_TRUE(ResizeBilinearReference(src.data(), whole.data(), z.sw, z.sh, z.tw, z.th));
        const fs::path a = scratch.Path() / "whole.bmp", b = scratch.Path() / "bands.bmp";
        int fd = ::open(a.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_TRUE(WriteStoreBitmap(fd, whole.data(), z.tw, z.th, StoreEnlargement::Double));
        ::close(fd);
        fd = ::open(b.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_TRUE(WriteEnlargedStoreBitmap(fd, src.data(), z.sw, z.sh, z.tw, z.th, StoreEnlargement::Double));
        ::close(fd);
        std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
        const std::vector<char> wa{std::istreambuf_iterator<char>(ia), {}}, wb{std::istreambuf_iterator<char>(ib), {}};
        EXPECT_TRUE(wa == wb) << z.sw << "x" << z.sh << " -> " << z.tw << "x" << z.th;
    }
}

TEST(StoredSize, ByDeviceModeAndQuality)
{
    struct Case {
        int mode, quality, w, h, ew, eh;
    };
    // Modes 0, 1 and 2 have a fixed size whatever the shape of the source, so 4000x2000 still
    // becomes 3696x2464; mode 3 keeps the source size. Quality 1 doubles both sides, as in 640x480
    // to 1280x960.
    const Case cases[] = {
        {1, 0, 2000, 1500, 2520, 1680}, {1, 1, 2000, 1500, 5040, 3360}, {0, 0, 3200, 2112, 3696, 2464},
        {0, 0, 3696, 2464, 3696, 2464}, {0, 1, 3696, 2464, 7392, 4928}, {0, 0, 4000, 2000, 3696, 2464},
        {2, 0, 2048, 1365, 2048, 1365}, {2, 0, 640, 480, 2048, 1365},   {3, 0, 640, 480, 640, 480},
        {3, 1, 640, 480, 1280, 960},
    };
    for (const Case& c : cases) {
        int w, h;
        StoredSize(c.mode, c.quality, c.w, c.h, w, h);
        EXPECT_EQ(w, c.ew) << "mode " << c.mode << " quality " << c.quality << " " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh);
    }
}

class StoreWorker : public testing::Test {
protected:
    ScratchFolder scratch{"store-worker"};

    // The record and its pixels come from new and no test frees them; they go to StoreImageThread
    // with the call. The pattern wraps at 256, so byte 37 is 259 - 256 = 3.
    CThreadData* Record(int w, int h, int mode, int quality, const std::string& name)
    {
        auto* data = new CThreadData;
        data->Pixels = new BYTE[size_t(w) * h * 3];
        for (size_t i = 0; i < size_t(w) * h * 3; ++i)
            data->Pixels[i] = static_cast<BYTE>(i * 7);
        data->Width = w;
        data->Height = h;
        data->TempFile = (dir / name).string();
        data->DeviceMode = mode;
        data->ScanQuality = quality;
        return data;
    }

    // Must stay declared after scratch: members are initialised in declaration order, and this one
    // reads scratch.Path().
    const fs::path dir = scratch.Path();
    CMessageBoxRecorder messages;
};

TEST_F(StoreWorker, WritesTheEnlargedBitmapUnderItsNameOnly)
{
    // 3600 DPI: kept at the 1800 DPI size of the mode, the file asking for the last enlargement.
    EXPECT_EQ(StoreImageThread(Record(1000, 600, 1, 1, "Tmp0.bmp")), 0u);
    ASSERT_TRUE(fs::exists(dir / "Tmp0.bmp"));
    // A row of 2520 * 3 = 7560 bytes divides by four, so there is no padding to count beyond the
    // 54 header bytes.
    EXPECT_EQ(fs::file_size(dir / "Tmp0.bmp"), 54u + 2520u * 1680 * 3);
    EXPECT_FALSE(fs::exists(dir / "Tmp0.bmp.part"));
    std::ifstream in(dir / "Tmp0.bmp", std::ios::binary);
    char header[26];
    in.read(header, sizeof header);
    int32_t w, h;
    std::memcpy(&w, header + 18, 4);
    std::memcpy(&h, header + 22, 4);
    EXPECT_EQ(w, 2520);
    EXPECT_EQ(h, 1680);
    // The reserved header bytes carry the enlargement still owed; the loader below applies it and
    // returns 2520 * 2 = 5040 by 1680 * 2 = 3360.
    EXPECT_EQ(std::string(header + 6, 2), "X2");
    DecodedPicture saved;
    ASSERT_EQ(LoadStoredPictureFile((dir / "Tmp0.bmp").string(), saved), DecodeStatus::Ok);
    EXPECT_EQ(saved.Width, 5040);
    EXPECT_EQ(saved.Height, 3360);
    EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(StoreWorker, KeepsAnotherCamerasPictureAsItIs)
{
    StoreImageThread(Record(64, 48, 3, 0, "Tmp1.bmp"));
    ASSERT_TRUE(fs::exists(dir / "Tmp1.bmp"));
    std::ifstream in(dir / "Tmp1.bmp", std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 64 * 3 = 192 is already a multiple of four, so the file can be compared with the record byte
    // for byte, which also shows that the rows keep their order in memory.
    ASSERT_EQ(file.size(), 54u + 64 * 48 * 3);
    for (size_t i = 0; i < 64 * 48 * 3; ++i)
        ASSERT_EQ(static_cast<BYTE>(file[54 + i]), static_cast<BYTE>(i * 7));
}

TEST_F(StoreWorker, AFileThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    StoreImageThread(Record(16, 16, 3, 0, "missing-folder/Tmp0.bmp"));
    const auto entries = messages.Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The folder, the system's reason, and what to do.
    EXPECT_EQ(entries[0].Text,
              "The picture could not be kept in the temporary folder \"" + (dir / "missing-folder").string() +
                  "\": " + std::strerror(ENOENT) +
                  ".\n\nCheck that the folder exists and can be written to, then take the picture again.");
    EXPECT_EQ(entries[0].Flags & MB_ICONMASK, MB_ICONERROR);
    // Neither a partial file nor the missing folder itself may have been created.
    EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
