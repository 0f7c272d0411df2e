// Writing a developed picture (24-bit B, G, R rows in buffer order, bottom row first, as a
// bitmap shows them) to a file whose extension names the format.
#pragma once

#include <string>
#include <vector>

#include "platform/WinTypes.h"

enum class PictureFormat { Unknown, Bmp, Jpeg, Png, Tiff, Dng };

PictureFormat PictureFormatForPath(const std::string& path);

// .bmp is the store's bitmap format; the others go through the picture encoders (not .dng:
// WriteFileBytes takes the DNG writer's file).
bool WritePicture(const std::string& path, PictureFormat format, const BYTE* pixels, int width, int height,
                  std::string& error);

// Writes a file's bytes whole (created or replaced, mode 0644); a file that could not be written
// whole is removed.
bool WriteFileBytes(const std::string& path, const std::vector<BYTE>& bytes, std::string& error);
