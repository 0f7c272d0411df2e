#include "Yuy2Fast.h"

#include <algorithm>
#include <vector>

#include "RawChainFast.h"
#include "RawUtil.h"
#include "WorkerPool.h"

void Yuy2ToRgb24Fast(BYTE* destination, int width, const BYTE* source, int height)
{
    Yuy2ToRgb24Banded(destination, width, source, height, BestRowKernels());
}

void Yuy2ToRgb24Banded(BYTE* destination, int width, const BYTE* source, int height,
                       const RawChainRowKernels& kernels)
{
    // Pairs run across rows when the width is odd; such frames take the reference form.
    if (destination == nullptr || source == nullptr || width <= 0 || height <= 0 || width % 2 != 0 ||
        width > (1 << 24)) {
        Yuy2ToRgb24(destination, width, source, height);
        return;
    }
    const int rowsPerBand = 16;
    const int bands = (height + rowsPerBand - 1) / rowsPerBand;
    const size_t rowBytes = size_t(width) * 3;
    WorkerPool::ParallelFor(bands, [&](int band) {
        // A row of Y and one each of U and V, with the slack the conversion kernels may read.
        thread_local std::vector<BYTE> rows;
        const size_t lumaStride = size_t(width) + RowSlack, chromaStride = size_t(width) / 2 + RowSlack;
        if (rows.size() < lumaStride + 2 * chromaStride)
            rows.assign(lumaStride + 2 * chromaStride, 0);
        BYTE* y = rows.data();
        BYTE* u = y + lumaStride;
        BYTE* v = u + chromaStride;
        const int end = std::min(height, (band + 1) * rowsPerBand);
        for (int row = band * rowsPerBand; row < end; ++row) {
            kernels.SplitYuy2(source + size_t(row) * width * 2, width, y, u, v);
            kernels.YuvToBgr(y, u, v, width, destination + size_t(height - 1 - row) * rowBytes);
        }
    });
}
