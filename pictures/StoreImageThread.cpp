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

// Where target position j of `to` samples falls between source samples 0 .. from-1:
// x = (from - 1) * j / (to - 1); the two ends copy the source's ends.
struct Tap {
    int d;       // truncate(x)
    double f;    // x - d
    bool copy;   // an end, or no right-hand neighbour: take sample d as it is
};

std::vector<Tap> Taps(int from, int to)
{
    std::vector<Tap> taps(static_cast<size_t>(to));
    for (int j = 0; j < to; ++j) {
        const double x = to > 1 ? static_cast<double>(from - 1) * j / (to - 1) : 0.0;
        const int d = static_cast<int>(x);
        taps[j] = {d, x - d, j == 0 || j == to - 1 || d + 1 >= from};
    }
    return taps;
}

BYTE Blend(BYTE p, BYTE n, double f)
{
    return static_cast<BYTE>(static_cast<int>(n * f + p * (1 - f)));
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
    // Horizontal: each source row into a row of tw pixels.
    const std::vector<Tap> across = Taps(sw, tw);
    for (int r = 0; r < sh; ++r) {
        const BYTE* row = source + static_cast<size_t>(r) * sw * 3;
        BYTE* out = middle.get() + static_cast<size_t>(r) * tw * 3;
        for (int j = 0; j < tw; ++j, out += 3) {
            const Tap& t = across[j];
            const BYTE* p = row + static_cast<size_t>(t.d) * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = t.copy ? p[c] : Blend(p[c], p[c + 3], t.f);
        }
    }
    // Vertical: each target row from two rows of the intermediate picture.
    const std::vector<Tap> down = Taps(sh, th);
    const size_t rowBytes = static_cast<size_t>(tw) * 3;
    for (int j = 0; j < th; ++j) {
        const Tap& t = down[j];
        const BYTE* p = middle.get() + static_cast<size_t>(t.d) * rowBytes;
        BYTE* out = target + static_cast<size_t>(j) * rowBytes;
        if (t.copy) {
            std::memcpy(out, p, rowBytes);
            continue;
        }
        const BYTE* n = p + rowBytes;
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = Blend(p[i], n[i], t.f);
    }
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
