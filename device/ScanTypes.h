// The scan-type rules: the film and photo types with their registers and settings, the device
// mode a model's mode register gives, the control states, and the centre crop of film, photo
// and business-card pictures with the physical frame each shows. Pure functions and tables,
// shared by the scan session, the window and the tests.
//
// The program-wide crop and holder state below are written by the type selection
// (CScanModeControl) and read by the live view and the still's development; all of them on the
// thread that drives the session (the window's user-interface thread, or the program's thread
// that calls the scan session).
#pragma once

#include "platform/ScannerRegisters.h"
#include "platform/WinTypes.h"

// 0 until a film or photo type has been accepted, then 1 for good.
extern LONG CropActive;
// The crop kind of the type accepted last (CropKindFilm until one is).
extern LONG CropKind;
// HolderUnknown until the holder poll has read it, then HolderInserted or HolderRemoved.
extern BYTE HolderState;

// Resets the three to their start values (tests).
void ResetScanModeState();

// ---- Crop kinds and holder states ----

enum CropKindValue : LONG {
    CropKindFilm = 0,  // Negative, Slide, B&W: the 35 mm film frame
    CropKindPhoto = 1,  // a 5 in wide window
    CropKindCard = 2,  // a 3.5 in wide window
};

enum HolderStateValue : BYTE {
    HolderUnknown = 0,
    HolderInserted = 1,  // film
    HolderRemoved = 2,  // photo
};

// ---- Device mode ----

// DeviceMode from the mode register's value for the model whose product id is string resource
// productIdResource (ScannerModelFirst, Second or Third); any other value stands for another
// camera, which is DeviceModeNone whatever the register holds. Callers preset the value to
// DeviceModeNone, so a failed read yields DeviceModeNone.
int DeviceModeFromRegister(UINT productIdResource, BYTE value);

// The mode register of the model's register map.
constexpr WORD ModeRegister(bool useAltRegisterMap)
{
    return ScannerMap(useAltRegisterMap).ModeRegister;
}

// ---- Film and photo types ----

struct TypeRegisters {
    WORD Type;  // receives the type code
    WORD Apply;  // receives 1 afterwards
};
constexpr TypeRegisters TypeRegistersOf(bool useAltRegisterMap)
{
    return {ScannerMap(useAltRegisterMap).TypeRegister, ScannerMap(useAltRegisterMap).TypeApplyRegister};
}

// The holder-status register; bit 0 clear: holder inserted (film), set: no holder (photo).
constexpr WORD HolderStatusAddress = HolderStatusRegister;

// A type is known by the id of its button in the main window's template (the values below).
struct ScanType {
    int ButtonId;
    bool NeedsHolder;  // film types need the holder inserted, photo types need it out
    BYTE TypeCode;
    LONG Crop;  // a CropKindValue
    int ReverseGamma;  // what the raw chain is told for this type
    int Monochrome;
    const char* FailureMessage;  // the window's message when the device does not take the type
};

constexpr int IDC_NEGATIVE = 1003;
constexpr int IDC_SLIDE = 1002;
constexpr int IDC_BW = 1027;
constexpr int IDC_PHOTO = 1021;
constexpr int IDC_BUSINESS_CARD = 1022;

// The five types in the order Negative, Slide, B&W, Photo, Business Card.
extern const ScanType ScanTypes[5];
// The entry of a type, or null.
const ScanType* FindScanType(int buttonId);

// The two scan qualities (the labels "1800 DPI" and "3600 DPI").
enum ScanQualityValue : int {
    Quality1800 = 0,
    Quality3600 = 1,  // the 1800 DPI picture enlarged to twice its width and height
};

// ---- Control states ----

// The states the window's controls follow (UpdateControlState).
enum ControlState : int {
    ControlTargetOpened = 0,  // a scanner was opened
    ControlOtherCameraOpened = 1,  // another camera was opened
    ControlNoCamera = 2,  // none was opened (none found, or the user declined another camera)
    ControlOpenFailed = 3,
    ControlSnapshotStarted = 4,
    ControlSnapshotEnded = 5,
    ControlSaveStarted = 6,
    ControlSaveEnded = 7,
};

enum class Change { Unchanged, Enable, Disable };
enum class TimerChange { Unchanged, Start, Stop };

struct ControlStateEffect {
    TimerChange HolderPoll;  // timer 2
    Change TypeButtons;  // 1003, 1002, 1027, 1021, 1022
    Change OtherControls;  // 1055, 1056, 1018, 1020, 1023, 1019, 1004, 1025, 1024, 1005, 1144
};

// What UpdateControlState does for a state 0..7 with the current DeviceMode; an unknown state
// changes nothing. With DeviceModeNone the type buttons stay disabled and the holder poll
// stopped in every state, also for a target device (state 0) whose mode read gave none.
ControlStateEffect ControlStateRule(int state, int deviceMode);

// ---- Physical sizes ----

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
// Its short name, as file names and the settings file say it: "negative", "slide", "bw",
// "photo", "card"; empty for another id.
const char* ScanTypeShortName(int buttonId);

// ---- Crop ----

// The crop window of kind for a w x h picture (widths and heights multiples of 4 pixels).
SIZE CropSize(LONG kind, LONG w, LONG h);
// The crop window of kind for a w x h picture, when it is a picture inside it: false (nothing
// set) for a window that is empty or larger than the picture.
bool CropWindow(LONG kind, LONG w, LONG h, SIZE* window);

// Copies the centred targetWidth x targetHeight window of a 24-bit source of sourceWidth x
// sourceHeight pixels (rows of width x 3 bytes, no padding) into target. The window must lie
// inside the source. target may be source: the crop is then made in place.
void CropCenter(const BYTE* source, LONG sourceWidth, LONG sourceHeight, BYTE* target, LONG targetWidth,
                LONG targetHeight);
