// What the TIFF codec and the DNG writer share over libtiff: a file held in memory as libtiff's
// stream, and the EXIF directory that both files carry beside their main one.
//
// Threads: no global libtiff state is touched; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include <tiffio.h>

#include "PictureTags.h"
#include "platform/WinTypes.h"

// A seekable byte stream for libtiff: read-only over Data, or growing into *Output.
struct TiffMemoryStream {
    const BYTE* Data = nullptr;
    std::size_t Size = 0;
    std::vector<BYTE>* Output = nullptr;
    std::size_t Position = 0;
};

// libtiff over the stream ("r..." or "w..." modes), its messages kept from standard error; no
// single allocation beyond the largest picture's RGBA raster. Null when it cannot be opened.
TIFF* OpenTiffMemory(TiffMemoryStream& stream, const char* mode);

// Writes the EXIF directory (ExifVersion 0232, DateTimeOriginal and DateTimeDigitized from the
// date taken, ColorSpace 1 when Srgb) after the first directory has been written with a
// placeholder TIFFTAG_EXIFIFD, and points the first directory at it.
bool WriteExifDirectory(TIFF* tif, const PictureMetadata& metadata);
