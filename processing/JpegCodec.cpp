#include "JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <turbojpeg.h>

namespace {

// {8A3C1F21-5B6E-4D2A-9C1B-3E0F7A6B5D01}
constexpr CLSID JpegEncoderClsid = {0x8A3C1F21, 0x5B6E, 0x4D2A, {0x9C, 0x1B, 0x3E, 0x0F, 0x7A, 0x6B, 0x5D, 0x01}};

struct ErrorManager {
    jpeg_error_mgr Base;  // first member: libjpeg hands back a pointer to it
    std::jmp_buf Jump;
    DecodeStatus Failure;
    bool InputEnded;  // the source ran out and stood in an end-of-image marker
};

[[noreturn]] void FailDecode(j_common_ptr cinfo, DecodeStatus status)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->Failure = status;
    std::longjmp(err->Jump, 1);
}

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    FailDecode(cinfo, cinfo->err->msg_code == JERR_OUT_OF_MEMORY ? DecodeStatus::OutOfMemory : DecodeStatus::Corrupt);
}

void OnMessage(j_common_ptr cinfo, int level)
{
    // Level -1 is a warning. The end of the input alone is no fault: cameras often leave out
    // the end-of-image marker, and the entropy decoder reads ahead of the bits it needs. Data
    // is missing only when the decoder needed bits that were not there (it then meets the
    // marker the source stood in), which would leave rows wrong, so decoding stops there.
    // Scans missing altogether are caught once the rows are read (ScansComplete).
    if (level != -1)
        return;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorManager*>(cinfo->err)->InputEnded = true;
    else if (cinfo->err->msg_code == JWRN_HIT_MARKER)
        FailDecode(cinfo, DecodeStatus::Corrupt);
}

// After an input that ended without its end-of-image marker: whether every scan the picture
// needs was there. Each component must have appeared in a scan, and a progressive picture
// must have every coefficient refined to its last bit. Arithmetic-coded data gives no sign of
// running short, so such a picture counts as complete only with its marker.
bool ScansComplete(const jpeg_decompress_struct& d)
{
    if (d.arith_code)
        return false;
    for (int c = 0; c < d.num_components; ++c) {
        if (d.comp_info[c].quant_table == nullptr)
            return false;
        if (d.progressive_mode && d.coef_bits != nullptr)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (d.coef_bits[c][k] != 0)
                    return false;
    }
    return true;
}

// A Huffman-coded picture spends at least one bit on the DC coefficient of every block of
// every component, so an input shorter than that cannot hold the picture its header claims.
// Checked before any pixel memory is taken.
bool InputCanHoldBlocks(const jpeg_decompress_struct& d, std::size_t size)
{
    if (d.arith_code)
        return true;
    unsigned long long blocks = 0;
    for (int c = 0; c < d.num_components; ++c)
        blocks += static_cast<unsigned long long>(d.comp_info[c].width_in_blocks) * d.comp_info[c].height_in_blocks;
    return blocks <= 8ULL * size;
}

void OnProgress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->progressive_mode && d->input_scan_number > CJpegCodec::MaxScans)
        FailDecode(cinfo, DecodeStatus::Corrupt);
}

double DensityToDpi(const jpeg_decompress_struct& d, UINT16 density)
{
    if (!d.saw_JFIF_marker || density == 0)
        return 0;
    if (d.density_unit == 1)
        return density;
    if (d.density_unit == 2)
        return density * 2.54;
    return 0;
}

// Where the decoded rows go: Rows(width, height) gives height rows of 3 x width bytes, bottom
// row first, or null when there is no room for such a picture.
struct PixelTarget {
    virtual BYTE* Rows(int width, int height) = 0;
    double DpiX = 0, DpiY = 0;
};

struct PictureTarget : PixelTarget {
    DecodedPicture& Picture;
    explicit PictureTarget(DecodedPicture& picture) : Picture(picture) {}
    BYTE* Rows(int width, int height) override
    {
        return codec_detail::AllocatePixels(Picture, width, height) ? Picture.Pixels.data() : nullptr;
    }
};

// Everything between setjmp and the end lives in d, err or the caller's target, so a jump
// back skips no destructor.
DecodeStatus DecodeInto(const BYTE* data, std::size_t size, PixelTarget& target)
{
    jpeg_decompress_struct d;
    ErrorManager err;
    jpeg_progress_mgr progress;
    d.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = OnError;
    err.Base.emit_message = OnMessage;
    err.Failure = DecodeStatus::Corrupt;
    err.InputEnded = false;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&d);
        return err.Failure;
    }
    jpeg_create_decompress(&d);
    progress.progress_monitor = OnProgress;
    d.progress = &progress;
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d);
        return DecodeStatus::Corrupt;
    }
    if (DecodeStatus s = codec_detail::CheckSize(d.image_width, d.image_height); s != DecodeStatus::Ok) {
        jpeg_destroy_decompress(&d);
        return s;
    }
    if (!InputCanHoldBlocks(d, size)) {
        jpeg_destroy_decompress(&d);
        return DecodeStatus::Corrupt;
    }
    const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const int width = static_cast<int>(d.output_width);
    const int height = static_cast<int>(d.output_height);
    BYTE* pixels = nullptr;
    if (d.output_components != (cmyk ? 4 : 3) ||
        codec_detail::CheckSize(width, height) != DecodeStatus::Ok ||
        (pixels = target.Rows(width, height)) == nullptr) {
        DecodeStatus status = d.output_components != (cmyk ? 4 : 3) ? DecodeStatus::Corrupt : DecodeStatus::OutOfMemory;
        jpeg_destroy_decompress(&d);
        return status;
    }
    JSAMPARRAY cmykRow = nullptr;
    if (cmyk)
        cmykRow = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE, d.output_width * 4, 1);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    while (d.output_scanline < d.output_height) {
        // Scan line n from the top is row height-1-n of the bottom-up picture.
        BYTE* dst = pixels + static_cast<std::size_t>(height - 1 - static_cast<int>(d.output_scanline)) * rowBytes;
        JSAMPROW row = cmyk ? cmykRow[0] : dst;
        if (jpeg_read_scanlines(&d, &row, 1) != 1)
            FailDecode(reinterpret_cast<j_common_ptr>(&d), DecodeStatus::Corrupt);
        if (cmyk) {
            // Files with an Adobe marker store CMYK inverted, the common case.
            const bool inverted = d.saw_Adobe_marker;
            for (int x = 0; x < width; ++x) {
                int c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                dst[3 * x] = static_cast<BYTE>(y * k / 255);
                dst[3 * x + 1] = static_cast<BYTE>(m * k / 255);
                dst[3 * x + 2] = static_cast<BYTE>(c * k / 255);
            }
        }
    }
    if (err.InputEnded && !ScansComplete(d))
        FailDecode(reinterpret_cast<j_common_ptr>(&d), DecodeStatus::Corrupt);
    target.DpiX = DensityToDpi(d, d.X_density);
    target.DpiY = DensityToDpi(d, d.Y_density);
    // Every row is there; what may follow the last scan (a missing end marker, trailing bytes)
    // does not change the picture, so the rest of the input is not read.
    jpeg_destroy_decompress(&d);
    return DecodeStatus::Ok;
}

// Reads the header up to the first scan into d; false when it cannot be read.
bool ReadHeaderOnly(const BYTE* data, std::size_t size, int* width, int* height)
{
    jpeg_decompress_struct d;
    ErrorManager err;
    d.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = OnError;
    err.Base.emit_message = [](j_common_ptr, int) {};
    err.Failure = DecodeStatus::Corrupt;
    err.InputEnded = false;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    const bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
    if (ok) {
        *width = static_cast<int>(d.image_width);
        *height = static_cast<int>(d.image_height);
    }
    jpeg_destroy_decompress(&d);
    return ok;
}

}  // namespace

bool ReadJpegSize(const BYTE* data, std::size_t size, int* width, int* height)
{
    if (data == nullptr || width == nullptr || height == nullptr || size < 3 || size > 0xFFFFFFFFu ||
        data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return false;
    return ReadHeaderOnly(data, size, width, height);
}

DecodeStatus DecodeJpegFrame(const BYTE* data, std::size_t size, int width, int height, BYTE* pixels, double* dpiX,
                             double* dpiY)
{
    struct FrameTarget : PixelTarget {
        int Width, Height;
        BYTE* Pixels;
        BYTE* Rows(int width, int height) override { return width == Width && height == Height ? Pixels : nullptr; }
    } target;
    target.Width = width;
    target.Height = height;
    target.Pixels = pixels;
    if (data == nullptr || pixels == nullptr || size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return DecodeStatus::NotThisFormat;
    if (size > 0xFFFFFFFFu)
        return DecodeStatus::TooLarge;
    const DecodeStatus status = DecodeInto(data, size, target);
    if (dpiX)
        *dpiX = target.DpiX;
    if (dpiY)
        *dpiY = target.DpiY;
    return status;
}

bool JpegFrameHasSize(const BYTE* data, std::size_t size, LONG width, LONG height)
{
    int w = 0, h = 0;
    if (!ReadJpegSize(data, size, &w, &h))
        return false;
    const long long expectedHeight = height < 0 ? -static_cast<long long>(height) : height;
    return width > 0 && w == width && h == expectedHeight;
}

const CLSID& CJpegCodec::Clsid() const
{
    return JpegEncoderClsid;
}

bool CJpegCodec::Recognises(const BYTE* data, std::size_t size) const
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

DecodeStatus CJpegCodec::Decode(const BYTE* data, std::size_t size, DecodedPicture& picture) const
{
    picture = DecodedPicture{};
    if (!Recognises(data, size))
        return DecodeStatus::NotThisFormat;
    if (size > 0xFFFFFFFFu)
        return DecodeStatus::TooLarge;
    PictureTarget target(picture);
    DecodeStatus status = DecodeInto(data, size, target);
    if (status != DecodeStatus::Ok)
        picture = DecodedPicture{};
    picture.DpiX = target.DpiX;
    picture.DpiY = target.DpiY;
    return status;
}

BOOL CJpegCodec::Encode(const PictureView& picture, const EncoderParameters& parameters,
                        std::vector<BYTE>& output) const
{
    output.clear();
    if (!codec_detail::ViewIsValid(picture))
        return FALSE;
    int quality = parameters.Quality < 0 ? DefaultQuality : parameters.Quality;
    if (quality > 100)
        quality = 100;
    if (quality < 1)
        quality = 1;
    tjhandle handle = tjInitCompress();
    if (handle == nullptr)
        return FALSE;
    const std::size_t stride = picture.Stride != 0 ? picture.Stride : static_cast<std::size_t>(picture.Width) * 3;
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    int flags = picture.TopDown ? 0 : TJFLAG_BOTTOMUP;
    int rc = tjCompress2(handle, picture.Pixels, picture.Width, static_cast<int>(stride), picture.Height, TJPF_BGR,
                         &jpeg, &jpegSize, TJSAMP_420, quality, flags);
    BOOL ok = FALSE;
    if (rc == 0 && jpeg != nullptr) {
        try {
            output.assign(jpeg, jpeg + jpegSize);
            ok = TRUE;
        } catch (const std::bad_alloc&) {
            output.clear();
        }
    }
    tjFree(jpeg);
    tjDestroy(handle);
    // The resolution, the EXIF block and the profile go into the header; the picture's data
    // stays as written.
    if (ok && (WholeDpi(picture.DpiX) > 0 || !parameters.Metadata.Empty())) {
        std::vector<BYTE> segments;
        if (!MakeJpegSegments(parameters.Metadata, picture.DpiX, picture.DpiY, picture.Width, picture.Height,
                              segments) ||
            !AddJpegHeaders(output, picture.DpiX, picture.DpiY, segments)) {
            output.clear();
            ok = FALSE;
        }
    }
    return ok;
}
