// What a saved picture says about itself besides its pixels, in each format's own way: the
// resolution, the date it was taken, the program and its version, the scan type and quality,
// and that its colours are sRGB.
//
// JPEG: the JFIF header's density in dots per inch and an EXIF block (APP1) right after it;
// PNG and TIFF write theirs in their encoders (PngCodec, TiffCodec) from the same record.
//
// Threads: pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

struct PictureMetadata {
    std::string DateTaken;    // "YYYY:MM:DD HH:MM:SS", local time, EXIF's form; empty: none
    std::string Software;     // the program and its version; empty: none
    std::string Description;  // the scan type and quality; empty: none
    bool Srgb = false;        // say that the pixels are sRGB

    bool Empty() const { return DateTaken.empty() && Software.empty() && Description.empty() && !Srgb; }
};

// The resolution written into a file: whole dots per inch, as JFIF can hold them (1..65535);
// 0 for none.
int WholeDpi(double dpi);

// An EXIF block in TIFF form (little-endian, from "II*\0"): IFD0 with ImageDescription,
// X/YResolution and ResolutionUnit (inch) when a resolution is given, Software and DateTime;
// the EXIF IFD with ExifVersion 0232, DateTimeOriginal and DateTimeDigitized (the date taken)
// and ColorSpace 1 (sRGB) when Srgb. Empty when there is nothing to say.
std::vector<BYTE> MakeExifBlock(const PictureMetadata& metadata, double dpiX, double dpiY);

// Adds the resolution and the EXIF block to a JPEG file as TurboJPEG and libjpeg write it (SOI,
// then a JFIF APP0 segment of 16 bytes): the density fields become dots per inch, and an APP1
// segment "Exif\0\0" + block follows the APP0 segment; nothing else moves. The file lies in
// buffer[0 .. size) with room up to capacity; size grows by JpegHeadersGrowth. False, the buffer
// untouched, when the file does not start that way, the block is too large for a segment or
// there is no room.
std::size_t JpegHeadersGrowth(const std::vector<BYTE>& exif);
bool AddJpegHeaders(BYTE* buffer, std::size_t& size, std::size_t capacity, double dpiX, double dpiY,
                    const std::vector<BYTE>& exif);
// The same for a file held in a vector.
bool AddJpegHeaders(std::vector<BYTE>& file, double dpiX, double dpiY, const std::vector<BYTE>& exif);

// "YYYY:MM:DD HH:MM:SS" of a time in local time; empty for 0.
std::string ExifDateTime(long long secondsSinceEpoch);
