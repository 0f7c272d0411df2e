/*
 * Reads and writes TIFF pictures in memory through libtiff. Decoding lets the library render any
 * layout it supports to 32-bit pixels, then keeps three bytes of each in B, G, R order, bottom row
 * first. Encoding goes the other way, writing R, G, B scanlines from the top row down with LZW
 * compression, then the main directory and, when there is metadata, an EXIF directory. Both close
 * the TIFF handle before they settle the result, and a failure leaves the caller an empty picture
 * or an empty output.
 */
#include "TiffCodec.h"

#include <cstring>
#include <limits>
#include <new>

#include <tiffio.h>

#include "SrgbProfile.h"
#include "TiffStream.h"

namespace {

// {8A3C1F25-5B6E-4D2A-9C1B-3E0F7A6B5D01}
constexpr CLSID TiffEncoderClsid = {0x8A3C1F25, 0x5B6E, 0x4D2A, {0x9C, 0x1B, 0x3E, 0x0F, 0x7A, 0x6B, 0x5D, 0x01}};

}  // namespace

const CLSID& CTiffCodec::Clsid() const
{
    return TiffEncoderClsid;
}

bool CTiffCodec::Recognises(const BYTE* data, std::size_t size) const
{
    // The byte-order mark decides where the version number's low byte stands; 42 is classic TIFF
    // and 43 is BigTIFF. The length is tested first, so shorter data is never indexed.
    return size >= 4 && ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
                         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43)));
}

DecodeStatus CTiffCodec::Decode(const BYTE* data, std::size_t size, DecodedPicture& picture) const
{
    // Clearing first means that a refusal below does not leave an earlier picture in place.
    picture = DecodedPicture{};
    if (!Recognises(data, size))
        return DecodeStatus::NotThisFormat;
    // The stream must outlive the handle opened on it, since the library reads through it until
    // TIFFClose.
    TiffMemoryStream stream;
    stream.Data = data;
    stream.Size = size;
    TIFF* tif = OpenTiffMemory(stream, "rm");
    if (tif == nullptr)
        return DecodeStatus::Corrupt;
    std::uint32_t width = 0, height = 0;
    // Each later step runs only while this is still Ok, so the first failure is the one reported
    // and control always reaches TIFFClose.
    DecodeStatus status = DecodeStatus::Ok;
    char message[1024] = {};
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        status = DecodeStatus::Corrupt;
    else
        status = codec_detail::CheckSize(width, height);
    if (status == DecodeStatus::Ok && !TIFFRGBAImageOK(tif, message))
        status = DecodeStatus::Corrupt;
    // One 32-bit value per pixel, allocated only after CheckSize has accepted the dimensions, so a
    // size it refuses never leads to an allocation here.
    std::vector<std::uint32_t> raster;
    if (status == DecodeStatus::Ok) {
        try {
            raster.resize(static_cast<std::size_t>(width) * height);
        } catch (const std::bad_alloc&) {
            status = DecodeStatus::OutOfMemory;
        }
    }
    // Bottom-left origin: the raster's first row is the picture's bottom row.
    if (status == DecodeStatus::Ok &&
        !TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_BOTLEFT, 1))
        status = DecodeStatus::Corrupt;
    if (status == DecodeStatus::Ok &&
        !codec_detail::AllocatePixels(picture, static_cast<int>(width), static_cast<int>(height)))
        status = DecodeStatus::OutOfMemory;
    // The raster is already bottom row first, so one straight pass fills the picture without
    // reordering rows; alpha is dropped.
    if (status == DecodeStatus::Ok) {
        BYTE* dst = picture.Pixels.data();
        for (std::uint32_t p : raster) {
            *dst++ = static_cast<BYTE>(TIFFGetB(p));
            *dst++ = static_cast<BYTE>(TIFFGetG(p));
            *dst++ = static_cast<BYTE>(TIFFGetR(p));
        }
        float resX = 0, resY = 0;
        std::uint16_t unit = RESUNIT_INCH;
        // Both resolutions must be present; otherwise the picture's DPI values stay as they were.
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resX) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &resY)) {
            TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
            // Pixels per centimetre become pixels per inch: 118.11 x 2.54 is about 300. Without an
            // absolute unit the numbers give only an aspect ratio, so the scale of 0 makes both
            // DPI values 0.
            double scale = unit == RESUNIT_INCH ? 1.0 : unit == RESUNIT_CENTIMETER ? 2.54 : 0.0;
            // These comparisons also turn away NaN and infinite values.
            if (resX > 0 && resY > 0 && resX < 1e6 && resY < 1e6) {
                picture.DpiX = resX * scale;
                picture.DpiY = resY * scale;
            }
        }
    }
    TIFFClose(tif);
    if (status != DecodeStatus::Ok)
        picture = DecodedPicture{};
    return status;
}

BOOL CTiffCodec::Encode(const PictureView& picture, const EncoderParameters& parameters, std::vector<BYTE>& output) const
{
    output.clear();
    if (!codec_detail::ViewIsValid(picture))
        return FALSE;
    // Allocated before the TIFF is opened, so that running out of memory here leaves no handle to
    // close.
    std::vector<BYTE> row;
    try {
        row.resize(static_cast<std::size_t>(picture.Width) * 3);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    TiffMemoryStream stream;
    stream.Output = &output;
    TIFF* tif = OpenTiffMemory(stream, "w");
    if (tif == nullptr) {
        output.clear();
        return FALSE;
    }
    // The chain stops at the first tag refused. Its order matters: the predictor tag belongs to
    // the LZW codec and is known only once the compression is set, and the default strip size is
    // worked out from the fields set before it.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.Width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.Height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              // Horizontal differencing first: LZW alone makes a scan larger than its pixels.
              TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // Resolution is written only when both values are positive; a picture without it is still a
    // valid result.
    const int dpiX = WholeDpi(picture.DpiX), dpiY = WholeDpi(picture.DpiY);
    if (ok && dpiX > 0 && dpiY > 0)
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpiX)) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpiY)) &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const PictureMetadata& metadata = parameters.Metadata;
    if (ok && !metadata.Description.empty())
        ok = TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, metadata.Description.c_str());
    if (ok && !metadata.Make.empty())
        ok = TIFFSetField(tif, TIFFTAG_MAKE, metadata.Make.c_str());
    if (ok && !metadata.Model.empty())
        ok = TIFFSetField(tif, TIFFTAG_MODEL, metadata.Model.c_str());
    if (ok && !metadata.Software.empty())
        ok = TIFFSetField(tif, TIFFTAG_SOFTWARE, metadata.Software.c_str());
    // A date of another length is left out and does not fail the encoding.
    if (ok && metadata.DateTaken.size() == 19)  // TIFF's DateTime has exactly EXIF's form
        ok = TIFFSetField(tif, TIFFTAG_DATETIME, metadata.DateTaken.c_str());
    if (ok && metadata.Srgb) {
        const std::vector<BYTE>& profile = SrgbIccProfile();
        // An empty profile is no failure: the picture is then written without the tag.
        if (!profile.empty())
            ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
    }
    // The EXIF directory holds what the JPEG's and the PNG's EXIF blocks hold beyond the main
    // directory's own tags; its place is known only once it is written, after the picture.
    const bool exif = !metadata.Empty();
    if (ok && exif)
        ok = TIFFSetField(tif, TIFFTAG_EXIFIFD, static_cast<std::uint64_t>(0));
    // Rows go from the top down to match ORIENTATION_TOPLEFT, and in sequence, because LZW strips
    // cannot be written in random order.
    for (int r = 0; ok && r < picture.Height; ++r) {
        const BYTE* src = codec_detail::ViewRowFromTop(picture, r);
        for (int x = 0; x < picture.Width; ++x) {  // B, G, R in memory; R, G, B in the file
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(r), 0) == 1;
    }
    // This completes the pixel data and writes the main directory, which must be done before the
    // separate EXIF directory is begun.
    if (ok)
        ok = TIFFWriteDirectory(tif) == 1;
    if (ok && exif)
        ok = WriteExifDirectory(tif, metadata);
    // Closing can still write through the stream, so a failed output is cleared only afterwards.
    TIFFClose(tif);
    if (!ok)
        output.clear();
    return ok ? TRUE : FALSE;
}
