/*
 * Scales a picture to the size it is stored at and writes it to its temporary file. The thread
 * function takes over the record and its pixels, passes them through Enlarge, which swaps the
 * buffer at each resize, and writes the result under a partial name that is renamed once complete.
 * A failure is reported in a message box; the return value is 0 either way.
 */
#include "StoreImageThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "platform/MessageBox.h"
#include "processing/StoreBitmap.h"

namespace {

// One pass: `lines` lines of `from` pixels become lines of `to` pixels. Pixel p of line l is at
// base + l * lineStep + p * pixelStep (in bytes), for source and target alike.
void BlendPass(const BYTE* source, BYTE* target, int lines, int from, int to, size_t srcLineStep,
               size_t srcPixelStep, size_t dstLineStep, size_t dstPixelStep)
{
    for (int j = 0; j < to; ++j) {
        // The end pixels of source and target coincide: from 3 to 5 pixels, j = 1 gives x = 0.5,
        // an even mix of pixels 0 and 1.
        const double x = to > 1 ? static_cast<double>(from - 1) * j / (to - 1) : 0.0;
        const int d = static_cast<int>(x);
        const double f = x - d;
        const bool end = j == 0 || j == to - 1;
        for (int l = 0; l < lines; ++l) {
            const BYTE* p = source + l * srcLineStep + d * srcPixelStep;
            BYTE* q = target + l * dstLineStep + j * dstPixelStep;
            // The last source pixel has no neighbour to blend with, so it is copied and nothing
            // beyond the line is read.
            if (end || d + 1 >= from) {
                q[0] = p[0], q[1] = p[1], q[2] = p[2];
                continue;
            }
            const BYTE* n = p + srcPixelStep;
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<BYTE>(static_cast<int>(n[c] * f + p[c] * (1 - f)));
        }
    }
}

// Resizes `pixels` (owned) to tw x th when the sizes differ; null when memory ran out, in which
// case `pixels` has been freed.
BYTE* Enlarge(BYTE* pixels, int& w, int& h, int tw, int th)
{
    if (tw == w && th == h)
        return pixels;
    BYTE* target = new (std::nothrow) BYTE[static_cast<size_t>(tw) * th * 3];
    if (target == nullptr || !ResizeBilinear(pixels, target, w, h, tw, th)) {
        delete[] target;
        delete[] pixels;
        return nullptr;
    }
    delete[] pixels;
    w = tw;
    h = th;
    return target;
}

}  // namespace

BOOL ResizeBilinear(const BYTE* source, BYTE* target, int sw, int sh, int tw, int th)
{
    if (source == nullptr || target == nullptr || sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
        return FALSE;
    std::unique_ptr<BYTE[]> middle(new (std::nothrow) BYTE[static_cast<size_t>(sh) * tw * 3]);
    if (!middle)
        return FALSE;
    // Horizontal: along each row. Vertical: along each column of the intermediate rows.
    BlendPass(source, middle.get(), sh, sw, tw, size_t(sw) * 3, 3, size_t(tw) * 3, 3);
    // Here a line is a column: lines lie 3 bytes apart, the pixels of one line tw * 3 bytes apart.
    BlendPass(middle.get(), target, tw, sh, th, 3, size_t(tw) * 3, 3, size_t(tw) * 3);
    return TRUE;
}

void StoredSize(int deviceMode, int scanQuality, int width, int height, int& storedWidth, int& storedHeight)
{
    storedWidth = width;
    storedHeight = height;
    struct Minimum {
        int w, h;
    };
    const Minimum minimums[3] = {{3696, 2464}, {2520, 1680}, {2048, 1365}};
    if (deviceMode >= 0 && deviceMode <= 2) {
        const Minimum m = minimums[deviceMode];
        // One short side replaces both: in mode 2, 2048 x 1000 becomes 2048 x 1365.
        if (width < m.w || height < m.h)
            storedWidth = m.w, storedHeight = m.h;
    }
    if (scanQuality == 1)
        storedWidth *= 2, storedHeight *= 2;
}

std::string PartialName(const std::string& tempFile)
{
    return tempFile + ".part";
}

DWORD StoreImageThread(CThreadData* data)
{
    std::unique_ptr<CThreadData> record(data);
    if (!record)
        return 0;
    BYTE* pixels = record->Pixels;
    // Enlarge may free this buffer, so the record must not keep pointing to it.
    record->Pixels = nullptr;
    int w = record->Width, h = record->Height;

    int sw, sh;
    // Quality 0 leaves the doubling out here; it follows as a second resize.
    StoredSize(record->DeviceMode, 0, w, h, sw, sh);
    if (pixels != nullptr)
        pixels = Enlarge(pixels, w, h, sw, sh);
    if (pixels != nullptr && record->ScanQuality == 1)
        pixels = Enlarge(pixels, w, h, w * 2, h * 2);
    if (pixels == nullptr) {
        MessageBox("Memory allocate failed!", MB_ICONERROR);
        return 0;
    }
    std::unique_ptr<BYTE[]> owned(pixels);

    const std::string partial = PartialName(record->TempFile);
    ::unlink(partial.c_str());  // a leftover of an interrupted run
    // O_EXCL makes the open fail if the name exists again after the unlink, so the data goes into
    // a new file.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && WriteStoreBitmap(fd, owned.get(), w, h);
    // close can report a late write error, so its result must count before the rename.
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    // The rename stays within one directory and replaces an older file in a single step, so a
    // half-written picture never gets the final name.
    if (ok)
        ok = std::rename(partial.c_str(), record->TempFile.c_str()) == 0;
    if (!ok) {
        ::unlink(partial.c_str());
        MessageBox("Save image to temporary directory failed!", MB_ICONERROR);
    }
    return 0;
}
