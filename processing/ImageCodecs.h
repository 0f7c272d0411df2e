// The picture codecs: decoding picture files held in memory and encoding pictures into them.
//
// Every decoder turns its format into one kind of picture, DecodedPicture: 24-bit B, G, R,
// rows of 3 x width bytes without padding, stored bottom-up like every picture of the program.
// Every encoder takes a PictureView of that kind (with an optional row stride and row order).
// The encoders are listed in a fixed order, "image/bmp", "image/jpeg", "image/tiff",
// "image/png", which is the order encoder lookups walk; each has its own CLSID.
//
// Decoders take any bytes: truncated, corrupt or hostile input gives a failure result, never a
// read outside the input, and no picture larger than MaxPicturePixels is ever allocated.
//
// Threads: the codecs keep no state; any thread may use them at the same time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "processing/PictureTags.h"

// The largest picture a decoder accepts: the program's own pictures reach 7392 x 4928; a file
// claiming more than this is refused before any pixel memory is taken.
constexpr std::size_t MaxPicturePixels = std::size_t{1} << 26;
constexpr int MaxPictureSide = 65535;

struct DecodedPicture {
    int Width = 0;
    int Height = 0;
    std::vector<BYTE> Pixels;  // Height rows of 3 x Width bytes, B, G, R, bottom row first
    double DpiX = 0;           // resolution stored in the file, 0 when it has none
    double DpiY = 0;

    std::size_t RowBytes() const { return static_cast<std::size_t>(Width) * 3; }
};

// A 24-bit B, G, R picture to encode. Stride 0 means 3 x Width.
struct PictureView {
    const BYTE* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    std::size_t Stride = 0;
    bool TopDown = false;  // false: the first row in memory is the bottom row
    double DpiX = 0;       // 0: the encoder's default of 96
    double DpiY = 0;

    static PictureView Of(const DecodedPicture& picture)
    {
        return {picture.Pixels.data(), picture.Width, picture.Height, 0, false, picture.DpiX, picture.DpiY};
    }
};

struct EncoderParameters {
    int Quality = -1;  // JPEG quality 0..100; -1 is the encoder's default (75)
    // What the file says about the picture (PictureTags.h); BMP leaves it out. With none and no
    // resolution in the view, the encoders write what they always wrote.
    PictureMetadata Metadata;
};

enum class DecodeStatus {
    Ok,
    NotThisFormat,  // the bytes do not start like this format
    Corrupt,        // truncated, damaged or a variant the decoder does not read
    TooLarge,       // dimensions beyond MaxPictureSide / MaxPicturePixels
    OutOfMemory,
};

class CImageCodec {
public:
    virtual ~CImageCodec() = default;

    virtual const CLSID& Clsid() const = 0;
    virtual const char* MimeType() const = 0;
    virtual const char* Extension() const = 0;  // without the dot

    // True when the bytes start with this format's signature.
    virtual bool Recognises(const BYTE* data, std::size_t size) const = 0;
    // On any result but Ok the picture is left empty.
    virtual DecodeStatus Decode(const BYTE* data, std::size_t size, DecodedPicture& picture) const = 0;
    // Replaces output with the encoded file; FALSE (output empty) when the picture is not valid
    // or memory ran out.
    virtual BOOL Encode(const PictureView& picture, const EncoderParameters& parameters,
                        std::vector<BYTE>& output) const = 0;
};

// The encoders in lookup order.
const std::vector<const CImageCodec*>& ImageEncoders();
// The encoder with exactly this MIME type (case-sensitive), or null.
const CImageCodec* FindEncoderByMimeType(const std::string& mimeType);
const CImageCodec* FindEncoderByClsid(const CLSID& clsid);

// Decodes whichever supported format the bytes hold (BMP, JPEG, PNG, TIFF).
DecodeStatus DecodePicture(const BYTE* data, std::size_t size, DecodedPicture& picture);
// Reads and decodes a picture file; files larger than MaxPictureFileBytes are refused (TooLarge),
// a file that cannot be opened gives NotThisFormat.
constexpr std::size_t MaxPictureFileBytes = std::size_t{1} << 30;
DecodeStatus LoadPictureFile(const std::string& path, DecodedPicture& picture);
// Encodes with the encoder of the given CLSID; FALSE when there is none or encoding failed.
BOOL EncodePicture(const CLSID& encoder, const PictureView& picture, const EncoderParameters& parameters,
                   std::vector<BYTE>& output);

// Helpers shared by the codecs.
namespace codec_detail {
// Checks a picture's dimensions against the limits.
DecodeStatus CheckSize(long long width, long long height);
// Sizes picture.Pixels for width x height without throwing; false when memory ran out.
bool AllocatePixels(DecodedPicture& picture, int width, int height);
// Row r of the view counted from the top.
const BYTE* ViewRowFromTop(const PictureView& picture, int r);
bool ViewIsValid(const PictureView& picture);
}  // namespace codec_detail
