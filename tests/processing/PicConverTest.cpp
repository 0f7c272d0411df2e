/*
 * Checks the encoder lookup by MIME type and the in-memory conversion from one picture format to
 * another. The conversion tests build a small synthetic picture, encode it and pass it through the
 * fixture's helper, then inspect the bytes, length and position of the output file. Together they
 * pin down a return value with two meanings: TRUE also covers input that gave no picture, so only
 * the output length tells whether anything was written, while FALSE reports output that could not
 * be stored.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PictureFixture.h"
#include "platform/MediaTypes.h"
#include "processing/PicConver.h"

namespace {

TEST(GetImageCLSID, FindsEncodersByExactMimeType)
{
    CLSID clsid = GUID_NULL;
    EXPECT_TRUE(GetImageCLSID(L"image/jpeg", &clsid));
    EXPECT_EQ(clsid, FindEncoderByMimeType("image/jpeg")->Clsid());
    EXPECT_TRUE(GetImageCLSID(L"image/bmp", &clsid));
    EXPECT_TRUE(GetImageCLSID(L"image/tiff", &clsid));
    EXPECT_TRUE(GetImageCLSID("image/png", &clsid));

    // Holds the PNG encoder's id from the last successful lookup, so a miss that cleared or
    // replaced it would show.
    const CLSID before = clsid;
    for (const wchar_t* miss : {L"IMAGE/JPEG", L"image/jpg", L"image/jpeg ", L"image/gif", L"", L"image/j\u00e9peg"})
        EXPECT_FALSE(GetImageCLSID(miss, &clsid));
    EXPECT_EQ(clsid, before);  // untouched when nothing matched
}

class ConvertTest : public testing::Test {
protected:
    // The input as the intake hands it over: the frame attached to a memory file.
    BOOL Convert(std::vector<BYTE>& bytes, CMemFile& output, const std::string& format)
    {
        CMemFile input(1024);
        input.Attach(bytes.data(), bytes.size());
        CPicConver converter;
        BOOL ok = converter.Convert(&input, &output, format);
        // The vector still owns the bytes, so the file lets go of them before it is destroyed.
        input.Detach();
        return ok;
    }
};

TEST_F(ConvertTest, JpegToBmpGivesHeadersThenPixels)
{
    DecodedPicture source = MakePicture(64, 48, 2);
    std::vector<BYTE> jpeg = MakeJpeg(source, 90);
    CMemFile output(1024);
    ASSERT_TRUE(Convert(jpeg, output, "bmp"));
    ASSERT_GE(output.GetLength(), 54u);
    const BYTE* bmp = output.Data();
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    BITMAPINFOHEADER header;
    std::memcpy(&header, bmp + 14, 40);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 64);
    EXPECT_EQ(header.biHeight, 48);
    EXPECT_EQ(header.biBitCount, 24);
    // A row is 64 * 3 = 192 bytes, already a multiple of 4, so there is no padding and the pixels
    // can be compared as one block.
    ASSERT_EQ(output.GetLength(), 54u + 64 * 48 * 3);
    // The pixels from byte 54 are the decoded JPEG.
    DecodedPicture decoded = DecodeOrEmpty(jpeg);
    EXPECT_EQ(std::memcmp(bmp + 54, decoded.Pixels.data(), decoded.Pixels.size()), 0);
}

TEST_F(ConvertTest, ReencodesBetweenFormats)
{
    // Seven pixels make 21-byte rows, which BMP pads to 24, so a padding mistake would change the
    // pixels read back.
    DecodedPicture source = MakePicture(7, 5, 4);
    std::vector<BYTE> png;
    ASSERT_TRUE(FindEncoderByMimeType("image/png")->Encode(PictureView::Of(source), {}, png));
    for (const char* format : {"tiff", "bmp", "png"}) {
        CMemFile output;
        ASSERT_TRUE(Convert(png, output, format));
        std::vector<BYTE> bytes(output.Data(), output.Data() + output.GetLength());
        EXPECT_EQ(DecodeOrEmpty(bytes).Pixels, source.Pixels) << format;
    }
    CMemFile output;
    ASSERT_TRUE(Convert(png, output, "jpeg"));
    // JPEG is lossy, so only the first byte of its start marker is checked, not the pixels.
    EXPECT_EQ(output.Data()[0], 0xFF);
}

TEST_F(ConvertTest, NoPictureOrUnknownFormatGivesTrueAndNoBytes)
{
    std::vector<BYTE> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    CMemFile output;
    EXPECT_TRUE(Convert(junk, output, "bmp"));
    EXPECT_EQ(output.GetLength(), 0u);

    std::vector<BYTE> empty;
    EXPECT_TRUE(Convert(empty, output, "bmp"));
    EXPECT_EQ(output.GetLength(), 0u);

    std::vector<BYTE> jpeg = MakeJpeg(MakePicture(8, 8), 80);
    // Format names match by exact case, and "jpg" does not stand for "jpeg".
    for (const char* format : {"gif", "BMP", "", "jpg"}) {
        EXPECT_TRUE(Convert(jpeg, output, format)) << format;
        EXPECT_EQ(output.GetLength(), 0u) << format;
    }
}

TEST_F(ConvertTest, WritesFromTheStartOfAnOutputThatHoldsDataWithoutTruncating)
{
    std::vector<BYTE> jpeg = MakeJpeg(MakePicture(4, 4), 80);
    // Rows of 12 bytes need no padding: 54 + 48 = 102 bytes, so 10 of the 112 old bytes lie beyond
    // the new picture.
    const std::size_t bmpSize = 54 + 12 * 4;
    CMemFile output;
    std::vector<BYTE> old(bmpSize + 10, 0x5A);
    ASSERT_TRUE(output.Write(old.data(), old.size()));  // position at the end
    ASSERT_TRUE(Convert(jpeg, output, "bmp"));
    ASSERT_EQ(output.GetLength(), bmpSize + 10);
    EXPECT_EQ(output.Data()[0], 'B');
    EXPECT_EQ(output.Data()[bmpSize], 0x5A);  // the old tail stays
    EXPECT_EQ(output.GetPosition(), bmpSize);

    // Converting junk into it writes nothing at all.
    std::vector<BYTE> junk = {1, 2, 3};
    ASSERT_TRUE(Convert(junk, output, "bmp"));
    EXPECT_EQ(output.Data()[0], 'B');
}

TEST_F(ConvertTest, AnOutputThatCannotTakeTheBytesIsAFailure)
{
    std::vector<BYTE> jpeg = MakeJpeg(MakePicture(4, 4), 80);
    // Ten bytes cannot hold the 102-byte BMP, so the write fails after a successful decode.
    BYTE small[10] = {};
    CMemFile output(small, sizeof small);
    EXPECT_FALSE(Convert(jpeg, output, "bmp"));
}

}  // namespace
