// The sRGB colour profile embedded in TIFF files (ICC, version 2.1, as Little CMS builds its
// sRGB profile). Made once, on first use; any thread.
#pragma once

#include <vector>

#include "platform/WinTypes.h"

// The profile's bytes; empty if it could not be made.
const std::vector<BYTE>& SrgbIccProfile();
