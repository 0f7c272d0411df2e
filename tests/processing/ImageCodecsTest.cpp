#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <jpeglib.h>

#include "PictureFixture.h"
#include "processing/BmpCodec.h"
#include "processing/ImageCodecs.h"
#include "processing/JpegCodec.h"

namespace {

// Decodes from a heap block of exactly the input's size, so the sanitizer build sees any read
// past the end.
DecodeStatus DecodeExact(const std::vector<BYTE>& bytes, std::size_t length, DecodedPicture& picture)
{
    std::unique_ptr<BYTE[]> block(new BYTE[length == 0 ? 1 : length]);
    if (length != 0)
        std::memcpy(block.get(), bytes.data(), length);
    return DecodePicture(block.get(), length, picture);
}

std::vector<BYTE> Encode(const char* mime, const DecodedPicture& p, int quality = -1)
{
    const CImageCodec* codec = FindEncoderByMimeType(mime);
    std::vector<BYTE> out;
    EncoderParameters params;
    params.Quality = quality;
    EXPECT_TRUE(codec != nullptr && codec->Encode(PictureView::Of(p), params, out)) << mime;
    return out;
}

void Put32(std::vector<BYTE>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<BYTE>(x >> (8 * i));
}

TEST(ImageCodecs, EncodersAreListedInLookupOrderWithDistinctClsids)
{
    const auto& encoders = ImageEncoders();
    ASSERT_EQ(encoders.size(), 4u);
    EXPECT_STREQ(encoders[0]->MimeType(), "image/bmp");
    EXPECT_STREQ(encoders[1]->MimeType(), "image/jpeg");
    EXPECT_STREQ(encoders[2]->MimeType(), "image/tiff");
    EXPECT_STREQ(encoders[3]->MimeType(), "image/png");
    for (std::size_t i = 0; i < encoders.size(); ++i)
        for (std::size_t j = i + 1; j < encoders.size(); ++j)
            EXPECT_NE(encoders[i]->Clsid(), encoders[j]->Clsid());
    EXPECT_EQ(FindEncoderByMimeType("image/JPEG"), nullptr);
    EXPECT_EQ(FindEncoderByMimeType("image/gif"), nullptr);
}

struct LosslessCase {
    const char* Mime;
    int Width, Height;
};

class LosslessRoundTrip : public testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessRoundTrip, GivesBackEveryPixelRowOrderAndResolution)
{
    const auto& c = GetParam();
    DecodedPicture source = MakePicture(c.Width, c.Height, 7);
    source.DpiX = 300;
    source.DpiY = 150;
    std::vector<BYTE> file = Encode(c.Mime, source);
    DecodedPicture back;
    ASSERT_EQ(DecodeExact(file, file.size(), back), DecodeStatus::Ok);
    EXPECT_EQ(back.Width, c.Width);
    EXPECT_EQ(back.Height, c.Height);
    EXPECT_EQ(back.Pixels, source.Pixels);
    EXPECT_NEAR(back.DpiX, 300, 0.5);
    EXPECT_NEAR(back.DpiY, 150, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Codecs, LosslessRoundTrip,
                         testing::Values(LosslessCase{"image/bmp", 1, 1}, LosslessCase{"image/bmp", 5, 3},
                                         LosslessCase{"image/bmp", 64, 33}, LosslessCase{"image/png", 1, 1},
                                         LosslessCase{"image/png", 5, 3}, LosslessCase{"image/png", 64, 33},
                                         LosslessCase{"image/tiff", 1, 1}, LosslessCase{"image/tiff", 5, 3},
                                         LosslessCase{"image/tiff", 64, 33}),
                         [](const auto& info) {
                             return std::string(info.param.Mime + 6) + "_" + std::to_string(info.param.Width) + "x" +
                                    std::to_string(info.param.Height);
                         });

TEST(BmpCodec, WritesStandardHeadersAndPaddedBottomUpRows)
{
    DecodedPicture p = MakePicture(5, 3);  // 15-byte rows, padded to 16
    std::vector<BYTE> bmp = Encode("image/bmp", p);
    ASSERT_EQ(bmp.size(), 54u + 16 * 3);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    std::memcpy(&fh, bmp.data(), 14);
    std::memcpy(&ih, bmp.data() + 14, 40);
    EXPECT_EQ(DWORD{fh.bfSize}, bmp.size());  // packed fields: copy before binding
    EXPECT_EQ(DWORD{fh.bfOffBits}, 54u);
    EXPECT_EQ(ih.biSize, 40u);
    EXPECT_EQ(ih.biWidth, 5);
    EXPECT_EQ(ih.biHeight, 3);
    EXPECT_EQ(ih.biPlanes, 1);
    EXPECT_EQ(ih.biBitCount, 24);
    EXPECT_EQ(ih.biCompression, BI_RGB);
    EXPECT_EQ(ih.biSizeImage, 48u);
    EXPECT_EQ(ih.biXPelsPerMeter, 3780);  // 96 dpi when the picture names none
    EXPECT_EQ(ih.biClrUsed, 0u);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(std::memcmp(&bmp[54 + r * 16], &p.Pixels[r * 15], 15), 0) << r;
        EXPECT_EQ(bmp[54 + r * 16 + 15], 0);
    }

    // A top-down view is written bottom-up all the same.
    std::vector<BYTE> topDown(p.Pixels.size());
    for (int r = 0; r < 3; ++r)
        std::memcpy(&topDown[r * 15], &p.Pixels[(2 - r) * 15], 15);
    PictureView view{topDown.data(), 5, 3, 0, true};
    std::vector<BYTE> again;
    ASSERT_TRUE(FindEncoderByMimeType("image/bmp")->Encode(view, {}, again));
    EXPECT_EQ(std::vector<BYTE>(again.begin() + 54, again.end()), std::vector<BYTE>(bmp.begin() + 54, bmp.end()));
}

// A BMP built by hand: 14-byte file header and the given info header, table and pixel bytes.
std::vector<BYTE> HandBmp(std::uint32_t headerSize, int width, int height, int bits, std::uint32_t compression,
                          const std::vector<BYTE>& table, const std::vector<BYTE>& pixels)
{
    std::vector<BYTE> f(14 + headerSize);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 10, static_cast<std::uint32_t>(14 + headerSize + table.size()));
    Put32(f, 14, headerSize);
    Put32(f, 18, static_cast<std::uint32_t>(width));
    Put32(f, 22, static_cast<std::uint32_t>(height));
    f[26] = 1;
    f[28] = static_cast<BYTE>(bits);
    Put32(f, 30, compression);
    if (bits <= 8)
        Put32(f, 46, static_cast<std::uint32_t>(table.size() / 4));  // colours used
    f.insert(f.end(), table.begin(), table.end());
    f.insert(f.end(), pixels.begin(), pixels.end());
    Put32(f, 2, static_cast<std::uint32_t>(f.size()));
    return f;
}

TEST(BmpCodec, ReadsPaletteBitfieldAndTopDownVariants)
{
    // 8-bit palette, top-down 3 x 2: indices 0,1,2 / 2,1,0 (rows padded to 4 bytes).
    std::vector<BYTE> palette = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    DecodedPicture p;
    ASSERT_EQ(DecodeExact(HandBmp(40, 3, -2, 8, BI_RGB, palette, {0, 1, 2, 0, 2, 1, 0, 0}),
                          HandBmp(40, 3, -2, 8, BI_RGB, palette, {0, 1, 2, 0, 2, 1, 0, 0}).size(), p),
              DecodeStatus::Ok);
    // Bottom row first: the file's second (lower) row 2,1,0.
    EXPECT_EQ(std::vector<BYTE>(p.Pixels.begin(), p.Pixels.begin() + 9),
              (std::vector<BYTE>{70, 80, 90, 40, 50, 60, 10, 20, 30}));

    // 32-bit with bit fields (R in the low byte), one pixel.
    std::vector<BYTE> masks = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
    std::vector<BYTE> f32 = HandBmp(40, 1, 1, 32, BI_BITFIELDS, masks, {11, 22, 33, 0});
    ASSERT_EQ(DecodeExact(f32, f32.size(), p), DecodeStatus::Ok);
    EXPECT_EQ(p.Pixels, (std::vector<BYTE>{33, 22, 11}));

    // 16-bit 5-5-5: pure red is 0x7C00.
    std::vector<BYTE> f16 = HandBmp(40, 1, 1, 16, BI_RGB, {}, {0x00, 0x7C, 0, 0});
    ASSERT_EQ(DecodeExact(f16, f16.size(), p), DecodeStatus::Ok);
    EXPECT_EQ(p.Pixels, (std::vector<BYTE>{0, 0, 255}));

    // 1-bit with a two-entry palette: bits 1,0,1 from the top.
    std::vector<BYTE> f1 = HandBmp(40, 3, 1, 1, BI_RGB, {0, 0, 0, 0, 255, 255, 255, 0}, {0xA0, 0, 0, 0});
    ASSERT_EQ(DecodeExact(f1, f1.size(), p), DecodeStatus::Ok);
    EXPECT_EQ(p.Pixels, (std::vector<BYTE>{255, 255, 255, 0, 0, 0, 255, 255, 255}));

    // Run-length compression is not read.
    EXPECT_EQ(DecodeExact(HandBmp(40, 1, 1, 8, 1, palette, {1, 0, 0, 1}),
                          HandBmp(40, 1, 1, 8, 1, palette, {1, 0, 0, 1}).size(), p),
              DecodeStatus::Corrupt);
}

TEST(JpegCodec, DecodesLikeLibjpegTurboForEverySamplingAndOddSizes)
{
    for (int sampling : {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_GRAY}) {
        for (auto [w, h] : {std::pair{33, 17}, std::pair{1, 1}, std::pair{64, 48}}) {
            DecodedPicture source = MakePicture(w, h, 3);
            std::vector<BYTE> jpeg = MakeJpeg(source, 85, sampling, sampling == TJSAMP_GRAY);
            DecodedPicture ours;
            ASSERT_EQ(DecodeExact(jpeg, jpeg.size(), ours), DecodeStatus::Ok);
            ASSERT_EQ(ours.Width, w);
            ASSERT_EQ(ours.Height, h);

            std::vector<BYTE> reference(std::size_t(w) * h * 3);
            tjhandle d = tjInitDecompress();
            ASSERT_EQ(tjDecompress2(d, jpeg.data(), jpeg.size(), reference.data(), w, 0, h, TJPF_BGR, TJFLAG_BOTTOMUP),
                      0);
            tjDestroy(d);
            EXPECT_EQ(ours.Pixels, reference) << "sampling " << sampling << " " << w << "x" << h;
        }
    }
}

TEST(JpegCodec, QualityShapesTheFileAndTheDefaultIsSeventyFive)
{
    DecodedPicture source = MakePicture(96, 64, 5);
    std::vector<BYTE> low = Encode("image/jpeg", source, 20);
    std::vector<BYTE> high = Encode("image/jpeg", source, 95);
    std::vector<BYTE> standard = Encode("image/jpeg", source);
    EXPECT_LT(low.size(), standard.size());
    EXPECT_LT(standard.size(), high.size());
    EXPECT_EQ(standard, Encode("image/jpeg", source, 75));
    DecodedPicture back = DecodeOrEmpty(high);
    ASSERT_EQ(back.Width, 96);
    EXPECT_LT(MaxDifference(back, source), 90);  // the red checks ring at 4:2:0; rows not swapped
    // Row order survives: the bottom rows are dark green, the top rows bright green.
    EXPECT_LT(back.Pixels[1], 40);
    EXPECT_GT(back.Pixels[back.Pixels.size() - 2], 215);
}

TEST(JpegCodec, CameraFramesWithoutHuffmanTablesDecode)
{
    DecodedPicture source = MakePicture(32, 16, 9);
    std::vector<BYTE> jpeg = MakeJpeg(source, 80);
    DecodedPicture full = DecodeOrEmpty(jpeg);
    // Drop every DHT segment (FF C4 + length), as many cameras' MJPG frames do.
    std::vector<BYTE> stripped;
    std::size_t i = 0;
    int dropped = 0;
    while (i < jpeg.size()) {
        if (jpeg[i] == 0xFF && i + 3 < jpeg.size() && jpeg[i + 1] == 0xC4) {
            i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
            ++dropped;
            continue;
        }
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {  // entropy data from here on
            stripped.insert(stripped.end(), jpeg.begin() + i, jpeg.end());
            break;
        }
        stripped.push_back(jpeg[i++]);
    }
    ASSERT_GT(dropped, 0);
    DecodedPicture back;
    ASSERT_EQ(DecodeExact(stripped, stripped.size(), back), DecodeStatus::Ok);
    EXPECT_EQ(back.Pixels, full.Pixels);
}

// A JPEG written with the libjpeg API, for the layouts the simple encoder does not make.
std::vector<BYTE> MakeJpegWith(const DecodedPicture& p, bool progressive, int restartRows)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(p.Width);
    c.image_height = static_cast<JDIMENSION>(p.Height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    c.restart_in_rows = restartRows;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<BYTE*>(&p.Pixels[(p.Height - 1 - c.next_scanline) * p.RowBytes()]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<BYTE> jpeg(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return jpeg;
}

// Offset of the last marker FF code in the file.
std::size_t LastMarker(const std::vector<BYTE>& jpeg, BYTE code)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code)
            at = i;
    return at;
}

// Many cameras end their frames without the end-of-image marker; the data before it is whole.
// A frame is refused only when data is really missing: rows of a scan, a restart interval or a
// whole scan of a progressive file.
TEST(JpegCodec, AMissingEndMarkerIsNoMissingData)
{
    const DecodedPicture source = MakePicture(40, 24, 21);
    struct Layout {
        const char* Name;
        std::vector<BYTE> File;
    };
    const Layout layouts[] = {
        {"baseline", MakeJpeg(source, 85)},
        {"restart intervals", MakeJpegWith(source, false, 1)},
        {"progressive", MakeJpegWith(source, true, 0)},
    };
    for (const Layout& l : layouts) {
        ASSERT_EQ(l.File[l.File.size() - 2], 0xFF) << l.Name;
        ASSERT_EQ(l.File.back(), 0xD9) << l.Name;
        DecodedPicture full, cut;
        ASSERT_EQ(DecodeExact(l.File, l.File.size(), full), DecodeStatus::Ok) << l.Name;
        EXPECT_EQ(DecodeExact(l.File, l.File.size() - 2, cut), DecodeStatus::Ok) << l.Name;
        EXPECT_EQ(cut.Pixels, full.Pixels) << l.Name;
        EXPECT_EQ(DecodeExact(l.File, l.File.size() - 12, cut), DecodeStatus::Corrupt) << l.Name;
        EXPECT_TRUE(cut.Pixels.empty()) << l.Name;
    }
    // Cut right before the last restart marker: every earlier interval is whole, the last
    // one is missing.
    const std::vector<BYTE>& restart = layouts[1].File;
    std::size_t rst = 0;
    for (BYTE code = 0xD0; code <= 0xD7; ++code)
        rst = std::max(rst, LastMarker(restart, code));
    ASSERT_GT(rst, 0u);
    DecodedPicture p;
    EXPECT_EQ(DecodeExact(restart, rst, p), DecodeStatus::Corrupt);
    // Cut right before the last scan of the progressive file: every scan read is whole, but the
    // picture lacks its last refinement.
    const std::vector<BYTE>& progressive = layouts[2].File;
    EXPECT_EQ(DecodeExact(progressive, LastMarker(progressive, 0xDA), p), DecodeStatus::Corrupt);
}

// A camera frame's header could claim anything; JpegFrameHasSize compares it with the size of the
// frame's media type without decoding.
TEST(JpegCodec, FrameSizeIsReadFromTheHeaderAlone)
{
    std::vector<BYTE> jpeg = MakeJpeg(MakePicture(40, 24), 80);
    int w = 0, h = 0;
    ASSERT_TRUE(ReadJpegSize(jpeg.data(), jpeg.size(), &w, &h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 24);
    EXPECT_TRUE(JpegFrameHasSize(jpeg.data(), jpeg.size(), 40, 24));
    EXPECT_TRUE(JpegFrameHasSize(jpeg.data(), jpeg.size(), 40, -24));  // top-down media type
    EXPECT_FALSE(JpegFrameHasSize(jpeg.data(), jpeg.size(), 40, 25));
    EXPECT_FALSE(JpegFrameHasSize(jpeg.data(), jpeg.size(), -40, 24));
    const std::size_t sof = LastMarker(jpeg, 0xC0);
    EXPECT_FALSE(JpegFrameHasSize(jpeg.data(), sof, 40, 24));  // cut before the frame header
    const BYTE junk[] = {0xFF, 0xD8, 0xFF, 0x00, 0x01};
    EXPECT_FALSE(ReadJpegSize(junk, sizeof junk, &w, &h));
}

// Every prefix of a valid file either fails or, when all rows were already there, gives exactly
// the whole picture: never a picture with missing rows, never a read past the prefix.
TEST(ImageCodecs, TruncatedFilesNeverGiveAWrongPicture)
{
    DecodedPicture source = MakePicture(13, 9, 11);
    for (const char* mime : {"image/bmp", "image/jpeg", "image/tiff", "image/png"}) {
        std::vector<BYTE> file = Encode(mime, source, 90);
        DecodedPicture full;
        ASSERT_EQ(DecodeExact(file, file.size(), full), DecodeStatus::Ok) << mime;
        int accepted = 0;
        for (std::size_t n = 0; n < file.size(); ++n) {
            DecodedPicture p;
            DecodeStatus s = DecodeExact(file, n, p);
            if (s == DecodeStatus::Ok) {
                ++accepted;
                EXPECT_EQ(p.Pixels, full.Pixels) << mime << " cut at " << n;
            } else {
                EXPECT_TRUE(p.Pixels.empty());
            }
        }
        EXPECT_LT(accepted, 64) << mime;  // only cuts in the trailer may still decode
    }
}

TEST(ImageCodecs, CorruptBytesNeverCrashOrOverRead)
{
    DecodedPicture source = MakePicture(24, 16, 13);
    std::mt19937 rng(2024);
    for (const char* mime : {"image/bmp", "image/jpeg", "image/tiff", "image/png"}) {
        const std::vector<BYTE> file = Encode(mime, source, 80);
        for (int round = 0; round < 150; ++round) {
            std::vector<BYTE> bad = file;
            int flips = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < flips; ++k)
                bad[rng() % bad.size()] = static_cast<BYTE>(rng());
            DecodedPicture p;
            if (DecodeExact(bad, bad.size(), p) == DecodeStatus::Ok) {
                ASSERT_GT(p.Width, 0);
                ASSERT_GT(p.Height, 0);
                ASSERT_LE(std::size_t(p.Width) * p.Height, MaxPicturePixels);
                ASSERT_EQ(p.Pixels.size(), std::size_t(p.Width) * p.Height * 3);
            }
        }
    }
    // Bytes that are no picture at all.
    DecodedPicture p;
    for (std::vector<BYTE> junk : {std::vector<BYTE>{}, std::vector<BYTE>{'B'}, std::vector<BYTE>{'B', 'M'},
                                   std::vector<BYTE>{0xFF, 0xD8, 0xFF}, std::vector<BYTE>{'I', 'I', 42, 0},
                                   std::vector<BYTE>{'h', 'e', 'l', 'l', 'o'}})
        EXPECT_NE(DecodeExact(junk, junk.size(), p), DecodeStatus::Ok);
}

TEST(ImageCodecs, HugeDimensionsAreRefusedBeforeAnyPixelMemory)
{
    DecodedPicture p;
    // BMP claiming 60000 x 60000 at 24 bits with a handful of bytes.
    std::vector<BYTE> bmp = HandBmp(40, 60000, 60000, 24, BI_RGB, {}, {1, 2, 3, 4});
    EXPECT_EQ(DecodeExact(bmp, bmp.size(), p), DecodeStatus::TooLarge);
    // BMP within the limits but without the bytes for its rows.
    std::vector<BYTE> shortBmp = HandBmp(40, 4000, 4000, 24, BI_RGB, {}, {1, 2, 3, 4});
    EXPECT_EQ(DecodeExact(shortBmp, shortBmp.size(), p), DecodeStatus::Corrupt);

    // JPEG whose frame header claims 65000 x 65000.
    std::vector<BYTE> jpeg = MakeJpeg(MakePicture(16, 16), 80);
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0xFD;
            jpeg[i + 6] = 0xE8;
            jpeg[i + 7] = 0xFD;
            jpeg[i + 8] = 0xE8;
            break;
        }
    EXPECT_EQ(DecodeExact(jpeg, jpeg.size(), p), DecodeStatus::TooLarge);
    // The same file claiming 2000 x 2000, within the limits: a few hundred bytes cannot code its
    // 93,750 blocks, so no picture (and no pixel memory taken for it).
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0x07;
            jpeg[i + 6] = 0xD0;
            jpeg[i + 7] = 0x07;
            jpeg[i + 8] = 0xD0;
            break;
        }
    EXPECT_EQ(DecodeExact(jpeg, jpeg.size(), p), DecodeStatus::Corrupt);

    // PNG whose IHDR claims 60000 x 60000 (the CRC is not fixed up: refused either way).
    std::vector<BYTE> png = Encode("image/png", MakePicture(2, 2));
    png[16] = 0;
    png[17] = 0;
    png[18] = 0xEA;
    png[19] = 0x60;
    png[20] = 0;
    png[21] = 0;
    png[22] = 0xEA;
    png[23] = 0x60;
    EXPECT_NE(DecodeExact(png, png.size(), p), DecodeStatus::Ok);
}

TEST(BmpCodec, TakeBmpPictureUnpadsRowsAndRefusesShortFiles)
{
    DecodedPicture p = MakePicture(5, 3);
    std::vector<BYTE> bmp = Encode("image/bmp", p);
    BITMAPINFOHEADER header{};
    BYTE* pixels = nullptr;
    ASSERT_TRUE(TakeBmpPicture(bmp.data(), bmp.size(), &header, &pixels));
    EXPECT_EQ(header.biWidth, 5);
    EXPECT_EQ(header.biHeight, 3);
    EXPECT_EQ(header.biSizeImage, 45u);
    EXPECT_EQ(std::vector<BYTE>(pixels, pixels + 45), p.Pixels);
    delete[] pixels;

    // A top-down file comes out bottom-up with a positive height.
    std::vector<BYTE> topDown = bmp;
    Put32(topDown, 22, static_cast<std::uint32_t>(-3));
    for (int r = 0; r < 3; ++r)
        std::memcpy(&topDown[54 + r * 16], &bmp[54 + (2 - r) * 16], 16);
    ASSERT_TRUE(TakeBmpPicture(topDown.data(), topDown.size(), &header, &pixels));
    EXPECT_EQ(header.biHeight, 3);
    EXPECT_EQ(std::vector<BYTE>(pixels, pixels + 45), p.Pixels);
    delete[] pixels;

    for (std::size_t n : {std::size_t{0}, std::size_t{53}, std::size_t{54}, bmp.size() - 2}) {
        std::unique_ptr<BYTE[]> exact(new BYTE[n + 1]);
        std::memcpy(exact.get(), bmp.data(), n);
        EXPECT_FALSE(TakeBmpPicture(exact.get(), n, &header, &pixels)) << n;
    }
    // The last row's padding may be missing: the rows themselves are complete.
    EXPECT_TRUE(TakeBmpPicture(bmp.data(), bmp.size() - 1, &header, &pixels));
    delete[] pixels;
}

}  // namespace

namespace {

TEST(ImageCodecs, LoadPictureFileReadsBackWhatWasSaved)
{
    DecodedPicture source = MakePicture(12, 7, 21);
    std::vector<BYTE> bmp = Encode("image/bmp", source);
    std::string path = testing::TempDir() + "intake_load_test.bmp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bmp.data(), 1, bmp.size(), f), bmp.size());
    std::fclose(f);
    DecodedPicture back;
    EXPECT_EQ(LoadPictureFile(path, back), DecodeStatus::Ok);
    EXPECT_EQ(back.Pixels, source.Pixels);
    std::remove(path.c_str());
    EXPECT_NE(LoadPictureFile(path, back), DecodeStatus::Ok);
    EXPECT_TRUE(back.Pixels.empty());
}

}  // namespace
