// The options a scanning program sees, with the names SANE's film backends use, so frontends
// and film tools recognise a film scanner:
//
//   source      Negative, Slide, Negative (B&W), Photo, Business Card; automatic (the default)
//               follows the film holder: Negative with the holder in, Photo without it
//   mode        Color, Gray
//   resolution  the window's two scan qualities, as the true densities of the source's frame
//               at the scanner's device mode (the resolution the window's saved files state:
//               2608 and 5215 dpi for a 35 mm film frame in device mode 0)
//   depth       8
//   preview     the live picture instead of a still (fast, small); while it is on, the
//               resolution list holds the live picture's density alone
//   film-holder read-only: whether the film holder is in
//   negative    film only: a negative (Negative, Negative (B&W)) or a positive (Slide); setting
//               it chooses the source
//   invert      film negatives only: false develops the negative as a positive film (the Slide
//               type), un-inverted, for programs that invert it themselves
//   tl-x tl-y br-x br-y   the area in mm inside the type's physical frame (36 x 24 mm for
//               film; the whole frame by default)
//   brightness  -64..64, and red, green, blue colour balance -6..6 (advanced)
//   analog-gamma  0.25..4: the scanner's tone curve raised to the power 1/gamma, as the window's
//               RGB gamma does it (raw device modes only: the chain develops the still)
//
// The table checks and stores values; what a value means for the scanner is the handle's.
// Threads: the thread that calls the SANE entry points.
#pragma once

#include <sane/sane.h>

#include <array>
#include <functional>
#include <string>

#include "sane/ScanPicture.h"

enum ScanOption : int {
    OptCount,
    OptModeGroup,
    OptSource,
    OptMode,
    OptResolution,
    OptDepth,
    OptPreview,
    OptFilmHolder,
    OptNegative,
    OptInvert,
    OptGeometryGroup,
    OptTlX,
    OptTlY,
    OptBrX,
    OptBrY,
    OptEnhancementGroup,
    OptBrightness,
    OptGainRed,
    OptGainGreen,
    OptGainBlue,
    OptGamma,
    OptTotal
};

// The source values in list order; their index is the type's position in the scan-type table
// (Negative, Slide, B&W, Photo, Business Card).
constexpr int SourceCount = 5;
extern const char* const SourceNames[SourceCount];
constexpr int SourceAutomatic = -1;

struct ScanValues {
    int Source = SourceAutomatic;
    bool Gray = false;
    int Quality = 0;                    // 0 "1800 DPI", 1 "3600 DPI"
    bool Preview = false;
    SANE_Fixed Area[4] = {0, 0, 0, 0};  // tl-x, tl-y, br-x, br-y
    int Brightness = 0;
    bool BrightnessSet = false;         // left to the device until a program sets it
    int Gains[3] = {0, 0, 0};
    bool Invert = true;  // a negative film is inverted
    SANE_Fixed Gamma = SANE_FIX(1.0);
};

class CScanOptions {
public:
    // What the table asks of the scanner: the source the holder gives now (for automatic; -1
    // when it cannot tell), whether the holder is in, and the frame of a source with its
    // densities.
    struct Scanner {
        std::function<int()> HolderSource;
        std::function<bool(bool* inserted)> Holder;
        std::function<ScanFrame(int source)> Frame;
        bool ChainDevelops = false;  // a raw device mode: the processing chain makes the picture
    };
    explicit CScanOptions(Scanner scanner);

    const SANE_Option_Descriptor* Descriptor(SANE_Int option) const;
    SANE_Status Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);

    const ScanValues& Values() const { return values; }
    // The source a scan takes now: the chosen one, or the holder's (-1 when unknown).
    int EffectiveSource() const;
    // The type the still is taken with: the effective source, except that a negative that is
    // not to be inverted is taken as a positive film (-1 when unknown).
    int StillSource() const;
    // Sets the geometry's ranges and the resolution list for the effective source and, when
    // `reset`, the whole frame.
    void UpdateFrame(bool reset);

private:
    SANE_Status Set(SANE_Int option, void* value, SANE_Int* info);
    SANE_Status Get(SANE_Int option, void* value) const;

    Scanner scanner;
    std::array<SANE_Option_Descriptor, OptTotal> descriptors{};
    SANE_Range areaRange[2]{};  // x, y
    SANE_Word resolutionList[3] = {2, 1800, 3600};  // the effective source's densities
    ScanValues values;
    int frameSource = -2;       // the source the ranges were made for
};
