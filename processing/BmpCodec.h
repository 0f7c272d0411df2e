// BMP reader and writer of the codec registry, and the take-over of a BMP made by the
// conversion into the program's picture buffers.
//
// The writer produces what the program's consumers expect of a converted frame: a 14-byte file
// header, a 40-byte BITMAPINFOHEADER (24 bits, BI_RGB, positive height), no colour table, and
// bottom-up rows padded to 4 bytes, as a standard DIB file has them.
// The reader takes uncompressed BMPs of 1, 4, 8, 16, 24 and 32 bits (core, info and V4/V5
// headers, BI_RGB and BI_BITFIELDS, bottom-up or top-down); run-length and embedded
// JPEG/PNG variants are refused as Corrupt.
//
// Threads: stateless, any thread.
#pragma once

#include "ImageCodecs.h"
#include "platform/MediaTypes.h"

class CBmpCodec : public CImageCodec {
public:
    const CLSID& Clsid() const override;
    const char* MimeType() const override { return "image/bmp"; }
    const char* Extension() const override { return "bmp"; }
    bool Recognises(const BYTE* data, std::size_t size) const override;
    DecodeStatus Decode(const BYTE* data, std::size_t size, DecodedPicture& picture) const override;
    BOOL Encode(const PictureView& picture, const EncoderParameters& parameters,
                std::vector<BYTE>& output) const override;
};

// Takes a 24-bit BI_RGB BMP held in memory (as the conversion to "bmp" writes it) apart into a
// BITMAPINFOHEADER and a new[] buffer of rows of 3 x width bytes without padding, bottom row
// first: the form the program passes pictures on in. The header is the file's 40 bytes, except
// that a top-down file comes out bottom-up with a positive height and biSizeImage names the
// unpadded size. FALSE (nothing allocated, header untouched) for anything shorter than its
// headers and rows, or not 24-bit BI_RGB, or when memory runs out.
// Used by the still intake and the live-frame callback.
BOOL TakeBmpPicture(const BYTE* bmp, std::size_t length, BITMAPINFOHEADER* header, BYTE** pixels);
// The header TakeBmpPicture gives for the BMP this codec writes of a width x height picture
// with the given resolution (0: none stored), without writing the file.
BITMAPINFOHEADER TakenBmpHeader(int width, int height, double dpiX, double dpiY);
