// The scanner's camera chip as the program knows it: the addresses of its registers on both
// register maps, the processing registers the settings load reads, the input levels of its two
// curves, the device modes, the control states of the main window and the scanner models. The
// one place for this knowledge: register access (device/), the tool windows (tuning/), the raw
// chain's settings (processing/) and the simulated scanner all take it from here.
//
// Constants only; any thread.
#pragma once

#include <array>

#include "platform/WinTypes.h"

// ---- Device modes ----

// How the scanner delivers its stills (the value of its mode register, as its model reads it):
// the two raw modes (mode 0: two half frames per picture, mode 1: one frame) give an 8-bit
// Bayer mosaic that the raw chain develops; mode 2 gives decoded frames. DeviceModeNone stands
// for another camera, or a scanner whose mode register holds none of its model's modes: no type
// is ever written to it and its stills are taken as decoded frames.
enum DeviceModeValue : int {
    DeviceModeRawPair = 0,
    DeviceModeRawFrame = 1,
    DeviceModeDecoded = 2,
    DeviceModeNone = 3,
};

// ---- Scanner models ----

// The string resources that hold each model's USB product id (the product file may change the
// ids; the resources name the models). 0 stands for another camera.
enum ScannerModelResource : UINT {
    ScannerModelOther = 0,
    ScannerModelSecond = 121,  // raw mode 0
    ScannerModelFirst = 123,  // raw mode 1 or decoded mode 2
    ScannerModelThird = 128,  // raw mode 0, alternative register map
};

// ---- Register addresses ----

// The register map of a model: the third model has the alternative map, the others the
// standard one.
struct ScannerRegisterMap {
    WORD ModeRegister;  // the still mode; read-only
    WORD TypeRegister;  // receives the film or photo type code
    WORD TypeApplyRegister;  // receives 1 after the type code: the device loads that type
    WORD MatrixCommit;  // receives 1 after the colour matrix: the matrix becomes active
    // The colour matrix: [0][0], [0][1], [0][2], then high and low of [1][0] .. [2][2].
    std::array<WORD, 15> Matrix;
    int MatrixBits;  // width of the signed entries of rows 1 and 2
};

constexpr ScannerRegisterMap StandardScannerMap = {0x09C5,
                                                   0x09AE,
                                                   0x09AF,
                                                   0x0A00,
                                                   {0x0A01, 0x0A02, 0x0A03, 0x0A04, 0x0A05, 0x0A06, 0x0A07, 0x0A08,
                                                    0x0A09, 0x0A0A, 0x0A0B, 0x0A0C, 0x0A0D, 0x0A0E, 0x0A0F},
                                                   10};
constexpr ScannerRegisterMap AlternativeScannerMap = {0x0902,
                                                      0x0898,
                                                      0x08C8,
                                                      0x08D4,
                                                      {0x0949, 0x0941, 0x092B, 0x0945, 0x0946, 0x092D, 0x092E, 0x0926,
                                                       0x0927, 0x0947, 0x0948, 0x0930, 0x0931, 0x0929, 0x092A},
                                                      11};

constexpr const ScannerRegisterMap& ScannerMap(bool altRegisterMap)
{
    return altRegisterMap ? AlternativeScannerMap : StandardScannerMap;
}

// Bit 0 clear: the backlight holder is inserted (film); set: no holder (photo). The same on
// both maps.
constexpr WORD HolderStatusRegister = 0x1005;

// The type codes the type register takes.
enum ScanTypeCode : BYTE {
    TypeCodeNegative = 0,
    TypeCodeSlide = 1,
    TypeCodeBw = 2,
    TypeCodePhoto = 3,  // photos and business cards alike
};

// The processing registers of the image processor, which the settings load reads after a type
// change (the same on both maps).
namespace ProcessingRegister {
constexpr WORD RgbGammaEnable = 0x11B7;  // bit 0
constexpr WORD YGammaEnable = 0x1109;  // bit 1
constexpr WORD BGain = 0x1191, GGain = 0x1192, RGain = 0x1194;
constexpr WORD BOffset = 0x118D, GOffset = 0x118E, ROffset = 0x1190;
constexpr WORD UVGain = 0x110A;  // four registers
constexpr WORD YEdgeGain = 0x0928, YEdgeThd = 0x1133, YEdgeHB = 0x1139, YEdgeLB = 0x113A;
constexpr WORD YHB = 0x11D2, YLB = 0x11D4;
constexpr WORD RgbCurve = 0x11B8;  // RgbCurveLevelCount registers
constexpr WORD YCurve = 0x110E;  // YCurveLevelCount registers
constexpr WORD OutputMatrix = 0x11D5;  // 11 registers
}  // namespace ProcessingRegister

// ---- Curve tables ----

// The input levels of the RGB and Y curves' points (the last one, 256, stands for the end of the
// range); the registers hold each point's output.
constexpr int RgbCurveLevelCount = 24;
constexpr int YCurveLevelCount = 18;
constexpr std::array<int, RgbCurveLevelCount> RgbCurveLevels = {
    0, 4, 8, 16, 24, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 184, 192, 200, 208, 216, 224, 232, 240, 256};
constexpr std::array<int, YCurveLevelCount> YCurveLevels = {0,   8,   16,  24,  32,  48,  64,  80,  96,
                                                            128, 160, 192, 208, 224, 232, 240, 248, 256};
