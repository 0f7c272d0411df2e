// Writing a developed picture (24-bit B, G, R rows in buffer order, bottom row first, as a
// bitmap shows them) to a file whose extension names the format.
#pragma once

#include <string>

#include "platform/WinTypes.h"

enum class PictureFormat { Unknown, Bmp, Jpeg, Png, Tiff };

PictureFormat PictureFormatForPath(const std::string& path);

// .bmp is the store's bitmap format; the others go through the picture encoders.
bool WritePicture(const std::string& path, PictureFormat format, const BYTE* pixels, int width, int height,
                  std::string& error);
