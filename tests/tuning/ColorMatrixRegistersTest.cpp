// The colour matrix in the scanner's registers: both maps' encodings and the column balance
// with its truncation and its limits.
#include <gtest/gtest.h>

#include "tuning/ColorMatrixRegisters.h"

namespace {

TEST(ColorMatrixRegisters, EntriesEncodeIntoTheMapsRegisters)
{
    struct Case {
        const char* name;
        bool alt;
        int value;  // entry [1][0]
        BYTE high, low;
    };
    for (const Case& c : {Case{"standard -1", false, -1, 0x03, 0xFF}, Case{"alternative -1", true, -1, 0x07, 0xFF},
                          Case{"standard min", false, -512, 0x02, 0x00}, Case{"standard max", false, 511, 0x01, 0xFF},
                          Case{"alternative min", true, -1024, 0x04, 0x00},
                          Case{"alternative max", true, 1023, 0x03, 0xFF}}) {
        SCOPED_TRACE(c.name);
        const ColorMatrix m = {200, 7, 255, c.value, 0, 0, 0, 0, 0};
        const auto bytes = EncodeColorMatrix(m, c.alt);
        EXPECT_EQ(bytes[0], 200);
        EXPECT_EQ(bytes[2], 255);
        EXPECT_EQ(bytes[3], c.high);
        EXPECT_EQ(bytes[4], c.low);
        EXPECT_EQ(DecodeColorMatrix(bytes, c.alt), m);
    }
    EXPECT_EQ(ColorMatrixRegisters(false)[0], 0x0A01);
    EXPECT_EQ(ColorMatrixRegisters(false)[14], 0x0A0F);
    EXPECT_EQ(ColorMatrixRegisters(true)[0], 0x0949);
    EXPECT_EQ(ColorMatrixRegisters(true)[14], 0x092A);
}

TEST(ColorMatrixRegisters, BalanceScalesColumnsTruncatingAndHoldsTheRowLimits)
{
    // Red at -6 (0.8125): 77 gives 62, -43 gives -34; green and blue columns stay.
    const ColorMatrix base = {77, 10, 20, -43, 30, -40, 100, -50, 60};
    const ColorMatrix balanced = BalanceColorMatrix(base, -6, 0, 0, false);
    EXPECT_EQ(balanced, (ColorMatrix{62, 10, 20, -34, 30, -40, 81, -50, 60}));
    EXPECT_EQ(BalanceColorMatrix(base, 0, 0, 0, true), base);

    // +6 (1.1875) pushes entries past their rows' ranges: held at the limits of each map.
    const ColorMatrix big = {230, 0, 0, 500, 0, 0, -500, 0, 0};
    EXPECT_EQ(BalanceColorMatrix(big, 6, 0, 0, false), (ColorMatrix{255, 0, 0, 511, 0, 0, -512, 0, 0}));
    EXPECT_EQ(BalanceColorMatrix(big, 6, 0, 0, true), (ColorMatrix{255, 0, 0, 593, 0, 0, -593, 0, 0}));
    const ColorMatrix bigger = {0, 0, 0, 1000, 0, 0, -1000, 0, 0};
    EXPECT_EQ(BalanceColorMatrix(bigger, 6, 0, 0, true), (ColorMatrix{0, 0, 0, 1023, 0, 0, -1024, 0, 0}));
}

}  // namespace
