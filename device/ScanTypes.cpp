/*
 * Holds the type, mode, control and crop rules as tables and switches, with three globals as the
 * only changing state. A type's entry in ScanTypes supplies its crop kind, and that kind selects
 * both the physical frame size and the pixel window. CropWindow computes and checks a window
 * through CropSize, and CropCenter can then copy that many pixels from the middle of the picture.
 */
#include "device/ScanTypes.h"

#include <cstring>

LONG CropActive = 0;
LONG CropKind = CropKindFilm;
BYTE HolderState = HolderUnknown;

void ResetScanModeState()
{
    CropActive = 0;
    CropKind = CropKindFilm;
    HolderState = HolderUnknown;
}

int DeviceModeFromRegister(UINT productIdResource, BYTE value)
{
    switch (productIdResource) {
    case ScannerModelFirst:
        // A mode counts only for a model that lists it here; any other register value gives
        // DeviceModeNone.
        return value == DeviceModeRawFrame ? DeviceModeRawFrame
            : value == DeviceModeDecoded   ? DeviceModeDecoded
                                           : DeviceModeNone;
    case ScannerModelSecond:
    case ScannerModelThird: return value == DeviceModeRawPair ? DeviceModeRawPair : DeviceModeNone;
    default: return DeviceModeNone;
    }
}

// Business Card has the photo type code and the same raw settings, so it differs from Photo only
// in its crop.
const ScanType ScanTypes[5] = {
    {IDC_NEGATIVE, true, TypeCodeNegative, CropKindFilm, 1, 0, "Set film type failed!"},
    {IDC_SLIDE, true, TypeCodeSlide, CropKindFilm, 0, 0, "Set film type failed!"},
    {IDC_BW, true, TypeCodeBw, CropKindFilm, 1, 1, "Set film type failed!"},
    {IDC_PHOTO, false, TypeCodePhoto, CropKindPhoto, 0, 0, "Set photo type failed!"},
    {IDC_BUSINESS_CARD, false, TypeCodePhoto, CropKindCard, 0, 0, "Set photo type failed!"},
};

const ScanType* FindScanType(int buttonId)
{
    for (const ScanType& t : ScanTypes)
        if (t.ButtonId == buttonId)
            return &t;
    return nullptr;
}

ControlStateEffect ControlStateRule(int state, int deviceMode)
{
    const bool otherCamera = deviceMode == DeviceModeNone;
    switch (state) {
    case ControlTargetOpened:
        // A target device whose mode could not be read (or is none of its model's) is run as
        // another camera: no type may be written to it, by the user or by the holder poll.
        if (otherCamera)
            return {TimerChange::Stop, Change::Disable, Change::Unchanged};
        return {TimerChange::Start, Change::Enable, Change::Unchanged};
    case ControlOtherCameraOpened: return {TimerChange::Stop, Change::Disable, Change::Unchanged};
    case ControlNoCamera:
    case ControlOpenFailed: return {TimerChange::Stop, Change::Disable, Change::Disable};
    case ControlSnapshotStarted:
    case ControlSaveStarted:
        // For another camera the poll and type buttons are left alone here and at the matching end
        // state, since enabling them there would allow type writes to it.
        return {otherCamera ? TimerChange::Unchanged : TimerChange::Stop,
                otherCamera ? Change::Unchanged : Change::Disable, Change::Disable};
    case ControlSnapshotEnded:
    case ControlSaveEnded:
        return {otherCamera ? TimerChange::Unchanged : TimerChange::Start,
                otherCamera ? Change::Unchanged : Change::Enable, Change::Enable};
    default: return {TimerChange::Unchanged, Change::Unchanged, Change::Unchanged};
    }
}

FrameSize CropFrameSize(LONG kind)
{
    switch (kind) {
    case 0: return {36.0, 24.0};
    case 1: return {127.0, 127.0 * 2 / 3};
    case 2: return {88.9, 88.9 * 2 / 3};
    default: return {0, 0};
    }
}

const char* ScanTypeDescription(int buttonId)
{
    switch (buttonId) {
    case IDC_NEGATIVE: return "Negative film";
    case IDC_SLIDE: return "Slide film";
    case IDC_BW: return "B&W film";
    case IDC_PHOTO: return "Photo";
    case IDC_BUSINESS_CARD: return "Business card";
    default: return "";
    }
}

const char* ScanTypeShortName(int buttonId)
{
    switch (buttonId) {
    case IDC_NEGATIVE: return "negative";
    case IDC_SLIDE: return "slide";
    case IDC_BW: return "bw";
    case IDC_PHOTO: return "photo";
    case IDC_BUSINESS_CARD: return "card";
    default: return "";
    }
}

SIZE CropSize(LONG kind, LONG w, LONG h)
{
    switch (kind) {
    // Multiplying by 4 after the truncating division keeps both sides multiples of 4. A 1600 x
    // 1200 picture gives 4 * 384 = 1536 by 4 * 256 = 1024, which is 3:2; the 3:2 result depends on
    // a 4:3 source.
    case 0: return {4 * (w * 96 / 400), 4 * (h * 768 / 3600)};
    case 1: return {4 * (w * 83 / 400), 4 * (h * 664 / 3600)};
    case 2: return {4 * (w * 58 / 400), 4 * (h * 464 / 3600)};
    default: return {w, h};
    }
}

bool CropWindow(LONG kind, LONG w, LONG h, SIZE* window)
{
    const SIZE crop = CropSize(kind, w, h);
    // A tiny picture rounds to zero: width 4 with kind 0 gives 4 * 96 / 400 = 0. An unknown kind
    // yields the whole picture and passes.
    if (crop.cx <= 0 || crop.cy <= 0 || crop.cx > w || crop.cy > h)
        return false;
    *window = crop;
    return true;
}

void CropCenter(const BYTE* source, LONG sourceWidth, LONG sourceHeight, BYTE* target, LONG targetWidth,
                LONG targetHeight)
{
    // A 1600 x 1200 source cut to 1536 x 1024 starts at column 32, row 88. An odd margin leaves
    // its extra pixel on the far side.
    const LONG x0 = (sourceWidth - targetWidth) / 2;
    const LONG y0 = (sourceHeight - targetHeight) / 2;
    const size_t sourceStride = static_cast<size_t>(sourceWidth) * 3;
    // Target rows are packed at their own stride, so an in-place row can overlap the pixels it is
    // read from, which memmove allows.
    const size_t targetStride = static_cast<size_t>(targetWidth) * 3;
    // Row by row from the top of the buffer: a target row never lies behind its source row, so
    // the crop may also be made in place (target == source).
    for (LONG r = 0; r < targetHeight; ++r)
        std::memmove(target + r * targetStride, source + (y0 + r) * sourceStride + static_cast<size_t>(x0) * 3,
                     targetStride);
}
