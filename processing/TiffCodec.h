// TIFF decoder and encoder (libtiff) of the codec registry.
//
// The decoder reads the first page of any TIFF that libtiff's RGBA reader understands (grey,
// palette, RGB, CMYK, YCbCr; strips or tiles; the usual compressions); it stops at the first
// damaged strip or tile. The encoder writes one page of 8-bit RGB, LZW-compressed after
// horizontal differencing (predictor 2), with the
// resolution when one is given (whole dots per inch), and the metadata as TIFF's own tags:
// ImageDescription, Make, Model, Software, DateTime (the date taken) and, for sRGB, the sRGB ICC
// profile (SrgbProfile.h), with an EXIF directory as the JPEG's and the PNG's EXIF blocks hold
// it (TiffStream.h). libtiff's messages are kept away from standard error.
//
// Threads: stateless, any thread (no global libtiff handler is changed).
#pragma once

#include "ImageCodecs.h"

class CTiffCodec : public CImageCodec {
public:
    const CLSID& Clsid() const override;
    const char* MimeType() const override { return "image/tiff"; }
    const char* Extension() const override { return "tif"; }
    bool Recognises(const BYTE* data, std::size_t size) const override;
    DecodeStatus Decode(const BYTE* data, std::size_t size, DecodedPicture& picture) const override;
    BOOL Encode(const PictureView& picture, const EncoderParameters& parameters,
                std::vector<BYTE>& output) const override;
};
