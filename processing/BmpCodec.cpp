/*
 * Reads BMP bytes into bottom-up B, G, R pictures, writes such pictures as 24-bit files, and
 * unpacks a finished 24-bit file into a bare header and pixel buffer. Decode goes from the headers
 * to masks or palette, then to the pixel position, and checks each part against the input's size
 * before reading it; pixels are allocated last. Encode and TakenBmpHeader share one resolution
 * conversion, so the header predicted without a file agrees with the one taken from it. Rows in a
 * file are padded to 4 bytes, while TakeBmpPicture hands them on without padding.
 */
#include "BmpCodec.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// {8A3C1F20-5B6E-4D2A-9C1B-3E0F7A6B5D01}
constexpr CLSID BmpEncoderClsid = {0x8A3C1F20, 0x5B6E, 0x4D2A, {0x9C, 0x1B, 0x3E, 0x0F, 0x7A, 0x6B, 0x5D, 0x01}};

// Puts the value together from single bytes, so the address needs no alignment and the host's byte
// order does not matter. The casts come before the shifts because a byte of 128 or more shifted by
// 24 would not fit an int.
std::uint32_t U32(const BYTE* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const BYTE* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::int32_t S32(const BYTE* p)
{
    return static_cast<std::int32_t>(U32(p));
}
void Put32(BYTE* p, std::uint32_t v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}
void Put16(BYTE* p, std::uint16_t v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint32_t Max = 0;

    // Shift is the position of the mask's lowest set bit and Max the largest value the channel can
    // hold: 0x03E0 gives 5 and 31. A zero mask returns early, as the search for a set bit would
    // never end, and leaves Max at 0.
    explicit Channel(std::uint32_t mask = 0) : Mask(mask)
    {
        if (mask == 0)
            return;
        while (((mask >> Shift) & 1u) == 0)
            ++Shift;
        Max = mask >> Shift;
    }
    BYTE Get(std::uint32_t pixel) const
    {
        // A channel without a mask reads as 0; this also avoids dividing by zero.
        if (Max == 0)
            return 0;
        // 64 bits, because a wide mask times 255 overflows 32. Adding Max / 2 rounds to the
        // nearest: 16 of 31 gives (4080 + 15) / 31 = 132, and Max itself gives 255.
        std::uint64_t v = (pixel & Mask) >> Shift;
        return static_cast<BYTE>((v * 255 + Max / 2) / Max);
    }
};

constexpr double InchesPerMetre = 39.37007874015748;

}  // namespace

const CLSID& CBmpCodec::Clsid() const
{
    return BmpEncoderClsid;
}

bool CBmpCodec::Recognises(const BYTE* data, std::size_t size) const
{
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

DecodeStatus CBmpCodec::Decode(const BYTE* data, std::size_t size, DecodedPicture& picture) const
{
    picture = DecodedPicture{};
    if (!Recognises(data, size))
        return DecodeStatus::NotThisFormat;
    // Enough for the file header and the smallest info header, so the two fields read next are
    // inside the data.
    if (size < 14 + 12)
        return DecodeStatus::Corrupt;
    const std::uint32_t offBits = U32(data + 10);
    const std::uint32_t headerSize = U32(data + 14);
    if (headerSize != 12 && (headerSize < 40 || headerSize > 124))
        return DecodeStatus::Corrupt;
    if (14 + static_cast<std::uint64_t>(headerSize) > size)
        return DecodeStatus::Corrupt;
    const BYTE* h = data + 14;

    long long width, height;
    int bitCount;
    std::uint32_t compression = 0, colorsUsed = 0;
    std::size_t paletteEntrySize = 4;
    // The 12-byte core header has unsigned 16-bit sizes, hence no top-down form, and palette
    // entries of 3 bytes instead of 4. It has no compression field, so the 0 set above stands for
    // BI_RGB.
    if (headerSize == 12) {
        width = U16(h + 4);
        height = U16(h + 6);
        bitCount = U16(h + 10);
        paletteEntrySize = 3;
    } else {
        width = S32(h + 4);
        height = S32(h + 8);
        bitCount = U16(h + 14);
        compression = U32(h + 16);
        colorsUsed = U32(h + 32);
        // A resolution counts only when both directions have one; 3780 pixels a metre gives about
        // 96 dpi. The test is unsigned, so negative values get through and are set back to 0
        // below.
        if (U32(h + 24) > 0 && U32(h + 28) > 0) {
            picture.DpiX = static_cast<std::int32_t>(U32(h + 24)) / InchesPerMetre;
            picture.DpiY = static_cast<std::int32_t>(U32(h + 28)) / InchesPerMetre;
            if (picture.DpiX < 0 || picture.DpiY < 0)
                picture.DpiX = picture.DpiY = 0;
        }
    }
    // A negative height marks a file stored top row first. Height is a long long, so even the
    // smallest 32-bit value can be negated.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (DecodeStatus s = codec_detail::CheckSize(width, height); s != DecodeStatus::Ok)
        return s;

    std::size_t tableOffset = 14 + headerSize;  // palette or masks follow the header
    Channel red, green, blue;
    if (compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)) {
        const BYTE* masks = h + 40;
        // After a 40-byte header the masks are 12 extra bytes and push the table offset on.
        // Headers of 52 bytes or more contain them at offset 40; sizes in between have no room for
        // all three.
        if (headerSize == 40) {
            if (tableOffset + 12 > size)
                return DecodeStatus::Corrupt;
            masks = data + tableOffset;
            tableOffset += 12;
        } else if (headerSize < 52) {
            return DecodeStatus::Corrupt;
        }
        red = Channel(U32(masks));
        green = Channel(U32(masks + 4));
        blue = Channel(U32(masks + 8));
    } else if (compression != BI_RGB) {
        return DecodeStatus::Corrupt;  // run-length or embedded formats are not read
    } else if (bitCount == 16) {
        red = Channel(0x7C00);
        green = Channel(0x03E0);
        blue = Channel(0x001F);
    } else if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
        return DecodeStatus::Corrupt;
    }

    BYTE palette[256][3] = {};
    std::size_t paletteCount = 0;
    if (bitCount <= 8) {
        // 0 stands for a full table of 2^bitCount entries, and a larger count is cut to that,
        // which keeps the copy inside `palette`.
        paletteCount = colorsUsed != 0 ? colorsUsed : (std::size_t{1} << bitCount);
        if (paletteCount > (std::size_t{1} << bitCount))
            paletteCount = std::size_t{1} << bitCount;
        if (tableOffset + paletteCount * paletteEntrySize > size)
            return DecodeStatus::Corrupt;
        for (std::size_t i = 0; i < paletteCount; ++i)
            std::memcpy(palette[i], data + tableOffset + i * paletteEntrySize, 3);  // B, G, R
        tableOffset += paletteCount * paletteEntrySize;
    }

    // Rows are padded to 4 bytes, but the last one may end without its padding. At 24 bits and
    // width 5 the stride is 16 and the last row 15, so two rows need 31 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t lastRowBytes = (static_cast<std::uint64_t>(width) * bitCount + 7) / 8;
    const std::uint64_t needed = stride * static_cast<std::uint64_t>(height - 1) + lastRowBytes;
    // Pixels start at bfOffBits; a writer that left it 0 or pointing into the headers gets the
    // place right behind the colour table.
    std::uint64_t pixelOffset = offBits;
    // The earlier checks keep tableOffset within the data, so after this the subtraction below
    // cannot wrap.
    if (pixelOffset < tableOffset || pixelOffset > size)
        pixelOffset = tableOffset;
    if (needed > size - pixelOffset)
        return DecodeStatus::Corrupt;

    const int w = static_cast<int>(width);
    const int hgt = static_cast<int>(height);
    // Comes after the length check, so a short file that claims a large picture is refused without
    // allocating its pixels.
    if (!codec_detail::AllocatePixels(picture, w, hgt)) {
        picture = DecodedPicture{};
        return DecodeStatus::OutOfMemory;
    }
    for (int r = 0; r < hgt; ++r) {
        const BYTE* src = data + pixelOffset + stride * static_cast<std::uint64_t>(r);
        // With three rows top-down, file row 0 goes to output row 2.
        int outRow = topDown ? hgt - 1 - r : r;  // output is bottom-up
        BYTE* dst = picture.Pixels.data() + static_cast<std::size_t>(outRow) * picture.RowBytes();
        for (int x = 0; x < w; ++x, dst += 3) {
            switch (bitCount) {
            case 1:
            case 4:
            case 8: {
                int perByte = 8 / bitCount;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 gives shift 4 and
                // x = 3 gives shift 0, both in byte 1.
                int shift = 8 - bitCount * (x % perByte + 1);
                std::size_t index = (src[x / perByte] >> shift) & ((1u << bitCount) - 1);
                // A shortened palette may not cover every index the pixels can hold; those beyond
                // it become black.
                if (index < paletteCount)
                    std::memcpy(dst, palette[index], 3);
                else
                    dst[0] = dst[1] = dst[2] = 0;
                break;
            }
            case 16: {
                std::uint32_t p = U16(src + 2 * x);
                dst[0] = blue.Get(p);
                dst[1] = green.Get(p);
                dst[2] = red.Get(p);
                break;
            }
            case 24:
                std::memcpy(dst, src + 3 * x, 3);
                break;
            case 32:
                if (compression == BI_BITFIELDS) {
                    std::uint32_t p = U32(src + 4 * x);
                    dst[0] = blue.Get(p);
                    dst[1] = green.Get(p);
                    dst[2] = red.Get(p);
                } else {
                    // The bytes are already B, G, R; the fourth is dropped.
                    std::memcpy(dst, src + 4 * x, 3);
                }
                break;
            }
        }
    }
    return DecodeStatus::Ok;
}

namespace {

// What the encoder stores for a resolution; pictures without one are stored at 96 dpi.
std::uint32_t PelsPerMetre(double dpi)
{
    // Rounds to the nearest whole number: 96 dpi is stored as 3780, 300 dpi as 11811.
    return static_cast<std::uint32_t>(std::lround((dpi > 0 ? dpi : 96.0) * InchesPerMetre));
}

}  // namespace

// Has to be kept in step with Encode and TakeBmpPicture, since it repeats by hand the fields that
// result from running both.
BITMAPINFOHEADER TakenBmpHeader(int width, int height, double dpiX, double dpiY)
{
    BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // The size without row padding: 5 x 2 pixels give 30 here, where Encode's file says 32.
    info.biSizeImage = static_cast<DWORD>(static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height));
    info.biXPelsPerMeter = static_cast<LONG>(PelsPerMetre(dpiX));
    info.biYPelsPerMeter = static_cast<LONG>(PelsPerMetre(dpiY));
    return info;
}

// The output is cleared first, so after FALSE it is empty. The encoder parameters have no effect.
BOOL CBmpCodec::Encode(const PictureView& picture, const EncoderParameters&, std::vector<BYTE>& output) const
{
    output.clear();
    if (!codec_detail::ViewIsValid(picture))
        return FALSE;
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Width) * 3;
    // Rounds up to a multiple of 4: width 5 makes 15 bytes a row, stored as 16.
    const std::size_t stride = (rowBytes + 3) & ~std::size_t{3};
    const std::size_t imageSize = stride * static_cast<std::size_t>(picture.Height);
    // The file size field has 32 bits and must hold the 54 header bytes as well.
    if (imageSize > 0xFFFFFFFFu - 54)
        return FALSE;
    try {
        // Filling with zeros matters: the row padding, the reserved fields and the colour counts
        // are not written again below.
        output.assign(54 + imageSize, 0);
    } catch (const std::bad_alloc&) {
        output.clear();
        return FALSE;
    }
    auto ppm = PelsPerMetre;
    BYTE* p = output.data();
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, static_cast<std::uint32_t>(54 + imageSize));
    Put32(p + 10, 54);
    Put32(p + 14, 40);
    Put32(p + 18, static_cast<std::uint32_t>(picture.Width));
    Put32(p + 22, static_cast<std::uint32_t>(picture.Height));
    Put16(p + 26, 1);
    Put16(p + 28, 24);
    Put32(p + 30, BI_RGB);
    Put32(p + 34, static_cast<std::uint32_t>(imageSize));
    Put32(p + 38, ppm(picture.DpiX));
    Put32(p + 42, ppm(picture.DpiY));
    // Rows bottom-up: file row i is the picture's row i counted from the bottom.
    for (int i = 0; i < picture.Height; ++i)
        std::memcpy(p + 54 + static_cast<std::size_t>(i) * stride,
                    codec_detail::ViewRowFromTop(picture, picture.Height - 1 - i), rowBytes);
    return TRUE;
}

BOOL TakeBmpPicture(const BYTE* bmp, std::size_t length, BITMAPINFOHEADER* header, BYTE** pixels)
{
    if (bmp == nullptr || header == nullptr || pixels == nullptr || length < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return FALSE;
    BITMAPINFOHEADER info;
    // Copied into a local because offset 14 need not be aligned for the struct, and so that the
    // caller's header stays as it was if a later check fails.
    std::memcpy(&info, bmp + 14, sizeof info);
    const std::uint32_t offBits = U32(bmp + 10);
    if (info.biSize != 40 || info.biBitCount != 24 || info.biCompression != BI_RGB || info.biPlanes != 1 ||
        info.biClrUsed != 0 || offBits < 54 || offBits > length)
        return FALSE;
    const bool topDown = info.biHeight < 0;
    // Widened before negating, as the smallest 32-bit height has no positive counterpart in 32
    // bits.
    const long long height = topDown ? -static_cast<long long>(info.biHeight) : info.biHeight;
    if (codec_detail::CheckSize(info.biWidth, height) != DecodeStatus::Ok)
        return FALSE;
    const std::size_t rowBytes = static_cast<std::size_t>(info.biWidth) * 3;
    const std::size_t stride = (rowBytes + 3) & ~std::size_t{3};
    const std::size_t rows = static_cast<std::size_t>(height);
    // offBits is at most length, so the subtraction cannot wrap. The last row may come without its
    // padding.
    if (stride * (rows - 1) + rowBytes > length - offBits)
        return FALSE;
    // The last step that can fail, so no exit has to free the buffer. On success it belongs to the
    // caller, who releases it with delete[].
    BYTE* out = new (std::nothrow) BYTE[rowBytes * rows];
    if (out == nullptr)
        return FALSE;
    for (std::size_t r = 0; r < rows; ++r) {
        // The buffer starts with the bottom row, so a top-down file is turned over here; the copy
        // leaves each row's padding behind.
        std::size_t outRow = topDown ? rows - 1 - r : r;
        std::memcpy(out + outRow * rowBytes, bmp + offBits + r * stride, rowBytes);
    }
    // The header now describes the buffer and no longer the file: positive height, size without
    // padding.
    info.biHeight = static_cast<LONG>(height);
    info.biSizeImage = static_cast<DWORD>(rowBytes * rows);
    *header = info;
    *pixels = out;
    return TRUE;
}
