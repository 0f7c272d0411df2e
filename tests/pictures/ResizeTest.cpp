// The banded resize against the straightforward one, with every kernel set of the processor.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pictures/ResizeRows.h"
#include "pictures/StoreImageThread.h"

namespace {

TEST(ResizeBilinear, EveryFormGivesTheReferenceBytes)
{
    struct Size {
        int sw, sh, tw, th;
    };
    // Enlargements like the store's (the second one exactly twice), reductions, single rows and
    // columns, and widths around the vector blocks.
    const Size sizes[] = {{32, 21, 37, 25}, {37, 25, 74, 50}, {70, 9, 43, 31}, {1, 5, 67, 3},  {5, 1, 3, 40},
                          {64, 40, 64, 40}, {100, 3, 22, 7}, {21, 22, 128, 90}, {3, 3, 1, 1}, {200, 150, 231, 175}};
    std::mt19937 rng(5);
    for (const Size& s : sizes) {
        std::vector<BYTE> src(size_t(s.sw) * s.sh * 3);
        const bool smooth = rng() % 2;
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<BYTE>(smooth ? (i / 3 % 7) * 30 + i % 3 : rng());
        std::vector<BYTE> reference(size_t(s.tw) * s.th * 3, 0xEE);
        ASSERT_TRUE(ResizeBilinearReference(src.data(), reference.data(), s.sw, s.sh, s.tw, s.th));
        for (const ResizeRowKernels* kernels : ResizeRowKernelSets()) {
            std::vector<BYTE> out(reference.size(), 0x11);
            ASSERT_TRUE(ResizeBilinearWith(*kernels, src.data(), out.data(), s.sw, s.sh, s.tw, s.th));
            EXPECT_EQ(out, reference) << kernels->Name << " " << s.sw << "x" << s.sh << " -> " << s.tw << "x" << s.th;
        }
    }
}

}  // namespace
