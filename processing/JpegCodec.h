// JPEG decoder (libjpeg API of libjpeg-turbo) and encoder (TurboJPEG) of the codec registry.
//
// The decoder reads baseline and progressive JPEGs in grey, YCbCr, RGB, CMYK and YCCK, and
// camera frames that leave out their Huffman tables or their end-of-image marker. A frame whose
// data ends before the picture is complete (a truncated frame, a missing scan or a damaged
// entropy segment) is Corrupt rather than a picture with a grey remainder; harmless warnings
// (stray bytes before a marker) are accepted. A header claiming more blocks than the input could
// code is refused before the pixels are allocated.
// The encoder writes 4:2:0 YCbCr at the given quality (75 by default), and with a resolution or
// metadata the JFIF density in dots per inch and an EXIF block (PictureTags.h).
//
// Threads: stateless, any thread.
#pragma once

#include "ImageCodecs.h"

class CJpegCodec : public CImageCodec {
public:
    const CLSID& Clsid() const override;
    const char* MimeType() const override { return "image/jpeg"; }
    const char* Extension() const override { return "jpg"; }
    bool Recognises(const BYTE* data, std::size_t size) const override;
    DecodeStatus Decode(const BYTE* data, std::size_t size, DecodedPicture& picture) const override;
    BOOL Encode(const PictureView& picture, const EncoderParameters& parameters,
                std::vector<BYTE>& output) const override;

    static constexpr int DefaultQuality = 75;
    // A progressive file with more scans than this is refused (a cheap file could otherwise
    // keep the decoder busy for minutes).
    static constexpr int MaxScans = 500;
};

// The picture size a JPEG's frame header declares, read without decoding any pixel data;
// false when the bytes hold no readable JPEG header.
bool ReadJpegSize(const BYTE* data, std::size_t size, int* width, int* height);

// Whether a camera's JPEG frame declares exactly the size of its media type (width x |height|,
// the sign only giving the row order). A frame that claims any other size is damaged or not the
// negotiated format, and is refused before any pixel memory is taken for it.
bool JpegFrameHasSize(const BYTE* data, std::size_t size, LONG width, LONG height);

// Decodes a camera's JPEG frame that must be exactly width x height into pixels, a buffer of
// height rows of 3 x width bytes (B, G, R, bottom row first) that the caller owns and reuses,
// with the tolerance of CJpegCodec::Decode; the resolution stored in the frame (0 when none)
// into dpiX and dpiY. A frame of another size is refused before any row is written; after
// any other failure the buffer's content is undefined.
DecodeStatus DecodeJpegFrame(const BYTE* data, std::size_t size, int width, int height, BYTE* pixels, double* dpiX,
                             double* dpiY);
