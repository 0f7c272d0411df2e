/*
 * Keeps the one list of codecs and routes work to them: decoding picks a codec by the bytes'
 * signature, encoding by CLSID. Loading a file reads it whole into memory, then takes the same
 * path as decoding from memory. The helpers at the end give the codecs common rules for size
 * limits, pixel memory and row order.
 */
#include "ImageCodecs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "BmpCodec.h"
#include "JpegCodec.h"
#include "PngCodec.h"
#include "TiffCodec.h"
#include "platform/SmallFile.h"

namespace {

const CBmpCodec Bmp;
const CJpegCodec Jpeg;
const CTiffCodec Tiff;
const CPngCodec Png;

}  // namespace

const std::vector<const CImageCodec*>& ImageEncoders()
{
    // Built once, on first use. It points to the file's constant objects, so callers may keep the
    // pointers but must not delete them.
    static const std::vector<const CImageCodec*> encoders = {&Bmp, &Jpeg, &Tiff, &Png};
    return encoders;
}

const CImageCodec* FindEncoderByMimeType(const std::string& mimeType)
{
    for (const CImageCodec* codec : ImageEncoders())
        if (mimeType == codec->MimeType())
            return codec;
    return nullptr;
}

const CImageCodec* FindEncoderByClsid(const CLSID& clsid)
{
    for (const CImageCodec* codec : ImageEncoders())
        if (codec->Clsid() == clsid)
            return codec;
    return nullptr;
}

DecodeStatus DecodePicture(const BYTE* data, std::size_t size, DecodedPicture& picture)
{
    picture = DecodedPicture{};
    if (data == nullptr || size == 0)
        return DecodeStatus::NotThisFormat;
    // The first codec to recognise the signature decides; if its decoding fails, no other is
    // tried.
    for (const CImageCodec* codec : ImageEncoders())
        if (codec->Recognises(data, size))
            return codec->Decode(data, size, picture);
    return DecodeStatus::NotThisFormat;
}

DecodeStatus LoadPictureFile(const std::string& path, DecodedPicture& picture)
{
    picture = DecodedPicture{};
    // Only a regular file is read: a FIFO or a device in its place is never waited on.
    const int fd = OpenRegularFile(AT_FDCWD, path, true);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        // After a successful fdopen the stream owns the descriptor and fclose closes it; only a
        // failed fdopen leaves it to be closed here.
        if (fd >= 0)
            ::close(fd);
        return DecodeStatus::NotThisFormat;
    }
    std::vector<BYTE> bytes;
    DecodeStatus status = DecodeStatus::Ok;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        status = DecodeStatus::Corrupt;
    } else {
        long length = std::ftell(file);
        if (length < 0) {
            status = DecodeStatus::Corrupt;
        } else if (static_cast<unsigned long>(length) > MaxPictureFileBytes) {
            status = DecodeStatus::TooLarge;
        } else {
            try {
                bytes.resize(static_cast<std::size_t>(length));
            } catch (const std::bad_alloc&) {
                status = DecodeStatus::OutOfMemory;
            }
            std::rewind(file);
            // Skipped when the allocation failed. A short read, as when the file shrinks
            // meanwhile, counts as Corrupt. An empty file passes here and gets NotThisFormat from
            // DecodePicture.
            if (status == DecodeStatus::Ok && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
                status = DecodeStatus::Corrupt;
        }
    }
    std::fclose(file);
    if (status != DecodeStatus::Ok)
        return status;
    return DecodePicture(bytes.data(), bytes.size(), picture);
}

BOOL EncodePicture(const CLSID& encoder, const PictureView& picture, const EncoderParameters& parameters,
                   std::vector<BYTE>& output)
{
    output.clear();
    const CImageCodec* codec = FindEncoderByClsid(encoder);
    if (codec == nullptr)
        return FALSE;
    return codec->Encode(picture, parameters, output);
}

namespace codec_detail {

// Both limits matter: 8192 x 8192 is exactly the pixel maximum and passes, while 65535 x 65535 has
// allowed sides but too many pixels. The side test comes first, which keeps the product from
// overflowing.
DecodeStatus CheckSize(long long width, long long height)
{
    if (width <= 0 || height <= 0)
        return DecodeStatus::Corrupt;
    if (width > MaxPictureSide || height > MaxPictureSide ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > MaxPicturePixels)
        return DecodeStatus::TooLarge;
    return DecodeStatus::Ok;
}

// Doesn't check the limits itself, so CheckSize comes first. Width and Height are set only once
// the memory is there.
bool AllocatePixels(DecodedPicture& picture, int width, int height)
{
    try {
        picture.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    } catch (const std::bad_alloc&) {
        picture.Pixels.clear();
        return false;
    }
    picture.Width = width;
    picture.Height = height;
    return true;
}

bool ViewIsValid(const PictureView& picture)
{
    return picture.Pixels != nullptr && CheckSize(picture.Width, picture.Height) == DecodeStatus::Ok &&
           (picture.Stride == 0 || picture.Stride >= static_cast<std::size_t>(picture.Width) * 3);
}

// Needs a valid view and r from 0 to Height - 1. In a bottom-up picture of 10 rows, row 0 is
// memory row 9.
const BYTE* ViewRowFromTop(const PictureView& picture, int r)
{
    std::size_t stride = picture.Stride != 0 ? picture.Stride : static_cast<std::size_t>(picture.Width) * 3;
    int memoryRow = picture.TopDown ? r : picture.Height - 1 - r;
    return picture.Pixels + static_cast<std::size_t>(memoryRow) * stride;
}

}  // namespace codec_detail
