/*
 * Sums mosaics pixel by pixel into 16-bit words and divides by the count only when the average is
 * requested.
 */
#include "StillAverage.h"

#include <new>

bool IsAverageChoice(int n)
{
    for (int choice : AverageChoices)
        if (n == choice)
            return true;
    return false;
}

BOOL CMosaicSum::Add(const BYTE* mosaic, int w, int h)
{
    // 257 x 255 = 65535 just fits a 16-bit word, so a 258th still is refused.
    if (mosaic == nullptr || w <= 0 || h <= 0 || (count > 0 && (w != width || h != height)) || count >= 257)
        return FALSE;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (count == 0) {
        try {
            sum.assign(n, 0);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        width = w;
        height = h;
    }
    for (std::size_t i = 0; i < n; ++i)
        sum[i] = static_cast<std::uint16_t>(sum[i] + mosaic[i]);
    ++count;
    return TRUE;
}

std::vector<BYTE> CMosaicSum::Average() const
{
    std::vector<BYTE> average(sum.size());
    const unsigned n = static_cast<unsigned>(count > 0 ? count : 1);
    // Adding n / 2 first rounds: four stills summing to 10 give 12 / 4 = 3.
    for (std::size_t i = 0; i < sum.size(); ++i)
        average[i] = static_cast<BYTE>((sum[i] + n / 2) / n);
    return average;
}
