// The banded YUY2 conversion against the straightforward one.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "processing/RawUtil.h"
#include "processing/Yuy2Fast.h"

namespace {

TEST(Yuy2Fast, EveryKernelSetGivesTheBytesOfTheReference)
{
    // Odd sizes (pairs across rows), widths around the kernels' 64-pixel steps, heights
    // around the 16-row bands.
    const int sizes[][2] = {{1, 1}, {2, 1}, {3, 5}, {2, 2}, {64, 3}, {66, 17}, {130, 40}, {318, 33}, {62, 16}};
    std::mt19937 rng(3);
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        std::vector<BYTE> yuy2(size_t(w) * h * 2);
        for (BYTE& b : yuy2)
            b = static_cast<BYTE>(rng());
        std::vector<BYTE> expected(size_t(w) * h * 3, 0xAA);
        Yuy2ToRgb24(expected.data(), w, yuy2.data(), h);
        for (const RawChainRowKernels* kernels : RowKernelSets()) {
            std::vector<BYTE> out(expected.size(), 0x55);
            Yuy2ToRgb24Banded(out.data(), w, yuy2.data(), h, *kernels);
            EXPECT_EQ(out, expected) << w << "x" << h << " " << kernels->Name;
        }
        std::vector<BYTE> out(expected.size(), 0x55);
        Yuy2ToRgb24Fast(out.data(), w, yuy2.data(), h);
        EXPECT_EQ(out, expected) << w << "x" << h;
    }
}

}  // namespace
