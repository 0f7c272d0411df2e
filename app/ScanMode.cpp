/*
 * Holds the ids of the controls that a control state switches on or off, and words the tooltip of
 * a quality button. The tooltip joins the scan type's crop frame with the stored picture size to
 * give pixels per inch. Without a known type or device mode it falls back to a general sentence.
 */
#include "app/ScanMode.h"

#include <cmath>
#include <cstdio>

#include "pictures/StoreImageThread.h"

const int TypeButtonIds[5] = {IDC_NEGATIVE, IDC_SLIDE, IDC_BW, IDC_PHOTO, IDC_BUSINESS_CARD};
// UpdateControlState passes the lengths 5 and 11 as plain numbers, so they must change along with
// these tables.
const int OtherControlIds[11] = {1055, 1056, 1018, 1020, 1023, 1019, 1004, 1025, 1024, 1005, 1144};

std::string QualityTooltip(int deviceMode, int typeButtonId, int quality)
{
    const char* label = quality == 1 ? "3600 DPI" : "1800 DPI";
    const ScanType* type = FindScanType(typeButtonId);
    if (deviceMode < 0 || deviceMode > 2 || type == nullptr)
        return std::string(label) + (quality == 1 ? ": the picture enlarged to twice its width and height"
                                                  : ": the picture at the camera's own size");
    int w = 0, h = 0;
    StoredSize(deviceMode, quality, 0, 0, w, h);  // the scanner's pictures: its minimum size
    const FrameSize frame = CropFrameSize(type->Crop);
    const char* what = type->Crop == 0 ? "the 36 x 24 mm film frame"
                       : type->Crop == 1 ? "a 127 x 85 mm window (5 in across, a 3.5 x 5 in print)"
                                         : "an 89 x 59 mm window (3.5 in across, a business card)";
    char text[512];
    // Pixels per inch is the width over the frame's width in inches: 3600 pixels across 36 mm give
    // 3600 * 25.4 / 36 = 2540.
    std::snprintf(text, sizeof text, "%s for %s: %d x %d pixels of %s, %ld pixels per inch%s", label,
                  ScanTypeDescription(typeButtonId), w, h, what, std::lround(w * 25.4 / frame.WidthMm),
                  quality == 1 ? " (the 1800 DPI picture enlarged to twice its width and height)" : "");
    return text;
}
