/*
 * Shrinks a bottom-up picture to an upright thumbnail in two stages. MakeThumbnail picks whole
 * block sizes, AverageBlocks reduces the picture by them in parallel bands, and Qt's smooth
 * scaling brings the result to the exact size. When neither side is at least twice the
 * thumbnail's, the averaging is skipped and MakeThumbnailReference scales the picture directly.
 */
#include "app/Thumbnails.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "processing/WorkerPool.h"

namespace {

// Refusing an empty size here keeps the later divisions by its width and height away from zero.
bool Valid(const BYTE* pixels, int w, int h, const QSize& size)
{
    return pixels && w > 0 && h > 0 && !size.isEmpty();
}

// Averages the picture in blocks to bw x bh pixels, upright (top row first), B, G, R.
QImage AverageBlocks(const BYTE* pixels, int w, int h, std::size_t stride, int bw, int bh)
{
    QImage out(bw, bh, QImage::Format_BGR888);
    if (out.isNull())
        return out;
    // Block j covers columns j*w/bw .. (j+1)*w/bw - 1, so every column belongs to one block.
    std::vector<int> blockOfColumn(static_cast<std::size_t>(w));
    // Block widths can differ: w = 10 in bw = 4 blocks gives 2, 3, 2, 3. bw must not exceed w, nor
    // bh exceed h, or an empty block would make n zero below.
    std::vector<int> columns(static_cast<std::size_t>(bw));
    for (int j = 0; j < bw; ++j) {
        const int x0 = static_cast<int>(static_cast<long long>(j) * w / bw);
        const int x1 = static_cast<int>(static_cast<long long>(j + 1) * w / bw);
        columns[j] = x1 - x0;
        std::fill(blockOfColumn.begin() + x0, blockOfColumn.begin() + x1, j);
    }
    constexpr int Bands = 8;
    // Each band has its own sums and writes its own rows, so no lock is needed: with bh = 100,
    // band 0 takes rows 0 to 11 and band 1 rows 12 to 24.
    WorkerPool::ParallelFor(Bands, [&](int band) {
        std::vector<std::uint32_t> sum(static_cast<std::size_t>(bw) * 3);
        for (int i = bh * band / Bands; i < bh * (band + 1) / Bands; ++i) {
            const int y0 = static_cast<int>(static_cast<long long>(i) * h / bh);
            const int y1 = static_cast<int>(static_cast<long long>(i + 1) * h / bh);
            std::fill(sum.begin(), sum.end(), 0u);
            for (int y = y0; y < y1; ++y) {
                const BYTE* row = pixels + static_cast<std::size_t>(h - 1 - y) * stride;  // seen row y
                for (int x = 0; x < w; ++x) {
                    std::uint32_t* s = &sum[static_cast<std::size_t>(blockOfColumn[x]) * 3];
                    s[0] += row[3 * x];
                    s[1] += row[3 * x + 1];
                    s[2] += row[3 * x + 2];
                }
            }
            BYTE* dst = out.scanLine(i);
            for (int j = 0; j < bw; ++j) {
                const std::uint32_t n = static_cast<std::uint32_t>(columns[j]) * static_cast<std::uint32_t>(y1 - y0);
                // Adding n / 2 rounds to nearest: a sum of 5 over 2 pixels gives 3, not 2.
                for (int c = 0; c < 3; ++c)
                    dst[3 * j + c] = static_cast<BYTE>((sum[3 * j + c] + n / 2) / n);
            }
        }
    });
    return out;
}

}  // namespace

QImage MakeThumbnailReference(const BYTE* pixels, int w, int h, const QSize& size, std::size_t stride)
{
    if (!Valid(pixels, w, h, size))
        return {};
    if (stride == 0)
        stride = static_cast<std::size_t>(w) * 3;
    // The QImage only wraps the caller's pixels; mirrored puts the upright picture in memory of
    // its own, so the result can outlive them.
    return QImage(pixels, w, h, static_cast<qsizetype>(stride), QImage::Format_BGR888)
        .mirrored(false, true)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage MakeThumbnail(const BYTE* pixels, int w, int h, const QSize& size, std::size_t stride)
{
    if (!Valid(pixels, w, h, size))
        return {};
    if (stride == 0)
        stride = static_cast<std::size_t>(w) * 3;
    // Whole blocks of fx x fy pixels (near enough) leave between one and two times the size.
    const int fx = std::max(1, w / size.width());
    const int fy = std::max(1, h / size.height());
    if (fx < 2 && fy < 2)
        return MakeThumbnailReference(pixels, w, h, size, stride);
    // For example, 3696 columns for a width of 200 give fx = 18 and 205 blocks.
    return AverageBlocks(pixels, w, h, stride, w / fx, h / fy)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
