#include "app/ScanMode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pictures/StoreImageThread.h"


LONG CropActive = 0;
LONG CropKind = 0;
BYTE HolderState = 0;

void ResetScanModeState()
{
    CropActive = 0;
    CropKind = 0;
    HolderState = 0;
}

int DeviceModeFromRegister(UINT productIdResource, BYTE value)
{
    switch (productIdResource) {
    case 123:  // first model: raw mode 1 or decoded mode 2
        return value == 1 ? 1 : value == 2 ? 2 : 3;
    case 121:  // second model and third model: raw mode 0
    case 128:
        return value == 0 ? 0 : 3;
    default:
        return 3;
    }
}

const ScanType ScanTypes[5] = {
    {IDC_NEGATIVE, true, 0, 0, 1, 0, "Set film type failed!"},
    {IDC_SLIDE, true, 1, 0, 0, 0, "Set film type failed!"},
    {IDC_BW, true, 2, 0, 1, 1, "Set film type failed!"},
    {IDC_PHOTO, false, 3, 1, 0, 0, "Set photo type failed!"},
    {IDC_BUSINESS_CARD, false, 3, 2, 0, 0, "Set photo type failed!"},
};

const ScanType* FindScanType(int buttonId)
{
    for (const ScanType& t : ScanTypes)
        if (t.ButtonId == buttonId)
            return &t;
    return nullptr;
}

const int TypeButtonIds[5] = {1003, 1002, 1027, 1021, 1022};
const int OtherControlIds[11] = {1055, 1056, 1018, 1020, 1023, 1019, 1004, 1025, 1024, 1005, 1144};

ControlStateEffect ControlStateRule(int state, int deviceMode)
{
    const bool otherCamera = deviceMode == 3;
    switch (state) {
    case 0:
        // A target device whose mode could not be read (or is none of its model's) is run as
        // another camera: no type may be written to it, by the user or by the holder poll.
        if (otherCamera)
            return {TimerChange::Stop, Change::Disable, Change::Unchanged};
        return {TimerChange::Start, Change::Enable, Change::Unchanged};
    case 1:
        return {TimerChange::Stop, Change::Disable, Change::Unchanged};
    case 2:
    case 3:
        return {TimerChange::Stop, Change::Disable, Change::Disable};
    case 4:
    case 6:
        return {otherCamera ? TimerChange::Unchanged : TimerChange::Stop,
                otherCamera ? Change::Unchanged : Change::Disable, Change::Disable};
    case 5:
    case 7:
        return {otherCamera ? TimerChange::Unchanged : TimerChange::Start,
                otherCamera ? Change::Unchanged : Change::Enable, Change::Enable};
    default:
        return {TimerChange::Unchanged, Change::Unchanged, Change::Unchanged};
    }
}

FrameSize CropFrameSize(LONG kind)
{
    switch (kind) {
    case 0:
        return {36.0, 24.0};
    case 1:
        return {127.0, 127.0 * 2 / 3};
    case 2:
        return {88.9, 88.9 * 2 / 3};
    default:
        return {0, 0};
    }
}

const char* ScanTypeDescription(int buttonId)
{
    switch (buttonId) {
    case IDC_NEGATIVE:
        return "Negative film";
    case IDC_SLIDE:
        return "Slide film";
    case IDC_BW:
        return "B&W film";
    case IDC_PHOTO:
        return "Photo";
    case IDC_BUSINESS_CARD:
        return "Business card";
    default:
        return "";
    }
}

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
    std::snprintf(text, sizeof text, "%s for %s: %d x %d pixels of %s, %ld pixels per inch%s", label,
                  ScanTypeDescription(typeButtonId), w, h, what, std::lround(w * 25.4 / frame.WidthMm),
                  quality == 1 ? " (the 1800 DPI picture enlarged to twice its width and height)" : "");
    return text;
}

SIZE CropSize(LONG kind, LONG w, LONG h)
{
    switch (kind) {
    case 0:
        return {4 * (w * 96 / 400), 4 * (h * 768 / 3600)};
    case 1:
        return {4 * (w * 83 / 400), 4 * (h * 664 / 3600)};
    case 2:
        return {4 * (w * 58 / 400), 4 * (h * 464 / 3600)};
    default:
        return {w, h};
    }
}

void CropCenter(const BYTE* source, LONG sourceWidth, LONG sourceHeight, BYTE* target, LONG targetWidth,
                LONG targetHeight)
{
    const LONG x0 = (sourceWidth - targetWidth) / 2;
    const LONG y0 = (sourceHeight - targetHeight) / 2;
    const size_t sourceStride = static_cast<size_t>(sourceWidth) * 3;
    const size_t targetStride = static_cast<size_t>(targetWidth) * 3;
    // Row by row from the top of the buffer: a target row never lies behind its source row, so
    // the crop may also be made in place (target == source).
    for (LONG r = 0; r < targetHeight; ++r)
        std::memmove(target + r * targetStride, source + (y0 + r) * sourceStride + static_cast<size_t>(x0) * 3,
                     targetStride);
}
