#include "pictures/StoreImageThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "pictures/LargeBuffer.h"
#include "platform/MessageBox.h"
#include "processing/StoreBitmap.h"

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
    EnlargedPicture picture;
    picture.Own.reset(record->Pixels);
    record->Pixels = nullptr;
    picture.Width = record->Width;
    picture.Height = record->Height;

    // The second step is the saver's, unless the earlier form is asked for.
    const bool later = record->ScanQuality == 1 && !record->FinalSize;
    bool ok = EnlargeToStoredSize(picture, record->DeviceMode, later ? 0 : record->ScanQuality);
    if (!ok) {
        Report("Memory allocate failed!", failure);
        return 0;
    }

    const std::string partial = PartialName(record->TempFile);
    ::unlink(partial.c_str());  // a leftover of an interrupted run
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = fd >= 0 && WriteStoreBitmap(fd, picture.Pixels(), picture.Width, picture.Height,
                                     later ? StoreEnlargement::Double : StoreEnlargement::None);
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
