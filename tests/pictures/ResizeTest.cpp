// The banded resize against the straightforward one, with every kernel set of the processor.
#include <gtest/gtest.h>

#include <algorithm>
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
                          {64, 40, 64, 40}, {100, 3, 22, 7}, {21, 22, 128, 90}, {3, 3, 1, 1}, {200, 150, 231, 175},
                          // Heights whose steps (th - 1 prime) never land on a small denominator.
                          {90, 61, 181, 600}, {128, 300, 131, 1019}};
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

// Every pair of bytes through each set's row blend, against the blend itself, for fractions
// that are whole-number-free, of small denominators (where a difference times f lands on a
// whole number) and at the rounding edges.
TEST(ResizeBilinear, EveryRowBlendGivesTheReferenceForEveryPair)
{
    std::vector<double> fractions = {0.5, 0.25, 1.0 / 3, 2.0 / 3, 0.1, 0.7, 1e-9, 1 - 1e-9, 0.999, 1.0 / 255,
                                     254.0 / 255, 37.0 / 599, 0.49999999999999994};
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20; ++i)
        fractions.push_back(std::uniform_real_distribution<double>(0, 1)(rng));
    for (int q = 2; q < 40; q += 7)
        for (int k = 1; k < q; k += 3)
            fractions.push_back(static_cast<double>(k) / q);
    std::vector<BYTE> p(65536 + 17), n(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<BYTE>(i);
        n[i] = static_cast<BYTE>(i >> 8);
    }
    for (double f : fractions) {
        std::vector<BYTE> want(p.size());
        for (size_t i = 0; i < p.size(); ++i)
            want[i] = static_cast<BYTE>(static_cast<int>(n[i] * f + p[i] * (1 - f)));
        for (const ResizeRowKernels* kernels : ResizeRowKernelSets())
            for (auto down : {kernels->Down, kernels->DownToMemory}) {
                for (size_t count : {p.size(), size_t(63), size_t(1)}) {
                    std::vector<BYTE> out(p.size(), 0xA5);
                    down(p.data(), n.data(), f, count, out.data());
                    EXPECT_TRUE(std::equal(out.begin(), out.begin() + count, want.begin()))
                        << kernels->Name << " f=" << f;
                    EXPECT_TRUE(std::all_of(out.begin() + count, out.end(), [](BYTE b) { return b == 0xA5; }))
                        << kernels->Name << " wrote past " << count;
                }
            }
    }
}

}  // namespace
