/*
 * Converts a colour matrix between nine integers and the bytes of the scanner's registers, and
 * scales its columns for colour balance. The map flag picks the ScannerMap whose MatrixBits sets
 * the entry range and the sign wrap, so a matrix must be decoded with the flag it was encoded
 * with. BalanceColorMatrix holds its result to the same range, which keeps it encodable.
 */
#include "tuning/ColorMatrixRegisters.h"

#include <algorithm>

namespace {

int SignedBits(bool alt)
{
    return ScannerMap(alt).MatrixBits;
}

}  // namespace

const std::array<WORD, ColorMatrixRegisterCount>& ColorMatrixRegisters(bool altRegisterMap)
{
    return ScannerMap(altRegisterMap).Matrix;
}

int ColorMatrixEntryMin(int row, bool altRegisterMap)
{
    return row == 0 ? 0 : -(1 << (SignedBits(altRegisterMap) - 1));
}

int ColorMatrixEntryMax(int row, bool altRegisterMap)
{
    return row == 0 ? 255 : (1 << (SignedBits(altRegisterMap) - 1)) - 1;
}

std::array<BYTE, ColorMatrixRegisterCount> EncodeColorMatrix(const ColorMatrix& matrix, bool altRegisterMap)
{
    std::array<BYTE, ColorMatrixRegisterCount> bytes{};
    for (int i = 0; i < 3; ++i)
        bytes[i] = static_cast<BYTE>(matrix[i] & 0xFF);
    // Negative entries are stored as two's complement in the map's width: with 10 bits wrap is
    // 1024, so -5 becomes 1019, high byte 3 and low byte 251.
    const int wrap = 1 << SignedBits(altRegisterMap);
    for (int i = 3; i < 9; ++i) {
        int v = matrix[i];
        if (v < 0)
            v += wrap;
        bytes[3 + (i - 3) * 2] = static_cast<BYTE>((v >> 8) & 0x0F);
        bytes[4 + (i - 3) * 2] = static_cast<BYTE>(v & 0xFF);
    }
    return bytes;
}

ColorMatrix DecodeColorMatrix(const std::array<BYTE, ColorMatrixRegisterCount>& bytes, bool altRegisterMap)
{
    ColorMatrix matrix{};
    for (int i = 0; i < 3; ++i)
        matrix[i] = bytes[i];
    const int wrap = 1 << SignedBits(altRegisterMap);
    for (int i = 3; i < 9; ++i) {
        int v = bytes[3 + (i - 3) * 2] * 256 + bytes[4 + (i - 3) * 2];
        // The upper half of the codes is negative: 3 and 251 give 1019, above 511, so 1019 - 1024
        // = -5.
        if (v > wrap / 2 - 1)
            v -= wrap;
        matrix[i] = v;
    }
    return matrix;
}

ColorMatrix BalanceColorMatrix(const ColorMatrix& base, int rGain, int gGain, int bGain, bool altRegisterMap)
{
    const double k[3] = {1.0 + rGain / 32.0, 1.0 + gGain / 32.0, 1.0 + bGain / 32.0};
    ColorMatrix balanced{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const double scaled = base[r * 3 + c] * k[c];  // the cast truncates toward zero
            // A gain of 16 scales by 1.5: 200 in row 0 becomes 300 and is held at 255.
            const double held = std::clamp(scaled, double(ColorMatrixEntryMin(r, altRegisterMap)),
                                           double(ColorMatrixEntryMax(r, altRegisterMap)));
            balanced[r * 3 + c] = static_cast<int>(held);
        }
    return balanced;
}
