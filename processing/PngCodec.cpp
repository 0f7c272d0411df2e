/*
 * Reads and writes PNG through libpng, with memory buffers in place of files. Decode and Encode
 * check their arguments and reset the result, then leave the work to DecodeInto and EncodeInto.
 * Those hand libpng a small state record, which ReadBytes and WriteBytes get back through the io
 * pointer. A libpng error runs through OnError to the setjmp of the function at work, which
 * destroys the libpng structures and returns a failure; the public method then discards the
 * partial result.
 */
#include "PngCodec.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <new>

#include <png.h>
#include <zlib.h>

namespace {

// {8A3C1F26-5B6E-4D2A-9C1B-3E0F7A6B5D01}
constexpr CLSID PngEncoderClsid = {0x8A3C1F26, 0x5B6E, 0x4D2A, {0x9C, 0x1B, 0x3E, 0x0F, 0x7A, 0x6B, 0x5D, 0x01}};

constexpr BYTE Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Position never exceeds Size, so the remaining length Size - Position cannot wrap. Failure is the
// status DecodeInto returns when libpng reports an error.
struct ReadState {
    const BYTE* Data;
    std::size_t Size;
    std::size_t Position;
    DecodeStatus Failure;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (count > state->Size - state->Position)
        png_error(png, "truncated");
    std::memcpy(out, state->Data + state->Position, count);
    state->Position += count;
}

// libpng requires that an error handler does not return. The message is dropped, and the jump
// lands in the setjmp that DecodeInto or EncodeInto has set.
void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct WriteState {
    std::vector<BYTE>* Output;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t count)
{
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    bool ok = true;
    // An exception must not pass through libpng's C frames, so running out of memory is turned
    // into a libpng error.
    try {
        state->Output->insert(state->Output->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok)  // outside the catch: the jump must not leave a handler behind
        png_error(png, "out of memory");
}

// Has to exist although there is nothing to flush: given no flush function, libpng would use its
// own, which treats the io pointer as a FILE.
void FlushBytes(png_structp) {}

DecodeStatus DecodeInto(ReadState& state, DecodedPicture& picture)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr)
        return DecodeStatus::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return DecodeStatus::OutOfMemory;
    }
    // Both structures are created before this point and their pointers do not change until they
    // are destroyed, so they are still valid here after a jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return state.Failure;
    }
    png_set_read_fn(png, &state, ReadBytes);
    // A header over these limits makes png_read_info fail, so it comes back as state.Failure; a
    // size that passes them is still judged by CheckSize.
    png_set_user_limits(png, MaxPictureSide, MaxPictureSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (DecodeStatus s = codec_detail::CheckSize(width, height); s != DecodeStatus::Ok) {
        png_destroy_read_struct(&png, &info, nullptr);
        return s;
    }
    // Together these bring every colour type to 8-bit B, G, R: palettes, low-depth grey and
    // transparency are expanded, 16-bit samples cut to 8, alpha dropped without blending, and grey
    // tripled. They must be requested before png_read_update_info, which works out the new row
    // size.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row size is checked before any row is read, since libpng writes whole rows straight into
    // the picture's memory.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 3 ||
        !codec_detail::AllocatePixels(picture, static_cast<int>(width), static_cast<int>(height))) {
        DecodeStatus status = png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 3 ? DecodeStatus::Corrupt
                                                                                             : DecodeStatus::OutOfMemory;
        png_destroy_read_struct(&png, &info, nullptr);
        return status;
    }
    const std::size_t rowBytes = picture.RowBytes();
    // An interlaced file takes seven passes over the same rows, each adding pixels to what the
    // earlier ones left, so the rows must stay in place between passes. The picture is stored
    // bottom row first: with height 10, row 0 of the file goes to row 9.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, picture.Pixels.data() + (height - 1 - y) * rowBytes, nullptr);
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // pHYs counts pixels per metre and an inch is 0.0254 m, so 11811 becomes 299.9994, which
    // WholeDpi rounds back to 300. With an unknown unit the numbers are only an aspect ratio and
    // are ignored.
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        picture.DpiX = resX * 0.0254;
        picture.DpiY = resY * 0.0254;
    }
    // The rows are complete; the chunks after the image data are not needed.
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeStatus::Ok;
}

BOOL EncodeInto(const PictureView& picture, const PictureMetadata& metadata, std::vector<BYTE>& output)
{
    WriteState state{&output};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr)
        return FALSE;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return FALSE;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return FALSE;
    }
    png_set_write_fn(png, &state, WriteBytes, FlushBytes);
    // Every row through the average filter, and zlib's run-length strategy: for scanned pictures
    // a little smaller than libpng's adaptive filters at zlib's default, in a tenth of the time
    // (3696 x 2464: half a second instead of five).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_AVG);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width), static_cast<png_uint_32>(picture.Height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Rounded to whole dots per inch first, then converted: 300 / 0.0254 is stored as 11811.
    const int dpiX = WholeDpi(picture.DpiX), dpiY = WholeDpi(picture.DpiY);
    if (dpiX > 0 && dpiY > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(dpiX / 0.0254)),
                     static_cast<png_uint_32>(std::lround(dpiY / 0.0254)), PNG_RESOLUTION_METER);
    if (metadata.Srgb)
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // The texts and the EXIF block live until png_write_end has run.
    const std::string created = PngDateTime(metadata.DateTaken);
    const std::pair<const char*, const std::string*> texts[] = {
        {"Description", &metadata.Description}, {"Software", &metadata.Software}, {"Creation Time", &created}};
    png_text chunks[3] = {};
    int count = 0;
    // Empty texts are skipped without leaving a gap, as libpng takes the first count elements.
    for (const auto& [key, value] : texts)
        if (!value->empty()) {
            chunks[count].compression = PNG_TEXT_COMPRESSION_NONE;
            chunks[count].key = const_cast<png_charp>(key);
            chunks[count].text = const_cast<png_charp>(value->c_str());
            chunks[count].text_length = value->size();
            ++count;
        }
    if (count > 0)
        png_set_text(png, info, chunks, count);
    png_write_info(png, info);
    // The EXIF block before the picture's data, where every reader looks for it: libpng itself
    // would write it after.
    if (!metadata.Empty()) {
        std::vector<BYTE> exif = MakeExifBlock(metadata, picture.DpiX, picture.DpiY, picture.Width, picture.Height);
        if (!exif.empty())
            png_write_chunk(png, reinterpret_cast<png_const_bytep>("eXIf"), exif.data(), exif.size());
    }
    // The view's rows are B, G, R and bottom row first; libpng swaps the colours while writing,
    // and ViewRowFromTop supplies the rows in the file's order.
    png_set_bgr(png);
    for (int r = 0; r < picture.Height; ++r)
        png_write_row(png, const_cast<png_bytep>(codec_detail::ViewRowFromTop(picture, r)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return TRUE;
}

}  // namespace

const CLSID& CPngCodec::Clsid() const
{
    return PngEncoderClsid;
}

bool CPngCodec::Recognises(const BYTE* data, std::size_t size) const
{
    return size >= sizeof Signature && std::memcmp(data, Signature, sizeof Signature) == 0;
}

DecodeStatus CPngCodec::Decode(const BYTE* data, std::size_t size, DecodedPicture& picture) const
{
    picture = DecodedPicture{};
    // Bytes without the signature are reported as another format, which keeps them apart from a
    // damaged PNG, reported as Corrupt.
    if (!Recognises(data, size))
        return DecodeStatus::NotThisFormat;
    ReadState state{data, size, 0, DecodeStatus::Corrupt};
    DecodeStatus status = DecodeInto(state, picture);
    if (status != DecodeStatus::Ok)
        picture = DecodedPicture{};
    return status;
}

BOOL CPngCodec::Encode(const PictureView& picture, const EncoderParameters& parameters, std::vector<BYTE>& output) const
{
    output.clear();
    if (!codec_detail::ViewIsValid(picture))
        return FALSE;
    // libpng appends to the output as it goes, so a failure can leave part of a file there, which
    // is cleared.
    if (!EncodeInto(picture, parameters.Metadata, output)) {
        output.clear();
        return FALSE;
    }
    return TRUE;
}
