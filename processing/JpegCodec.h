// JPEG decoder (libjpeg API of libjpeg-turbo) and encoder (TurboJPEG) of the codec registry.
//
// The decoder reads baseline and progressive JPEGs in grey, YCbCr, RGB, CMYK and YCCK, and
// camera frames that leave out their Huffman tables. A frame whose data ends before the last
// row was decoded (a truncated frame or a damaged entropy segment) is Corrupt rather than a
// picture with a grey remainder; harmless warnings (stray bytes before a marker) are accepted.
// The encoder writes 4:2:0 YCbCr at the given quality (75 by default).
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
