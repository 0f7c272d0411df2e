#include "pictures/SavePicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <turbojpeg.h>

#include "pictures/ImageOrientation.h"
#include "processing/JpegCodec.h"
#include "processing/StoreBitmap.h"

namespace {

std::uint32_t U32(const BYTE* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool ReadFully(int fd, BYTE* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::read(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

class File {
public:
    explicit File(const std::string& path) : Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int Fd;
};

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Through the codec registry, as any picture is encoded.
PreparedPicture Encode(const CLSID& encoder, const PictureView& view)
{
    PreparedPicture prepared;
    prepared.Status = PrepareStatus::EncodeFailed;
    std::vector<BYTE> bytes;
    if (!EncodePicture(encoder, view, EncoderParameters{}, bytes) || bytes.empty())
        return prepared;
    prepared.Jpeg = AllocateLargeBuffer(bytes.size());
    if (!prepared.Jpeg)
        return prepared;
    std::memcpy(prepared.Jpeg.get(), bytes.data(), bytes.size());
    prepared.JpegSize = bytes.size();
    prepared.Status = PrepareStatus::Encoded;
    return prepared;
}

// What the registry's JPEG encoder does (CJpegCodec::Encode, default quality), straight into a
// buffer of the largest size such a file can have, of which only the used part is touched.
PreparedPicture EncodeJpeg(const CLSID& encoder, const PictureView& view)
{
    const CImageCodec* codec = FindEncoderByClsid(encoder);
    if (codec == nullptr || codec != FindEncoderByMimeType("image/jpeg") || !codec_detail::ViewIsValid(view))
        return Encode(encoder, view);
    PreparedPicture prepared;
    prepared.Status = PrepareStatus::EncodeFailed;
    tjhandle handle = tjInitCompress();
    if (handle == nullptr)
        return prepared;
    unsigned long size = tjBufSize(view.Width, view.Height, TJSAMP_420);
    LargeBuffer out = size != static_cast<unsigned long>(-1) ? AllocateLargeBuffer(size) : nullptr;
    unsigned char* jpeg = out.get();
    const std::size_t stride = view.Stride != 0 ? view.Stride : static_cast<std::size_t>(view.Width) * 3;
    if (out && tjCompress2(handle, view.Pixels, view.Width, static_cast<int>(stride), view.Height, TJPF_BGR, &jpeg,
                           &size, TJSAMP_420, CJpegCodec::DefaultQuality,
                           (view.TopDown ? 0 : TJFLAG_BOTTOMUP) | TJFLAG_NOREALLOC) == 0 &&
        jpeg == out.get() && size > 0) {
        prepared.Jpeg = std::move(out);
        prepared.JpegSize = size;
        prepared.Status = PrepareStatus::Encoded;
    }
    tjDestroy(handle);
    return prepared;
}

}  // namespace

DecodeStatus ReadStoreBitmapFile(const std::string& path, StoredPicture& picture)
{
    picture = StoredPicture{};
    File file(path);
    struct stat st;
    BYTE h[StoreBitmapHeaderSize];
    if (file.Fd < 0 || ::fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > MaxPictureFileBytes || !ReadFully(file.Fd, h, sizeof h))
        return DecodeStatus::NotThisFormat;
    const std::int32_t width = static_cast<std::int32_t>(U32(h + 18));
    const std::int32_t height = static_cast<std::int32_t>(U32(h + 22));
    const bool storeForm = h[0] == 'B' && h[1] == 'M' && U32(h + 10) == StoreBitmapHeaderSize && U32(h + 14) == 40 &&
                           (h[28] | (h[29] << 8)) == 24 && U32(h + 30) == 0 && U32(h + 38) == 0 && U32(h + 42) == 0 &&
                           codec_detail::CheckSize(width, height) == DecodeStatus::Ok && (width * 3) % 4 == 0;
    if (!storeForm)
        return DecodeStatus::NotThisFormat;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    if (static_cast<std::uint64_t>(st.st_size) < StoreBitmapHeaderSize + bytes)
        return DecodeStatus::NotThisFormat;
    LargeBuffer pixels = AllocateLargeBuffer(bytes);
    if (!pixels)
        return DecodeStatus::OutOfMemory;
    if (!ReadFully(file.Fd, pixels.get(), bytes))
        return DecodeStatus::NotThisFormat;
    picture.Pixels = std::move(pixels);
    picture.Width = width;
    picture.Height = height;
    return DecodeStatus::Ok;
}

PreparedPicture PreparePictureForSaveReference(const std::string& tempFile, int orientation, const CLSID& encoder)
{
    PreparedPicture prepared;
    DecodedPicture picture;
    const DecodeStatus status = LoadPictureFile(tempFile, picture);
    if (status != DecodeStatus::Ok) {
        prepared.Status = status == DecodeStatus::OutOfMemory ? PrepareStatus::OutOfMemory : PrepareStatus::Unreadable;
        return prepared;
    }
    int w = picture.Width, h = picture.Height;
    std::vector<BYTE> turned = RotateFlipPicture(picture.Pixels.data(), w, h, orientation & 7);
    picture.Pixels.clear();
    picture.Pixels.shrink_to_fit();
    return Encode(encoder, PictureView{turned.data(), w, h, 0, false, picture.DpiX, picture.DpiY});
}

PreparedPicture PreparePictureForSave(const std::string& tempFile, int orientation, const CLSID& encoder,
                                      const std::atomic<bool>* cancel)
{
    PreparedPicture prepared;
    StoredPicture stored;
    DecodedPicture decoded;  // a file of another form, through the general reader
    BYTE* pixels = nullptr;
    int w = 0, h = 0;
    double dpiX = 0, dpiY = 0;
    DecodeStatus status = ReadStoreBitmapFile(tempFile, stored);
    if (status == DecodeStatus::Ok) {
        pixels = stored.Pixels.get();
        w = stored.Width;
        h = stored.Height;
    } else if (status == DecodeStatus::NotThisFormat) {
        status = LoadPictureFile(tempFile, decoded);
        pixels = decoded.Pixels.data();
        w = decoded.Width;
        h = decoded.Height;
        dpiX = decoded.DpiX;
        dpiY = decoded.DpiY;
    }
    if (status != DecodeStatus::Ok) {
        prepared.Status = status == DecodeStatus::OutOfMemory ? PrepareStatus::OutOfMemory : PrepareStatus::Unreadable;
        return prepared;
    }
    if (Cancelled(cancel))
        return prepared;

    const int code = orientation & 7;
    PictureView view{pixels, w, h, 0, false, dpiX, dpiY};
    LargeBuffer turned;
    switch (code) {
    case 0:  // as it is
        break;
    case 6:  // a half turn and a mirror: the rows upside down
        view.TopDown = true;
        break;
    case 4:  // a mirror
        MirrorRowsInPlace(pixels, w, h);
        break;
    case 2:  // a half turn: each row mirrored, the rows upside down
        MirrorRowsInPlace(pixels, w, h);
        view.TopDown = true;
        break;
    default: {  // a quarter turn, with or without a mirror
        turned = AllocateLargeBuffer(static_cast<std::size_t>(w) * h * 3);
        if (!turned) {
            prepared.Status = PrepareStatus::OutOfMemory;
            return prepared;
        }
        RotateFlipInto(pixels, w, h, code, turned.get());
        stored.Pixels.reset();
        decoded.Pixels = {};
        TurnedSize(w, h, code, view.Width, view.Height);
        view.Pixels = turned.get();
        break;
    }
    }
    if (Cancelled(cancel))
        return prepared;
    return EncodeJpeg(encoder, view);
}
