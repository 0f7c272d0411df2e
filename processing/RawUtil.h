// RawUtil: the raw processing chain of the scanner, from one 8-bit Bayer mosaic to a 24-bit
// B, G, R picture, with every processing parameter (RawProcessSettings) and the two tone tables.
//
// Threads: the parameter record is written on the user-interface thread (start-up defaults,
// the register load after a type change, the tuning windows, the type commands) and read by
// Process on the still pin's streaming thread. Every writer holds SettingsLock; Process takes
// a copy of the record under that lock when it starts (Active) and its stages read only the
// copy, so a picture is processed with one consistent set of parameters and a change made
// meanwhile takes effect with the next picture. The buffers, the tables and Active belong to
// the streaming thread.
#pragma once

#include <functional>
#include <mutex>

#include "platform/ScannerRegisters.h"
#include "platform/WinTypes.h"

// The processing parameters, mirroring the scanner's hardware image processor.
struct RawProcessSettings {
    int RgbGammaEnable = 0;         // flag: apply RgbGammaTable in the front end
    int ReverseGamma = 0;           // flag: the film is a negative
    double RgbGammaValue = 1.0;     // exponent applied to RGB curve points as they are loaded
    int RGain = 0, GGain = 0, BGain = 0;        // factor (clamp(g,0,255) + 128) / 256
    int ROffset = 0, GOffset = 0, BOffset = 0;  // bias 64: adds clamp(o - 64, -128, 127)
    int Brightness = 0;             // added to every Y table entry
    int Contrast = 0;               // slope around ContrastPivot, 1/32 units
    int ContrastPivot = 0;
    double Saturation = 1.0;        // only for deriving OutputColorMatrix
    double Hue = 0.0;               // degrees; only for deriving OutputColorMatrix
    int YEdgeGain = 0;              // the edge stage uses YEdgeGain >> 5
    int YEdgeEnhanceEn = 0;         // flag
    BYTE YEdgeHB = 0, YEdgeLB = 0;  // device band limits; not used by the software chain
    BYTE YEdgeThd = 0;              // coring threshold of the edge enhancement
    int YGammaEnable = 0;           // any non-zero value enables
    int UVGainEn = 0;               // flag
    int Monochrome = 0;             // flag: B&W film, display channel forced to Y
    double YGammaValue = 1.0;       // exponent applied to Y curve points as they are loaded
    int YUVDisplayChannel = 0;      // 0 YUV, 1 Y, 2 U, 3 V
    BYTE RGBGammaCurve[24] = {};    // at inputs 0,4,8,16,24,32,48,...,240,256
    BYTE YGammaCurve[18] = {};      // at inputs 0,8,16,24,32,48,64,80,96,128,...,248,256
    BYTE UVGain1 = 0, UVGain2 = 0, UVGain3 = 0, UVGain4 = 0;  // 1/64 units
    int InputColorMatrix[9] = {};   // rows Y, U, V; columns R, G, B; 1/64 units
    int OutputColorMatrix[9] = {};  // the matrix the chain uses, same layout
    int UseStandardYuvMatrix = 1;   // flag; read by no stage
    BYTE YHB = 0, YLB = 0;          // colour-killer bounds; not used by the software chain
    int YUVProcEnable = 0;          // flag: run the YUV stage
    int NegativeImplementationType = 0;  // 0 "Reverse RGBGamma", 1 "255-RGBData"
};

// Reads one register byte; returns FALSE when the read failed.
using RegisterReader = std::function<BOOL(WORD address, BYTE* value)>;

// The control-point input levels of the two curves (RgbCurveLevels, YCurveLevels) are the
// scanner's: platform/ScannerRegisters.h. The last point (256) is reached by no input.

// One curve point loaded from a device register or a base point: trunc(255 * (p/255)^exponent).
BYTE CurvePoint(BYTE p, double exponent);

class RawUtil : public RawProcessSettings {
public:
    RawUtil() = default;
    RawUtil(const RawUtil&) = delete;
    RawUtil& operator=(const RawUtil&) = delete;
    ~RawUtil();

    // Geometry and buffers of the picture in progress; set by the still intake, which
    // allocates them with new[] per picture and frees them afterwards.
    DWORD Width = 0;
    DWORD Height = 0;
    BYTE* RawData = nullptr;   // W x H mosaic, rewritten in place by the front end
    BYTE* RgbData = nullptr;   // W x H x 3, B, G, R
    BYTE* YPlane = nullptr;    // W x H
    BYTE* UPlane = nullptr;    // W x H / 2
    BYTE* VPlane = nullptr;    // W x H / 2
    BYTE* Yuy2Data = nullptr;  // 2 x W x H

    BYTE RgbGammaTable[256] = {};
    BYTE YGammaTable[256] = {};

    // Guards the RawProcessSettings part of this object: every writer holds it.
    std::mutex SettingsLock;

    // The record the stages read: a copy of the settings taken under SettingsLock.
    RawProcessSettings Active;

    // Start-up defaults for the device mode the program assumes at that moment.
    void ApplyDefaultSettings(int deviceMode);
    // Reloads the registers' share of the settings; a failed read yields 0.
    void LoadSettingsFromDevice(const RegisterReader& readRegister);

    // The form of the chain Process runs; both yield the same bytes in RgbData and RawData.
    // Fast: row bands over the worker pool with the best kernels of this processor;
    // Reference: the stages one after another (also what Fast falls back to for settings the
    // bands do not reproduce).
    enum class ChainForm { Fast, Reference };
    ChainForm Form = ChainForm::Fast;

    // Copies the settings into Active under the lock (Process does this first).
    void TakeSettings();
    // delete[]s the six buffers and sets them to null.
    void FreeBuffers();

    // The chain: tables, front end + demosaicing, then the YUV stage when enabled.
    void Process();

    // Stages, reading Active and the buffers.
    void BuildRgbGammaTable();
    void BuildYGammaTable();
    void ApplyFrontEnd();
    void Demosaic();
    void ProcessYuv();
    void RgbToYuv422();
    void EnhanceEdges();
    void ApplyYGamma();
    void PackYuy2();
};

// Converts packed YUY2 (Y0 U Y1 V) of width x height pixels to B, G, R rows of 3 x width
// bytes, the first source row becoming the last row in memory.
void Yuy2ToRgb24(BYTE* destination, int width, const BYTE* source, int height);

// The one processing object of the program, shared by the dialogs and the still intake.
extern RawUtil GlobalRawUtil;
