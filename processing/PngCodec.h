// PNG decoder and encoder (libpng) of the codec registry.
//
// The decoder reads every PNG colour type and depth: palettes and grey are expanded, 16-bit
// samples reduced to 8 and transparency dropped (the picture keeps its colours), interlaced
// files included. The encoder writes 8-bit RGB (average filter, run-length deflate) with the
// resolution when one is given (pHYs, in pixels per metre from whole dots per inch), and the
// metadata: the sRGB chunk (with the gAMA and cHRM chunks the PNG format pairs with it), text
// chunks "Description", "Software" and "Creation Time", and an eXIf chunk with the EXIF block of
// PictureTags.h.
//
// Threads: stateless, any thread.
#pragma once

#include "ImageCodecs.h"

class CPngCodec : public CImageCodec {
public:
    const CLSID& Clsid() const override;
    const char* MimeType() const override { return "image/png"; }
    const char* Extension() const override { return "png"; }
    bool Recognises(const BYTE* data, std::size_t size) const override;
    DecodeStatus Decode(const BYTE* data, std::size_t size, DecodedPicture& picture) const override;
    BOOL Encode(const PictureView& picture, const EncoderParameters& parameters,
                std::vector<BYTE>& output) const override;
};
