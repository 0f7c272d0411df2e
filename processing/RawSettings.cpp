// The parameter record's life: start-up defaults and the reload from the device's registers.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "RawUtil.h"

namespace {

const BYTE Mode0RgbBase[24] = {0,   5,   16,  42,  60,  78,  104, 125, 142, 154, 164, 174,
                               181, 189, 197, 203, 206, 210, 217, 225, 231, 239, 246, 255};
const BYTE Mode1RgbBase[24] = {0,   12,  20,  38,  56,  73,  102, 124, 145, 162, 178, 189,
                               195, 202, 208, 213, 216, 220, 223, 228, 234, 239, 245, 255};
const BYTE YBase[18] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 208, 224, 232, 240, 248, 255};

const int DefaultInputColorMatrix[9] = {19, 38, 7, -11, -21, 32, 32, -27, -5};
const int DefaultOutputColorMatrix[9] = {22, 39, 9, -20, -40, 52, 74, -67, 3};

// Registers of the single-value group, in the order they are read.
enum SingleRegister {
    RegRgbGammaEnable, RegYGammaEnable, RegBGain, RegGGain, RegRGain, RegBOffset, RegGOffset, RegROffset,
    RegUVGain1, RegUVGain2, RegUVGain3, RegUVGain4, RegYEdgeGain, RegYEdgeThd, RegYEdgeHB, RegYEdgeLB,
    RegYHB, RegYLB, SingleRegisterCount
};
namespace reg = ProcessingRegister;
const WORD SingleRegisterAddress[SingleRegisterCount] = {
    reg::RgbGammaEnable, reg::YGammaEnable, reg::BGain,   reg::GGain,      reg::RGain,      reg::BOffset,
    reg::GOffset,        reg::ROffset,      reg::UVGain,  reg::UVGain + 1, reg::UVGain + 2, reg::UVGain + 3,
    reg::YEdgeGain,      reg::YEdgeThd,     reg::YEdgeHB, reg::YEdgeLB,    reg::YHB,        reg::YLB,
};

// Reads `count` consecutive registers into `values`; a failed read leaves its zero.
void ReadRegisters(const RegisterReader& read, WORD first, int count, BYTE* values)
{
    for (int i = 0; i < count; ++i) {
        values[i] = 0;
        BYTE v = 0;
        if (read && read(static_cast<WORD>(first + i), &v))
            values[i] = v;
    }
}

// A 10-bit two's-complement matrix coefficient.
int TenBitSigned(int value)
{
    return value > 511 ? value - 1024 : value;
}

}  // namespace

BYTE CurvePoint(BYTE p, double exponent)
{
    const double v = 255.0 * std::pow(static_cast<double>(p) / 255.0, exponent);
    // An exponent the user typed may be negative or absurd: keep the conversion defined.
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<BYTE>(static_cast<int>(v));
}

void RawUtil::ApplyDefaultSettings(int deviceMode)
{
    std::lock_guard<std::mutex> guard(SettingsLock);
    const bool rawMode = deviceMode == 0 || deviceMode == 1;
    if (rawMode) {
        RgbGammaValue = 1.0;
        YGammaValue = 1.0;
    }
    RgbGammaEnable = 1;
    YGammaEnable = 1;
    ReverseGamma = 0;
    Brightness = 0;
    Contrast = 32;
    ContrastPivot = 160;
    if (rawMode)
        RGain = GGain = BGain = 128;
    ROffset = GOffset = BOffset = 64;
    // The UV gain matrix starts as the identity. (Gains of 64 in all four places would make
    // U' = V' = U + V and collapse every colour onto one chroma axis: red comes out magenta.)
    UVGain1 = UVGain4 = 64;
    UVGain2 = UVGain3 = 0;
    UVGainEn = 1;
    YEdgeGain = 64;
    YEdgeHB = 0;
    YEdgeLB = 0;
    YEdgeThd = 6;
    YEdgeEnhanceEn = 1;

    for (int i = 0; i < 24; ++i) {
        const BYTE base = deviceMode == 0 ? Mode0RgbBase[i] : deviceMode == 1 ? Mode1RgbBase[i] : 0;
        RGBGammaCurve[i] = CurvePoint(base, RgbGammaValue);
    }
    for (int i = 0; i < 18; ++i)
        YGammaCurve[i] = CurvePoint(YBase[i], YGammaValue);

    Saturation = 1.0;
    Hue = 0.0;
    YHB = 0;
    YLB = 0;
    YUVProcEnable = 1;
    UseStandardYuvMatrix = 0;
    std::copy(std::begin(DefaultInputColorMatrix), std::end(DefaultInputColorMatrix), InputColorMatrix);
    std::copy(std::begin(DefaultOutputColorMatrix), std::end(DefaultOutputColorMatrix), OutputColorMatrix);
    YUVDisplayChannel = 0;
    NegativeImplementationType = 0;
}

void RawUtil::LoadSettingsFromDevice(const RegisterReader& readRegister)
{
    // Every register is read first, without the lock (register access is slow); the fields
    // are then written in one hold of it, so a still never sees some groups old and some new.
    BYTE single[SingleRegisterCount];
    for (int i = 0; i < SingleRegisterCount; ++i)
        ReadRegisters(readRegister, SingleRegisterAddress[i], 1, &single[i]);
    BYTE rgb[24];
    ReadRegisters(readRegister, reg::RgbCurve, RgbCurveLevelCount, rgb);
    BYTE y[18];
    ReadRegisters(readRegister, reg::YCurve, YCurveLevelCount, y);
    BYTE b[11];
    ReadRegisters(readRegister, reg::OutputMatrix, 11, b);

    std::lock_guard<std::mutex> guard(SettingsLock);
    RgbGammaEnable = single[RegRgbGammaEnable] & 1;
    YGammaEnable = single[RegYGammaEnable] & 2;
    BGain = single[RegBGain];
    GGain = single[RegGGain];
    RGain = single[RegRGain];
    BOffset = single[RegBOffset];
    GOffset = single[RegGOffset];
    ROffset = single[RegROffset];
    UVGain1 = single[RegUVGain1];
    UVGain2 = single[RegUVGain2];
    UVGain3 = single[RegUVGain3];
    UVGain4 = single[RegUVGain4];
    YEdgeGain = single[RegYEdgeGain];
    YEdgeThd = single[RegYEdgeThd];
    YEdgeHB = single[RegYEdgeHB];
    YEdgeLB = single[RegYEdgeLB];
    YHB = single[RegYHB];
    YLB = single[RegYLB];

    // The exponents are the ones held now, under the same lock.
    for (int i = 0; i < 24; ++i)
        RGBGammaCurve[i] = CurvePoint(rgb[i], RgbGammaValue);
    for (int i = 0; i < 18; ++i)
        YGammaCurve[i] = CurvePoint(y[i], YGammaValue);

    OutputColorMatrix[0] = b[0];
    OutputColorMatrix[1] = b[1];
    OutputColorMatrix[2] = b[2];
    OutputColorMatrix[3] = TenBitSigned(b[3] + 256 * (b[6] & 3));
    OutputColorMatrix[4] = TenBitSigned(b[4] + 64 * (b[6] & 12));
    OutputColorMatrix[5] = TenBitSigned(b[5] + 16 * (b[6] & 48));
    OutputColorMatrix[6] = TenBitSigned(b[7] + 256 * (b[10] & 3));
    OutputColorMatrix[7] = TenBitSigned(b[8] + 64 * (b[10] & 12));
    OutputColorMatrix[8] = TenBitSigned(b[9] + 16 * (b[10] & 48));
}

void RawUtil::TakeSettings()
{
    std::lock_guard<std::mutex> guard(SettingsLock);
    Active = static_cast<const RawProcessSettings&>(*this);
}
