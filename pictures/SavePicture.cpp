#include "pictures/SavePicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <turbojpeg.h>

#include "pictures/ImageOrientation.h"
#include "pictures/JpegRows.h"
#include "pictures/ResizeRows.h"
#include "pictures/StoreImageThread.h"
#include "processing/JpegCodec.h"
#include "processing/StoreBitmap.h"

namespace {

class File {
public:
    // Not blocking on a FIFO in a picture's place; the caller reads only a regular file.
    explicit File(const std::string& path) : Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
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

CBufferPool::Buffer Take(CBufferPool* pool, std::size_t bytes)
{
    if (pool != nullptr)
        return pool->Take(bytes);
    CBufferPool::Buffer buffer;
    buffer.Data = AllocateLargeBuffer(bytes);
    buffer.Capacity = buffer.Data ? bytes : 0;
    return buffer;
}

void GiveBack(CBufferPool* pool, CBufferPool::Buffer& buffer)
{
    if (pool != nullptr)
        pool->Give(std::move(buffer));
    buffer = {};
}

EncoderParameters ParametersOf(const SaveEncoding& encoding)
{
    EncoderParameters parameters;
    parameters.Quality = encoding.Quality;
    parameters.Metadata = encoding.Metadata;
    return parameters;
}

void FrameDensity(const SaveEncoding& encoding, int w, int h, int code, double& dpiX, double& dpiY)
{
    ::FrameDensity(encoding.FrameWidthMm, encoding.FrameHeightMm, w, h, code, dpiX, dpiY);
}

// Through the codec registry, as any picture is encoded.
PreparedPicture Encode(const SaveEncoding& encoding, const PictureView& view)
{
    PreparedPicture prepared;
    prepared.Status = PrepareStatus::EncodeFailed;
    std::vector<BYTE> bytes;
    if (!EncodePicture(encoding.Encoder, view, ParametersOf(encoding), bytes) || bytes.empty())
        return prepared;
    prepared.Jpeg = Take(nullptr, bytes.size());
    if (!prepared.Jpeg.Data)
        return prepared;
    std::memcpy(prepared.Jpeg.Data.get(), bytes.data(), bytes.size());
    prepared.JpegSize = bytes.size();
    prepared.Status = PrepareStatus::Encoded;
    return prepared;
}

// A picture kept at half size, enlarged a band of JPEG rows at a time as the encoder takes
// them, turned by its code: the enlarged picture never exists whole, and a thread of its own
// makes the next bands while the encoder works on one. Each row holds the bytes the whole
// enlargement turned by the code holds there. A code that keeps rows as rows (0, 2, 4, 6) takes
// rows of the enlargement, in order or upside down, each read forwards or backwards; a quarter
// turn takes rows of the transposed enlargement the same way, made from the transposed small
// picture down first (ResizeRowDownFirst). The encoder's thread calls Band; the destructor
// stops and joins the thread whatever state the encoding ended in.
class CEnlargedBands {
public:
    CEnlargedBands(const BYTE* source, int sw, int sh, int code)
        : Transposed(code % 2 == 1),
          Plan(Transposed ? MakeResizePlan(sh, sw, sh * 2, sw * 2) : MakeResizePlan(sw, sh, sw * 2, sh * 2)),
          UpsideDown(code == 1 || code == 2 || code == 5 || code == 6),
          Mirrored(code == 2 || code == 3 || code == 4 || code == 5), RowBytes(static_cast<std::size_t>(Plan.Tw) * 3),
          Kernels(BestResizeRowKernels())
    {
        // Two spare rows: one to read backwards, the middle row of a row made down first.
        Memory.reset(new (std::nothrow) BYTE[(Slots * JpegRowBand + 2) * RowBytes]);
        if (!Memory)
            return;
        if (Transposed) {
            // Turned by code 7 (a quarter turn back and a mirror), the bottom-up rows of the
            // small picture become its columns: the transpose.
            int w = sw, h = sh;
            Source = RotateFlipPicture(source, w, h, 7);
            if (Source.empty())
                return;
        } else {
            Rows = std::make_unique<CResizeRows>(Kernels, Plan, source);
            if (!Rows->Ok())
                return;
        }
        try {
            Producer = std::thread([this] { Produce(); });
        } catch (const std::system_error&) {
            // No thread to be had: each band is made when the encoder asks for it.
        }
        Usable = true;
    }
    ~CEnlargedBands()
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Stop = true;
        }
        Changed.notify_all();
        if (Producer.joinable())
            Producer.join();
    }
    CEnlargedBands(const CEnlargedBands&) = delete;
    CEnlargedBands& operator=(const CEnlargedBands&) = delete;

    bool Ok() const { return Usable; }

    // Rows first .. first + count - 1 from the top, the bands in order; valid until the next call.
    void Band(int first, int count, const BYTE** rows)
    {
        const int k = first / JpegRowBand;
        BYTE* slot = Slot(k);
        if (Producer.joinable()) {
            std::unique_lock<std::mutex> lock(Lock);
            Released = k;  // the bands before it are encoded
            Changed.notify_all();
            Changed.wait(lock, [&] { return Made > k; });
        } else {
            Make(k, slot);
        }
        for (int i = 0; i < count; ++i)
            rows[i] = slot + static_cast<std::size_t>(i) * RowBytes;
    }

private:
    static constexpr int Slots = 3;  // the band encoded and two made ahead

    BYTE* Slot(int k) { return Memory.get() + static_cast<std::size_t>(k % Slots) * JpegRowBand * RowBytes; }

    void Make(int k, BYTE* into)
    {
        const int first = k * JpegRowBand;
        const int count = std::min(JpegRowBand, Plan.Th - first);
        BYTE* unturned = Memory.get() + static_cast<std::size_t>(Slots) * JpegRowBand * RowBytes;
        BYTE* middle = unturned + RowBytes;
        for (int i = 0; i < count; ++i) {
            const int y = first + i;
            const int j = UpsideDown ? y : Plan.Th - 1 - y;
            BYTE* row = into + static_cast<std::size_t>(i) * RowBytes;
            BYTE* made = Mirrored ? unturned : row;
            if (Transposed)
                ResizeRowDownFirst(Kernels, Plan, Source.data(), j, middle, made);
            else
                Rows->Row(j, made);
            if (Mirrored)  // read backwards: the row as a picture of one row, mirrored
                RotateFlipSeenRows(unturned, Plan.Tw, 1, RotateNoneFlipX, 0, 1, row);
        }
    }

    void Produce()
    {
        const int bands = (Plan.Th + JpegRowBand - 1) / JpegRowBand;
        for (int k = 0; k < bands; ++k) {
            {
                std::unique_lock<std::mutex> lock(Lock);
                Changed.wait(lock, [&] { return Stop || k - Released < Slots; });
                if (Stop)
                    return;
            }
            Make(k, Slot(k));
            {
                std::lock_guard<std::mutex> guard(Lock);
                Made = k + 1;
            }
            Changed.notify_all();
        }
    }

    const bool Transposed;  // a quarter turn: the plan is the transposed picture's
    const ResizePlan Plan;
    const bool UpsideDown, Mirrored;
    const std::size_t RowBytes;
    const ResizeRowKernels& Kernels;
    std::vector<BYTE> Source;           // the transposed small picture, for a quarter turn
    std::unique_ptr<CResizeRows> Rows;  // otherwise; the producer's alone once it runs
    std::unique_ptr<BYTE[]> Memory;
    bool Usable = false;
    std::mutex Lock;
    std::condition_variable Changed;
    int Made = 0;      // bands made; guarded by Lock
    int Released = 0;  // bands before this one are encoded; guarded by Lock
    bool Stop = false;  // guarded by Lock
    std::thread Producer;
};

// What the registry's JPEG encoder makes of the picture turned by `code` (CJpegCodec::Encode at
// the quality given), the rows fed to the encoder a band at a time.
// With `bands`, the rows come from it instead of `pixels`.
PreparedPicture EncodeTurned(const BYTE* pixels, int w, int h, int code, int quality, double dpiX, double dpiY,
                             const PictureMetadata& metadata, CBufferPool* pool, CEnlargedBands* bands = nullptr)
{
    PreparedPicture prepared;
    prepared.Status = PrepareStatus::EncodeFailed;
    int nw, nh;
    TurnedSize(w, h, code, nw, nh);
    const unsigned long capacity = tjBufSize(nw, nh, TJSAMP_420);
    if (capacity == static_cast<unsigned long>(-1))
        return prepared;
    // As CJpegCodec::Encode: the resolution, the EXIF block and the profile join the header
    // afterwards.
    const bool headers = WholeDpi(dpiX) > 0 || !metadata.Empty();
    std::vector<BYTE> segments;
    if (headers && !MakeJpegSegments(metadata, dpiX, dpiY, nw, nh, segments))
        return prepared;
    CBufferPool::Buffer out = Take(pool, capacity + segments.size());
    std::vector<BYTE> band;
    if (bands == nullptr && code != 0 && code != 6)
        band.resize(static_cast<std::size_t>(nw) * 3 * JpegRowBand);
    if (!out.Data) {
        prepared.Status = PrepareStatus::OutOfMemory;
        return prepared;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    const JpegRowFeed feed = [&](int first, int count, const BYTE** rows) {
        if (bands != nullptr) {
            bands->Band(first, count, rows);
            return;
        }
        for (int i = 0; i < count; ++i) {
            const int y = first + i;
            if (code == 0)  // as it is: the buffer's rows from the last one up
                rows[i] = pixels + static_cast<std::size_t>(h - 1 - y) * rowBytes;
            else if (code == 6)  // a half turn and a mirror: the rows upside down
                rows[i] = pixels + static_cast<std::size_t>(y) * rowBytes;
            else
                rows[i] = band.data() + static_cast<std::size_t>(i) * nw * 3;
        }
        if (code != 0 && code != 6)
            RotateFlipSeenRows(pixels, w, h, code, first, count, band.data());
    };
    std::size_t size = 0;
    if (EncodeJpegRows(nw, nh, quality, feed, out.Data.get(), capacity, size) && size > 0 &&
        (!headers || AddJpegHeaders(out.Data.get(), size, out.Capacity, dpiX, dpiY, segments))) {
        prepared.Jpeg = std::move(out);
        prepared.JpegSize = size;
        prepared.Status = PrepareStatus::Encoded;
    } else {
        GiveBack(pool, out);
    }
    return prepared;
}

// The quality CJpegCodec::Encode would use for the encoding.
int QualityOf(const SaveEncoding& encoding)
{
    const int quality = encoding.Quality < 0 ? CJpegCodec::DefaultQuality : encoding.Quality;
    return quality > 100 ? 100 : quality < 1 ? 1 : quality;
}

bool IsJpegEncoder(const CLSID& encoder)
{
    const CImageCodec* codec = FindEncoderByClsid(encoder);
    return codec != nullptr && codec == FindEncoderByMimeType("image/jpeg");
}

// The stored picture enlarged to twice its width and height, in a buffer of the pool (the small
// one goes back to it).
DecodeStatus EnlargeStored(StoredPicture& stored, CBufferPool* pool)
{
    const int w = stored.Width * 2, h = stored.Height * 2;
    if (codec_detail::CheckSize(w, h) != DecodeStatus::Ok)
        return DecodeStatus::TooLarge;
    CBufferPool::Buffer enlarged = Take(pool, static_cast<std::size_t>(w) * h * 3);
    const bool ok = enlarged.Data && ResizeBilinear(stored.Pixels.Data.get(), enlarged.Data.get(), stored.Width,
                                                    stored.Height, w, h);
    GiveBack(pool, stored.Pixels);
    if (!ok) {
        GiveBack(pool, enlarged);
        return DecodeStatus::OutOfMemory;
    }
    stored.Pixels = std::move(enlarged);
    stored.Width = w;
    stored.Height = h;
    stored.Enlargement = StoreEnlargement::None;
    return DecodeStatus::Ok;
}

}  // namespace

void FrameDensity(double frameWidthMm, double frameHeightMm, int w, int h, int code, double& dpiX, double& dpiY)
{
    if (!(frameWidthMm > 0 && frameHeightMm > 0))
        return;
    dpiX = w * 25.4 / frameWidthMm;
    dpiY = h * 25.4 / frameHeightMm;
    if (code & 1)
        std::swap(dpiX, dpiY);
}

DecodeStatus ReadStoreBitmapFile(const std::string& path, StoredPicture& picture, CBufferPool* pool)
{
    picture = StoredPicture{};
    File file(path);
    struct stat st;
    BYTE h[StoreBitmapHeaderSize];
    if (file.Fd < 0 || ::fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > MaxPictureFileBytes || !ReadAllBytes(file.Fd, h, sizeof h))
        return DecodeStatus::NotThisFormat;
    // The store's own form only, with rows that need no padding; anything else is the general
    // reader's.
    int width = 0, height = 0;
    StoreEnlargement enlargement = StoreEnlargement::None;
    if (!IsStoreBitmapHeaders(h, width, height, &enlargement) ||
        codec_detail::CheckSize(width, height) != DecodeStatus::Ok || (width * 3) % 4 != 0)
        return DecodeStatus::NotThisFormat;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    if (static_cast<std::uint64_t>(st.st_size) < StoreBitmapHeaderSize + bytes)
        return DecodeStatus::NotThisFormat;
    CBufferPool::Buffer pixels = Take(pool, bytes);
    if (!pixels.Data)
        return DecodeStatus::OutOfMemory;
    if (!ReadAllBytes(file.Fd, pixels.Data.get(), bytes)) {
        GiveBack(pool, pixels);
        return DecodeStatus::NotThisFormat;
    }
    picture.Pixels = std::move(pixels);
    picture.Width = width;
    picture.Height = height;
    picture.Enlargement = enlargement;
    return DecodeStatus::Ok;
}

DecodeStatus LoadStoredPictureFile(const std::string& path, DecodedPicture& picture)
{
    const DecodeStatus status = LoadPictureFile(path, picture);
    if (status != DecodeStatus::Ok)
        return status;
    // What the file asks for, from its first bytes (the reader above has judged the rest).
    File file(path);
    BYTE start[8];
    struct stat st;
    if (file.Fd < 0 || ::fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode) || !ReadAllBytes(file.Fd, start, sizeof start) ||
        StoreBitmapEnlargement(start, sizeof start) != StoreEnlargement::Double)
        return DecodeStatus::Ok;
    const int w = picture.Width * 2, h = picture.Height * 2;
    if (codec_detail::CheckSize(w, h) != DecodeStatus::Ok)
        return DecodeStatus::TooLarge;
    std::vector<BYTE> enlarged;
    try {
        enlarged.resize(static_cast<std::size_t>(w) * h * 3);
    } catch (const std::bad_alloc&) {
        return DecodeStatus::OutOfMemory;
    }
    if (!ResizeBilinearReference(picture.Pixels.data(), enlarged.data(), picture.Width, picture.Height, w, h))
        return DecodeStatus::OutOfMemory;
    picture.Pixels = std::move(enlarged);
    picture.Width = w;
    picture.Height = h;
    return DecodeStatus::Ok;
}

PreparedPicture PreparePictureForSaveReference(const std::string& tempFile, int orientation,
                                               const SaveEncoding& encoding)
{
    PreparedPicture prepared;
    DecodedPicture picture;
    const DecodeStatus status = LoadStoredPictureFile(tempFile, picture);
    if (status != DecodeStatus::Ok) {
        prepared.Status = status == DecodeStatus::OutOfMemory ? PrepareStatus::OutOfMemory : PrepareStatus::Unreadable;
        return prepared;
    }
    int w = picture.Width, h = picture.Height;
    double dpiX = picture.DpiX, dpiY = picture.DpiY;
    if (orientation & 1)
        std::swap(dpiX, dpiY);
    FrameDensity(encoding, w, h, orientation & 7, dpiX, dpiY);
    std::vector<BYTE> turned = RotateFlipPicture(picture.Pixels.data(), w, h, orientation & 7);
    picture.Pixels.clear();
    picture.Pixels.shrink_to_fit();
    return Encode(encoding, PictureView{turned.data(), w, h, 0, false, dpiX, dpiY});
}

PreparedPicture PreparePictureForSave(const std::string& tempFile, int orientation, const SaveEncoding& encoding,
                                      const std::atomic<bool>* cancel, CBufferPool* pixels, CBufferPool* jpegs)
{
    PreparedPicture prepared;
    StoredPicture stored;
    DecodedPicture decoded;  // a file of another form, through the general reader
    const BYTE* picture = nullptr;
    int w = 0, h = 0;
    double dpiX = 0, dpiY = 0;
    DecodeStatus status = ReadStoreBitmapFile(tempFile, stored, pixels);
    const int code = orientation & 7;
    const bool jpeg = IsJpegEncoder(encoding.Encoder);
    const bool byRows = jpeg && JpegRowsMatchTurboJpeg();  // the row encoder writes TurboJPEG's bytes
    // A picture kept at half size: a JPEG is enlarged a band at a time as the encoder takes the
    // rows (when its size is one to enlarge), any other form whole.
    std::unique_ptr<CEnlargedBands> bands;
    if (status == DecodeStatus::Ok && stored.Enlargement == StoreEnlargement::Double) {
        if (byRows && codec_detail::CheckSize(stored.Width * 2, stored.Height * 2) == DecodeStatus::Ok) {
            bands = std::make_unique<CEnlargedBands>(stored.Pixels.Data.get(), stored.Width, stored.Height, code);
            if (!bands->Ok())
                bands.reset();
        }
        if (!bands)
            status = EnlargeStored(stored, pixels);
    }
    if (status == DecodeStatus::Ok) {
        picture = stored.Pixels.Data.get();
        w = stored.Width * (bands ? 2 : 1);
        h = stored.Height * (bands ? 2 : 1);
    } else if (status == DecodeStatus::NotThisFormat) {
        status = LoadStoredPictureFile(tempFile, decoded);
        picture = decoded.Pixels.data();
        w = decoded.Width;
        h = decoded.Height;
        dpiX = decoded.DpiX;
        dpiY = decoded.DpiY;
    }
    if (status != DecodeStatus::Ok) {
        prepared.Status = status == DecodeStatus::OutOfMemory ? PrepareStatus::OutOfMemory : PrepareStatus::Unreadable;
        return prepared;
    }
    // A file's own resolution turns with it; the frame's, when known, replaces it.
    if (code & 1)
        std::swap(dpiX, dpiY);
    FrameDensity(encoding, w, h, code, dpiX, dpiY);
    if (!Cancelled(cancel)) {
        if (byRows) {
            prepared = EncodeTurned(picture, w, h, code, QualityOf(encoding), dpiX, dpiY, encoding.Metadata, jpegs,
                                    bands.get());
        } else if (!jpeg && (code == 0 || code == 6)) {
            // A lossless encoder reads the rows where they are: as stored, or upside down.
            prepared = Encode(encoding, PictureView{picture, w, h, 0, code == 6, dpiX, dpiY});
        } else {
            // A quarter turn or a mirror for a lossless encoder, or TurboJPEG told by its
            // environment to write otherwise: the turned picture whole, through the registry.
            std::vector<BYTE> turned = RotateFlipPicture(picture, w, h, code);
            prepared = Encode(encoding, PictureView{turned.data(), w, h, 0, false, dpiX, dpiY});
        }
    }
    bands.reset();  // its thread reads the stored pixels
    GiveBack(pixels, stored.Pixels);
    return prepared;
}
