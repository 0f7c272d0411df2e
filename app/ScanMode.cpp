#include "app/ScanMode.h"

#include <cstring>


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
