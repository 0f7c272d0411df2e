#include "SimRegisters.h"

#include <algorithm>

namespace {

// Processing registers of the image processor.
constexpr WORD kRgbGammaEnable = 0x11B7;  // bit 0
constexpr WORD kYGammaEnable = 0x1109;    // bit 1
constexpr WORD kBGain = 0x1191, kGGain = 0x1192, kRGain = 0x1194;
constexpr WORD kBOffset = 0x118D, kGOffset = 0x118E, kROffset = 0x1190;
constexpr WORD kUVGain = 0x110A;  // four registers
constexpr WORD kYEdgeGain = 0x0928, kYEdgeThd = 0x1133, kYEdgeHB = 0x1139, kYEdgeLB = 0x113A;
constexpr WORD kYHB = 0x11D2, kYLB = 0x11D4;
constexpr WORD kRgbCurve = 0x11B8;  // 24 registers
constexpr WORD kYCurve = 0x110E;    // 18 registers
constexpr WORD kOutputMatrix = 0x11D5;  // 11 registers

constexpr int kRgbLevels[24] = {0, 4, 8, 16, 24, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 184, 192, 200, 208,
                                216, 224, 232, 240, 256};
constexpr int kYLevels[18] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 208, 224, 232, 240, 248, 256};

constexpr int kTypeNegative = 0, kTypeSlide = 1, kTypeBw = 2, kTypePhoto = 3;

const SimRegisterMap kStandard = {0x09C5, 0x09AE, 0x09AF, 0x0A00,
                                  {0x0A01, 0x0A02, 0x0A03, 0x0A04, 0x0A05, 0x0A06, 0x0A07, 0x0A08, 0x0A09, 0x0A0A,
                                   0x0A0B, 0x0A0C, 0x0A0D, 0x0A0E, 0x0A0F},
                                  10};
const SimRegisterMap kAlternative = {0x0902, 0x0898, 0x08C8, 0x08D4,
                                     {0x0949, 0x0941, 0x092B, 0x0945, 0x0946, 0x092D, 0x092E, 0x0926, 0x0927,
                                      0x0947, 0x0948, 0x0930, 0x0931, 0x0929, 0x092A},
                                     11};

int SignExtend(int v, int bits)
{
    v &= (1 << bits) - 1;
    return v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
}

}  // namespace

const SimRegisterMap& StandardRegisterMap() { return kStandard; }
const SimRegisterMap& AlternativeRegisterMap() { return kAlternative; }

std::array<int, 9> TypeColourMatrix(int typeCode)
{
    if (typeCode == kTypeBw)
        return {21, 22, 21, 0, 0, 0, 0, 0, 0};  // luminance only
    // Full-range Y; U and V scaled so that decoding with the video conversion gives back R, G, B.
    return {19, 38, 7, -9, -19, 28, 28, -24, -4};
}

std::vector<std::pair<WORD, BYTE>> TypeRegisterValues(int typeCode, const SimRegisterMap& map)
{
    if (typeCode < kTypeNegative || typeCode > kTypePhoto)
        return {};
    std::vector<std::pair<WORD, BYTE>> values;
    auto set = [&](WORD address, int value) { values.emplace_back(address, static_cast<BYTE>(value)); };

    const bool negative = typeCode == kTypeNegative || typeCode == kTypeBw;
    set(kRgbGammaEnable, 0x01);
    set(kYGammaEnable, 0x02);
    // A colour negative's orange base: green and blue are lifted back to the red's level.
    set(kRGain, 128);
    set(kGGain, typeCode == kTypeNegative ? 173 : 128);
    set(kBGain, typeCode == kTypeNegative ? 238 : 128);
    set(kROffset, 64);
    set(kGOffset, 64);
    set(kBOffset, 64);
    const bool colour = typeCode != kTypeBw;
    set(kUVGain + 0, colour ? 64 : 0);
    set(kUVGain + 1, 0);
    set(kUVGain + 2, 0);
    set(kUVGain + 3, colour ? 64 : 0);
    set(kYEdgeGain, typeCode == kTypePhoto ? 40 : 48);
    set(kYEdgeThd, 8);
    set(kYEdgeHB, 0x40);
    set(kYEdgeLB, 0x08);
    set(kYHB, 0xF0);
    set(kYLB, 0x10);
    // The RGB curve: falling for negatives, so that the chain turns them into positives.
    for (int i = 0; i < 24; ++i) {
        const int level = std::min(kRgbLevels[i], 255);
        set(static_cast<WORD>(kRgbCurve + i), negative ? 255 - level : level);
    }
    // The Y curve puts full-range luminance into the video range 16..235.
    for (int i = 0; i < 18; ++i) {
        const int level = std::min(kYLevels[i], 255);
        set(static_cast<WORD>(kYCurve + i), 16 + (level * 219 + 127) / 255);
    }
    const std::array<int, 9> m = TypeColourMatrix(typeCode);
    // The processing copy of the matrix: Y row unsigned, U and V rows 10 bits with their high
    // bits gathered in one register per row.
    set(kOutputMatrix + 0, m[0]);
    set(kOutputMatrix + 1, m[1]);
    set(kOutputMatrix + 2, m[2]);
    for (int row = 1; row <= 2; ++row) {
        const WORD base = static_cast<WORD>(kOutputMatrix + 3 + (row - 1) * 4);
        int high = 0;
        for (int col = 0; col < 3; ++col) {
            const int v = m[row * 3 + col] & 0x3FF;
            set(static_cast<WORD>(base + col), v & 0xFF);
            high |= (v >> 8) << (2 * col);
        }
        set(static_cast<WORD>(base + 3), high);
    }
    // The colour-conversion matrix in the map's encoding.
    const int mask = (1 << map.MatrixBits) - 1;
    set(map.Matrix[0], m[0]);
    set(map.Matrix[1], m[1]);
    set(map.Matrix[2], m[2]);
    for (int i = 3; i < 9; ++i) {
        const int v = m[i] & mask;
        set(map.Matrix[3 + (i - 3) * 2], (v >> 8) & 0x0F);
        set(map.Matrix[4 + (i - 3) * 2], v & 0xFF);
    }
    return values;
}

SimRegisterFile::SimRegisterFile(const SimRegisterMap& map, BYTE modeValue, int initialType, bool holderInserted)
    : map(map), holderInserted(holderInserted)
{
    registers[map.ModeRegister] = modeValue;
    registers[map.TypeRegister] = static_cast<BYTE>(initialType);
    ApplyType(initialType);
}

BYTE SimRegisterFile::Read(WORD address) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (address == HolderStatusRegister)
        return static_cast<BYTE>((registers[address] & 0xFE) | (holderInserted ? 0 : 1));
    return registers[address];
}

void SimRegisterFile::Write(WORD address, BYTE value)
{
    std::lock_guard<std::mutex> guard(lock);
    if (address == map.ModeRegister)
        return;  // read-only: the mode is set by the device's firmware
    registers[address] = value;
    ++version;
    if (address == map.TypeApplyRegister && value == 1) {
        ApplyType(registers[map.TypeRegister]);
        registers[address] = 0;  // self-clearing
    } else if (address == map.CommitRegister && value == 1) {
        Commit();
        registers[address] = 0;
    }
}

void SimRegisterFile::SetHolderInserted(bool inserted)
{
    std::lock_guard<std::mutex> guard(lock);
    holderInserted = inserted;
    ++version;
}

bool SimRegisterFile::HolderInserted() const
{
    std::lock_guard<std::mutex> guard(lock);
    return holderInserted;
}

unsigned SimRegisterFile::Version() const
{
    std::lock_guard<std::mutex> guard(lock);
    return version;
}

void SimRegisterFile::ApplyType(int typeCode)
{
    for (const auto& [address, value] : TypeRegisterValues(typeCode, map))
        registers[address] = value;
    Commit();
}

void SimRegisterFile::Commit()
{
    for (int i = 0; i < 3; ++i)
        activeMatrix[i] = registers[map.Matrix[i]];
    for (int i = 3; i < 9; ++i) {
        const int high = registers[map.Matrix[3 + (i - 3) * 2]];
        const int low = registers[map.Matrix[4 + (i - 3) * 2]];
        activeMatrix[i] = SignExtend(high * 256 + low, map.MatrixBits);
    }
    ++version;
}

SimIsp SimRegisterFile::Isp() const
{
    std::lock_guard<std::mutex> guard(lock);
    SimIsp isp;
    isp.Gain[0] = registers[kRGain];
    isp.Gain[1] = registers[kGGain];
    isp.Gain[2] = registers[kBGain];
    isp.Offset[0] = registers[kROffset];
    isp.Offset[1] = registers[kGOffset];
    isp.Offset[2] = registers[kBOffset];
    isp.RgbGammaEnable = (registers[kRgbGammaEnable] & 1) != 0;
    isp.YGammaEnable = (registers[kYGammaEnable] & 2) != 0;
    for (int i = 0; i < 24; ++i)
        isp.RgbCurve[i] = registers[static_cast<WORD>(kRgbCurve + i)];
    for (int i = 0; i < 18; ++i)
        isp.YCurve[i] = registers[static_cast<WORD>(kYCurve + i)];
    std::copy(activeMatrix.begin(), activeMatrix.end(), isp.Matrix);
    for (int i = 0; i < 4; ++i)
        isp.UVGain[i] = registers[static_cast<WORD>(kUVGain + i)];
    return isp;
}
