#include "pictures/StoreImageThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/MessageBox.h"
#include "processing/StoreBitmap.h"

namespace {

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

std::string PartialName(const std::string& tempFile)
{
    return tempFile + ".part";
}

namespace {

void Report(const char* message, std::string* failure)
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
    BYTE* pixels = record->Pixels;
    record->Pixels = nullptr;
    int w = record->Width, h = record->Height;

    int sw, sh;
    StoredSize(record->DeviceMode, 0, w, h, sw, sh);
    if (pixels != nullptr)
        pixels = Enlarge(pixels, w, h, sw, sh);
    if (pixels != nullptr && record->ScanQuality == 1)
        pixels = Enlarge(pixels, w, h, w * 2, h * 2);
    if (pixels == nullptr) {
        Report("Memory allocate failed!", failure);
        return 0;
    }
    std::unique_ptr<BYTE[]> owned(pixels);

    const std::string partial = PartialName(record->TempFile);
    ::unlink(partial.c_str());  // a leftover of an interrupted run
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && WriteStoreBitmap(fd, owned.get(), w, h);
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (ok)
        ok = std::rename(partial.c_str(), record->TempFile.c_str()) == 0;
    if (!ok) {
        ::unlink(partial.c_str());
        Report("Save image to temporary directory failed!", failure);
    }
    return 0;
}
