/*
 * Models the scanner's registers as a byte array plus a separately held active colour matrix. A
 * write stores its byte and may set off a command: applying a type loads that type's table from
 * TypeRegisterValues, and a commit decodes the matrix registers into the active matrix. Isp()
 * turns the current state into the settings that the frame code develops with. The public methods
 * take the lock themselves, while ApplyType and Commit rely on their caller for it.
 */
#include "SimRegisters.h"

#include <algorithm>

namespace {

namespace reg = ProcessingRegister;

// Reads the low `bits` bits as a two's complement number: with 10 bits, 0x3F7 is 1015, at least
// 512, and becomes 1015 - 1024 = -9.
int SignExtend(int v, int bits)
{
    v &= (1 << bits) - 1;
    return v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
}

}  // namespace

const SimRegisterMap& StandardRegisterMap()
{
    return StandardScannerMap;
}
const SimRegisterMap& AlternativeRegisterMap()
{
    return AlternativeScannerMap;
}

std::array<int, 9> TypeColourMatrix(int typeCode)
{
    if (typeCode == TypeCodeBw)
        return {21, 22, 21, 0, 0, 0, 0, 0, 0};  // luminance only
    // Full-range Y; U and V scaled so that decoding with the video conversion gives back R, G, B.
    return {19, 38, 7, -9, -19, 28, 28, -24, -4};
}

// The gains undo the orange base through the factor (g + 128) / 256: 173 gives about 1.18 against
// green's 85 %, 238 about 1.43 against blue's 70 %.
std::vector<std::pair<WORD, BYTE>> TypeRegisterValues(int typeCode, const SimRegisterMap& map)
{
    if (typeCode < TypeCodeNegative || typeCode > TypeCodePhoto)
        return {};
    std::vector<std::pair<WORD, BYTE>> values;
    // Keeps the low byte only, so wider values must be split before they are passed in.
    auto set = [&](WORD address, int value) { values.emplace_back(address, static_cast<BYTE>(value)); };

    const bool negative = typeCode == TypeCodeNegative || typeCode == TypeCodeBw;
    set(reg::RgbGammaEnable, 0x01);
    set(reg::YGammaEnable, 0x02);
    // A colour negative's orange base: green and blue are lifted back to the red's level.
    set(reg::RGain, 128);
    set(reg::GGain, typeCode == TypeCodeNegative ? 173 : 128);
    set(reg::BGain, typeCode == TypeCodeNegative ? 238 : 128);
    set(reg::ROffset, 64);
    set(reg::GOffset, 64);
    set(reg::BOffset, 64);
    const bool colour = typeCode != TypeCodeBw;
    set(reg::UVGain + 0, colour ? 64 : 0);
    set(reg::UVGain + 1, 0);
    set(reg::UVGain + 2, 0);
    set(reg::UVGain + 3, colour ? 64 : 0);
    set(reg::YEdgeGain, typeCode == TypeCodePhoto ? 40 : 48);
    set(reg::YEdgeThd, 8);
    set(reg::YEdgeHB, 0x40);
    set(reg::YEdgeLB, 0x08);
    set(reg::YHB, 0xF0);
    set(reg::YLB, 0x10);
    // The RGB curve: falling for negatives, so that the chain turns them into positives.
    for (int i = 0; i < RgbCurveLevelCount; ++i) {
        // The last level, 256, is held to 255 to fit a byte. For a negative, level 0 gives 255,
        // level 240 gives 15 and level 256 gives 0.
        const int level = std::min(RgbCurveLevels[i], 255);
        set(static_cast<WORD>(reg::RgbCurve + i), negative ? 255 - level : level);
    }
    // The Y curve puts full-range luminance into the video range 16..235.
    for (int i = 0; i < YCurveLevelCount; ++i) {
        // Adding 127 rounds to nearest: level 0 gives 16, level 128 gives 16 + 28159 / 255 = 126,
        // and level 256, held to 255, gives 235.
        const int level = std::min(YCurveLevels[i], 255);
        set(static_cast<WORD>(reg::YCurve + i), 16 + (level * 219 + 127) / 255);
    }
    const std::array<int, 9> m = TypeColourMatrix(typeCode);
    // The processing copy of the matrix: Y row unsigned, U and V rows 10 bits with their high
    // bits gathered in one register per row.
    set(reg::OutputMatrix + 0, m[0]);
    set(reg::OutputMatrix + 1, m[1]);
    set(reg::OutputMatrix + 2, m[2]);
    // For the U row, -9 is 0x3F7, -19 is 0x3ED and 28 is 0x01C: the low bytes are F7, ED, 1C, and
    // the high bits 3, 3, 0 gather to 0x0F.
    for (int row = 1; row <= 2; ++row) {
        const WORD base = static_cast<WORD>(reg::OutputMatrix + 3 + (row - 1) * 4);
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
    // Each U and V coefficient takes two registers, the high part first, at indices 3 and 4, 5 and
    // 6, up to 13 and 14. Commit() reads the same layout, so both must change together.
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
    // Stored directly because Write() ignores the mode register. No lock is needed while no other
    // thread can know the object.
    registers[map.ModeRegister] = modeValue;
    registers[map.TypeRegister] = static_cast<BYTE>(initialType);
    ApplyType(initialType);
}

BYTE SimRegisterFile::Read(WORD address) const
{
    std::lock_guard<std::mutex> guard(lock);
    // The holder bit is computed at each read and is inverted: 0 means inserted. A value written
    // to this register changes only the other seven bits.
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
    // Counts each accepted write, even to a register Isp() does not use; that may cost a needless
    // redraw but misses no change.
    ++version;
    // The byte is stored before the command runs, and the command register is cleared after it. A
    // value other than 1 is merely stored.
    if (address == map.TypeApplyRegister && value == 1) {
        ApplyType(registers[map.TypeRegister]);
        registers[address] = 0;  // self-clearing
    } else if (address == map.MatrixCommit && value == 1) {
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
    // An unknown code gives an empty list, so the registers stay as they are and Commit()
    // activates the matrix they already hold.
    for (const auto& [address, value] : TypeRegisterValues(typeCode, map))
        registers[address] = value;
    Commit();
}

void SimRegisterFile::Commit()
{
    for (int i = 0; i < 3; ++i)
        activeMatrix[i] = registers[map.Matrix[i]];
    // The Y row above is one unsigned byte per coefficient; U and V are joined from their two
    // registers and may be negative.
    for (int i = 3; i < 9; ++i) {
        const int high = registers[map.Matrix[3 + (i - 3) * 2]];
        const int low = registers[map.Matrix[4 + (i - 3) * 2]];
        activeMatrix[i] = SignExtend(high * 256 + low, map.MatrixBits);
    }
    ++version;
}

SimIsp SimRegisterFile::Isp() const
{
    // One lock over the whole copy keeps a half-loaded type from showing in the result.
    std::lock_guard<std::mutex> guard(lock);
    SimIsp isp;
    isp.Gain[0] = registers[reg::RGain];
    isp.Gain[1] = registers[reg::GGain];
    isp.Gain[2] = registers[reg::BGain];
    isp.Offset[0] = registers[reg::ROffset];
    isp.Offset[1] = registers[reg::GOffset];
    isp.Offset[2] = registers[reg::BOffset];
    // The two enables sit in different bits, bit 0 for RGB and bit 1 for Y, matching the 0x01 and
    // 0x02 of the type table.
    isp.RgbGammaEnable = (registers[reg::RgbGammaEnable] & 1) != 0;
    isp.YGammaEnable = (registers[reg::YGammaEnable] & 2) != 0;
    for (int i = 0; i < RgbCurveLevelCount; ++i)
        isp.RgbCurve[i] = registers[static_cast<WORD>(reg::RgbCurve + i)];
    for (int i = 0; i < YCurveLevelCount; ++i)
        isp.YCurve[i] = registers[static_cast<WORD>(reg::YCurve + i)];
    // Taken from the committed matrix, so matrix registers written without a commit have no effect
    // on the picture.
    std::copy(activeMatrix.begin(), activeMatrix.end(), isp.Matrix);
    for (int i = 0; i < 4; ++i)
        isp.UVGain[i] = registers[static_cast<WORD>(reg::UVGain + i)];
    return isp;
}
