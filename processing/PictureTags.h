// What a saved picture says about itself besides its pixels, in each format's own way: the
// resolution, the date it was taken, the program and its version, the scan type and quality,
// and that its colours are sRGB.
//
// JPEG: the JFIF header's density in dots per inch, an EXIF block (APP1) right after it and
// the sRGB ICC profile (APP2); PNG and TIFF write theirs in their encoders (PngCodec,
// TiffCodec) from the same record.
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
    std::string Make;  // the scanner's maker (ScannerMakeAndModel); empty: none
    std::string Model;  // and its model
    bool Srgb = false;        // say that the pixels are sRGB

    bool Empty() const
    {
        return DateTaken.empty() && Software.empty() && Description.empty() && Make.empty() && Model.empty() && !Srgb;
    }
};

// The resolution written into a file: whole dots per inch, as JFIF can hold them (1..65535);
// 0 for none.
int WholeDpi(double dpi);

// An EXIF block in TIFF form (little-endian, from "II*\0"): IFD0 with ImageDescription, Make,
// Model, X/YResolution and ResolutionUnit (inch) when a resolution is given, Software, DateTime
// and, for a JPEG, YCbCrPositioning; the EXIF IFD with ExifVersion 0232, DateTimeOriginal and
// DateTimeDigitized (the date taken), for a JPEG ComponentsConfiguration, FlashpixVersion 0100,
// ColorSpace 1 (sRGB) when Srgb, and the picture's width and height when given (above 0).
// Empty when there is nothing to say.
std::vector<BYTE> MakeExifBlock(const PictureMetadata& metadata, double dpiX, double dpiY, int width = 0,
                                int height = 0, bool jpeg = false);

// The segments a JPEG file's header gains: APP1 "Exif\0\0" with the EXIF block, then, when
// Srgb, APP2 "ICC_PROFILE\0" with the sRGB profile in one chunk. False when a segment would be
// too large for its length field.
bool MakeJpegSegments(const PictureMetadata& metadata, double dpiX, double dpiY, int width, int height,
                      std::vector<BYTE>& segments);

// Adds the resolution and the segments to a JPEG file as TurboJPEG and libjpeg write it (SOI,
// then a JFIF APP0 segment of 16 bytes): the density fields become dots per inch, and the
// segments follow the APP0 segment; nothing else moves. The file lies in buffer[0 .. size) with
// room up to capacity; size grows by the segments' length. False, the buffer untouched, when
// the file does not start that way or there is no room.
bool AddJpegHeaders(BYTE* buffer, std::size_t& size, std::size_t capacity, double dpiX, double dpiY,
                    const std::vector<BYTE>& segments);
// The same for a file held in a vector.
bool AddJpegHeaders(std::vector<BYTE>& file, double dpiX, double dpiY, const std::vector<BYTE>& segments);

// The date taken in the form PNG's "Creation Time" text asks for (RFC 1123: "Tue, 15 Dec 2026
// 10:20:30 +0100"), the zone of this machine's local time; empty when it is not EXIF's form.
std::string PngDateTime(const std::string& exifDateTime);

// "YYYY:MM:DD HH:MM:SS" of a time in local time; empty for 0.
std::string ExifDateTime(long long secondsSinceEpoch);
