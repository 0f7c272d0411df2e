// Scan mode rules of the main window: the device mode read at start-up, the film and photo type
// buttons with their registers, the control-state table, and the centre crop of film, photo and
// business-card pictures. Pure functions and tables; the window applies them (VistrelDlg).
//
// The program-wide crop and holder state below are written and read on the user-interface
// thread only (type handlers, holder poll, still and live-frame handlers).
#pragma once

#include <string>

#include "platform/WinTypes.h"

// 0 until a film or photo type has been accepted, then 1 for good.
extern LONG CropActive;
// 0 film (Negative, Slide, B&W), 1 Photo, 2 Business Card.
extern LONG CropKind;
// 0 not yet seen, 1 holder inserted (film), 2 no holder (photo).
extern BYTE HolderState;

// Resets the three to their start values (tests).
void ResetScanModeState();

// ---- Device mode ----

// The mode register of the model's register map.
constexpr WORD ModeRegisterStandard = 0x09C5;
constexpr WORD ModeRegisterAlternative = 0x0902;
constexpr WORD ModeRegister(bool useAltRegisterMap)
{
    return useAltRegisterMap ? ModeRegisterAlternative : ModeRegisterStandard;
}

// DeviceMode from the mode register's value for the model whose product id is string resource
// productIdResource (123, 121 or 128); any other value stands for another camera, which is 3
// whatever the register holds. Callers preset the value to 3, so a failed read yields 3.
int DeviceModeFromRegister(UINT productIdResource, BYTE value);

// ---- Film and photo types ----

struct TypeRegisters {
    WORD Type;   // receives the type code
    WORD Apply;  // receives 1 afterwards
};
constexpr TypeRegisters TypeRegistersOf(bool useAltRegisterMap)
{
    return useAltRegisterMap ? TypeRegisters{0x0898, 0x08C8} : TypeRegisters{0x09AE, 0x09AF};
}

// The holder-status register; bit 0 clear: holder inserted (film), set: no holder (photo).
constexpr WORD HolderStatusAddress = 0x1005;

struct ScanType {
    int ButtonId;
    bool NeedsHolder;  // film types need the holder inserted, photo types need it out
    BYTE TypeCode;
    LONG Crop;
    int ReverseGamma;
    int Monochrome;
    const char* FailureMessage;
};

constexpr int IDC_NEGATIVE = 1003;
constexpr int IDC_SLIDE = 1002;
constexpr int IDC_BW = 1027;
constexpr int IDC_PHOTO = 1021;
constexpr int IDC_BUSINESS_CARD = 1022;
constexpr int IDC_DPI_1800 = 1055;
constexpr int IDC_DPI_3600 = 1056;

// The five type buttons in the order 1003, 1002, 1027, 1021, 1022.
extern const ScanType ScanTypes[5];
// The entry of a type button, or null.
const ScanType* FindScanType(int buttonId);

// ---- Control states ----

enum class Change { Unchanged, Enable, Disable };
enum class TimerChange { Unchanged, Start, Stop };

struct ControlStateEffect {
    TimerChange HolderPoll;  // timer 2
    Change TypeButtons;      // 1003, 1002, 1027, 1021, 1022
    Change OtherControls;    // 1055, 1056, 1018, 1020, 1023, 1019, 1004, 1025, 1024, 1005, 1144
};

// What UpdateControlState does for a state 0..7 with the current DeviceMode; an unknown state
// changes nothing. With DeviceMode 3 the type buttons stay disabled and the holder poll stopped
// in every state, also for a target device (state 0) whose mode read gave 3.
ControlStateEffect ControlStateRule(int state, int deviceMode);

extern const int TypeButtonIds[5];
extern const int OtherControlIds[11];

// ---- Physical sizes (README "Resolution") ----

// The physical frame the crop window of a kind shows, in millimetres, width x height as the
// picture lies: kind 0 a 35 mm film frame, 36 x 24 mm; kind 1 a window 5 in (127 mm) across, the
// long side of a 3.5 x 5 in print; kind 2 a window 3.5 in (88.9 mm) across, the long side of a
// 3.5 x 2 in business card. Every crop window has the film frame's 3:2 proportions (the crop
// table below keeps them), so each is two thirds as high as it is wide. {0, 0} for no kind.
struct FrameSize {
    double WidthMm;
    double HeightMm;
};
FrameSize CropFrameSize(LONG kind);

// The type's name as the files say it: "Negative film", "Slide film", "B&W film", "Photo",
// "Business card"; empty for another id.
const char* ScanTypeDescription(int buttonId);

// What a quality choice (0 "1800 DPI", 1 "3600 DPI") gives for a type (button id) at a device
// mode: the picture size, the frame and the pixels per inch, for the radio button's tooltip.
std::string QualityTooltip(int deviceMode, int typeButtonId, int quality);

// ---- Crop ----

// The crop window of kind for a w x h picture (widths and heights multiples of 4 pixels).
SIZE CropSize(LONG kind, LONG w, LONG h);

// Copies the centred targetWidth x targetHeight window of a 24-bit source of sourceWidth x
// sourceHeight pixels (rows of width x 3 bytes, no padding) into target. The window must lie
// inside the source. target may be source: the crop is then made in place.
void CropCenter(const BYTE* source, LONG sourceWidth, LONG sourceHeight, BYTE* target, LONG targetWidth,
                LONG targetHeight);
