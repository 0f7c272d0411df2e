#include "pictures/StoreImageThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "pictures/LargeBuffer.h"
#include "pictures/ResizeRows.h"
#include "platform/MessageBox.h"
#include "processing/StoreBitmap.h"
#include "processing/WorkerPool.h"

namespace {

// Resizes to tw x th when the sizes differ; false when memory ran out (the picture is freed).
bool Enlarge(EnlargedPicture& picture, int tw, int th)
{
    if (tw == picture.Width && th == picture.Height)
        return true;
    LargeBuffer target = AllocateLargeBuffer(static_cast<size_t>(tw) * th * 3);
    const bool ok = target && ResizeBilinear(picture.Pixels(), target.get(), picture.Width, picture.Height, tw, th);
    picture.Own.reset();
    picture.Large = ok ? std::move(target) : nullptr;
    picture.Width = tw;
    picture.Height = th;
    return ok;
}

// Bands of rows made and written at a time by WriteEnlargedStoreBitmap.
constexpr int WrittenBandRows = 256;

}  // namespace

BOOL WriteEnlargedStoreBitmap(int fd, const BYTE* source, int sw, int sh, int tw, int th, StoreEnlargement enlargement)
{
    if (fd < 0 || source == nullptr || sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
        return FALSE;
    BYTE headers[StoreBitmapHeaderSize];
    StoreBitmapHeaders(tw, th, headers, enlargement);
    const std::size_t stored = StoreBitmapRowBytes(tw);
    const int bandRows = std::min(th, WrittenBandRows);
    // Two bands: one being written while the next is made. Row padding stays zero.
    std::unique_ptr<BYTE[]> bands(new (std::nothrow) BYTE[2 * stored * bandRows]());
    if (!bands || !WriteAllBytes(fd, headers, sizeof headers))
        return FALSE;
    const ResizePlan plan = MakeResizePlan(sw, sh, tw, th);
    const ResizeRowKernels& kernels = BestResizeRowKernels();
    // Shares of a band small enough that a core busy with something else holds up no one for
    // long, large enough that each takes few rows across twice.
    const int parts = 2 * WorkerPool::Concurrency();
    const auto band = [&](int first) { return bands.get() + (first / bandRows % 2) * stored * bandRows; };
    const auto rowsIn = [&](int first) { return std::min(bandRows, th - first); };
    std::atomic<bool> failed{false};
    for (int first = 0; first < th + bandRows && !failed; first += bandRows) {
        // Item 0 writes the band before; the others make this one, each a share of its rows.
        WorkerPool::ParallelFor(parts + 1, [&](int item) {
            if (item == 0) {
                const int before = first - bandRows;
                if (before >= 0 && !WriteAllBytes(fd, band(before), stored * rowsIn(before)))
                    failed = true;
                return;
            }
            if (first >= th)
                return;
            CResizeRows rows(kernels, plan, source);
            if (!rows.Ok()) {
                failed = true;
                return;
            }
            const int count = rowsIn(first), part = item - 1;
            for (int i = count * part / parts; i < count * (part + 1) / parts; ++i)
                rows.Row(first + i, band(first) + static_cast<std::size_t>(i) * stored);
        });
    }
    return failed ? FALSE : TRUE;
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
        if (width < m.w || height < m.h)
            storedWidth = m.w, storedHeight = m.h;
    }
    if (scanQuality == 1)
        storedWidth *= 2, storedHeight *= 2;
}

bool EnlargeToStoredSize(EnlargedPicture& picture, int deviceMode, int scanQuality)
{
    int sw, sh;
    StoredSize(deviceMode, 0, picture.Width, picture.Height, sw, sh);
    bool ok = picture.Pixels() != nullptr && Enlarge(picture, sw, sh);
    if (ok && scanQuality == 1)
        ok = Enlarge(picture, picture.Width * 2, picture.Height * 2);
    return ok;
}

std::string PartialName(const std::string& tempFile)
{
    return tempFile + ".part";
}

namespace {

void Report(const std::string& message, std::string* failure)
{
    if (failure)
        *failure = message;
    else
        MessageBox(message, MB_ICONERROR);
}

}  // namespace

DWORD StoreImageThread(CThreadData* data, std::string* failure)
{
    std::unique_ptr<CThreadData> record(data);
    if (!record)
        return 0;
    EnlargedPicture picture;
    picture.Own.reset(record->Pixels);
    record->Pixels = nullptr;
    picture.Width = record->Width;
    picture.Height = record->Height;

    // The second step is the saver's, unless the earlier form is asked for. The last step the
    // store makes goes straight into the file, a band at a time.
    const bool later = record->ScanQuality == 1 && !record->FinalSize;
    const int quality = later ? 0 : record->ScanQuality;
    int tw, th;
    StoredSize(record->DeviceMode, quality, picture.Width, picture.Height, tw, th);
    bool ok = picture.Pixels() != nullptr;
    if (ok && quality == 1 && (tw != picture.Width * 2 || th != picture.Height * 2))  // two steps: the first in memory
        ok = EnlargeToStoredSize(picture, record->DeviceMode, 0);
    if (!ok) {
        Report("The picture could not be kept: there is not enough memory for it.\n\nClose other programs and "
               "take the picture again.",
               failure);
        return 0;
    }

    const std::string partial = PartialName(record->TempFile);
    ::unlink(partial.c_str());  // a leftover of an interrupted run
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    const StoreEnlargement enlargement = later ? StoreEnlargement::Double : StoreEnlargement::None;
    if (tw == picture.Width && th == picture.Height)
        ok = fd >= 0 && WriteStoreBitmap(fd, picture.Pixels(), picture.Width, picture.Height, enlargement);
    else
        ok = fd >= 0 && WriteEnlargedStoreBitmap(fd, picture.Pixels(), picture.Width, picture.Height, tw, th, enlargement);
    if (fd >= 0 && !ok && error == 0)
        error = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(partial.c_str(), record->TempFile.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(partial.c_str());
        const std::string::size_type slash = record->TempFile.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : record->TempFile.substr(0, slash);
        const bool full = error == 0 || error == ENOSPC || error == EDQUOT;
        Report("The picture could not be kept in the temporary folder \"" + folder +
                   "\": " + (error != 0 ? std::strerror(error) : "the disk is full") + ".\n\n" +
                   (full ? "Make room on that disk" : "Check that the folder exists and can be written to") +
                   ", then take the picture again.",
               failure);
    }
    return 0;
}
