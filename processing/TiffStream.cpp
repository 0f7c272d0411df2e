/*
 * Gives libtiff a file that lives in memory and adds an EXIF directory to one being written.
 * libtiff hands the TiffMemoryStream back to each callback as its handle; reading, writing and
 * seeking share its Position, and a non-null Output takes precedence over Data and Size. Because
 * the handle is the stream's address, the stream must outlive the TIFF opened over it.
 */
#include "TiffStream.h"

#include <cstring>
#include <limits>
#include <new>

#include "ImageCodecs.h"

namespace {

tmsize_t StreamRead(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* s = static_cast<TiffMemoryStream*>(handle);
    const BYTE* data = s->Output != nullptr ? s->Output->data() : s->Data;
    const std::size_t size = s->Output != nullptr ? s->Output->size() : s->Size;
    if (count <= 0 || s->Position >= size)
        return 0;
    std::size_t n = static_cast<std::size_t>(count);
    // Compared by subtraction, which cannot wrap since Position is below size here: with size 10
    // and Position 8, a request for 5 bytes returns 2.
    if (n > size - s->Position)
        n = size - s->Position;
    std::memcpy(buffer, data + s->Position, n);
    s->Position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t StreamWrite(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* s = static_cast<TiffMemoryStream*>(handle);
    if (s->Output == nullptr || count < 0)
        return -1;
    std::size_t n = static_cast<std::size_t>(count);
    try {
        // Only a write past the end grows the vector, and a gap left by an earlier seek is filled
        // with zeros. A write inside the existing bytes replaces them, as libtiff needs when it
        // goes back to fill in offsets.
        if (s->Position + n > s->Output->size())
            s->Output->resize(s->Position + n);
    } catch (const std::bad_alloc&) {
        // The exception must not travel through libtiff's C code, so it becomes a failed write.
        return -1;
    }
    if (n != 0)
        std::memcpy(s->Output->data() + s->Position, buffer, n);
    s->Position += n;
    return count;
}

toff_t StreamSize(thandle_t handle)
{
    auto* s = static_cast<TiffMemoryStream*>(handle);
    return s->Output != nullptr ? s->Output->size() : s->Size;
}

toff_t StreamSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* s = static_cast<TiffMemoryStream*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = s->Position;
    else if (whence == SEEK_END)
        base = StreamSize(handle);
    // A relative step back arrives as a huge unsigned offset; the sum wraps to the right place,
    // and anything beyond any sensible file is refused.
    std::uint64_t target = base + offset;
    // From Position 100, a step of -20 arrives as 2^64 - 20 and gives 80. A step to before the
    // start wraps to a huge value and fails here, leaving Position as it was.
    if (target > std::numeric_limits<std::size_t>::max() / 2)
        return static_cast<toff_t>(-1);
    s->Position = static_cast<std::size_t>(target);
    return target;
}

int StreamClose(thandle_t)
{
    return 0;
}

int StreamMap(thandle_t, void**, toff_t*)
{
    // Zero means no mapping, so libtiff falls back to StreamRead.
    return 0;
}

void StreamUnmap(thandle_t, void*, toff_t) { }

int Silent(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;  // handled: nothing reaches standard error
}

}  // namespace

TIFF* OpenTiffMemory(TiffMemoryStream& stream, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
    // One allocation larger than the largest picture's RGBA raster is never legitimate.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(MaxPicturePixels * 4));
    TIFF* tif = TIFFClientOpenExt("memory", mode, &stream, StreamRead, StreamWrite, StreamSeek, StreamClose, StreamSize,
                                  StreamMap, StreamUnmap, options);
    // libtiff has taken over the settings by now, so the options are freed whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    return tif;
}

bool WriteExifDirectory(TIFF* tif, const PictureMetadata& metadata)
{
    std::uint64_t offset = 0;
    // This call reports success as 0, whereas TIFFSetField reports it as 1. It makes the EXIF
    // directory current, so the fields set below land there.
    bool ok = TIFFCreateEXIFDirectory(tif) == 0 && TIFFSetField(tif, EXIFTAG_EXIFVERSION, "0232");
    // 19 characters is the length of "YYYY:MM:DD HH:MM:SS"; a date of another length is left out
    // without failing the directory.
    if (ok && metadata.DateTaken.size() == 19)
        ok = TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, metadata.DateTaken.c_str()) &&
            TIFFSetField(tif, EXIFTAG_DATETIMEDIGITIZED, metadata.DateTaken.c_str());
    if (ok)
        ok = TIFFSetField(tif, EXIFTAG_FLASHPIXVERSION, "0100");
    if (ok && metadata.Srgb)
        ok = TIFFSetField(tif, EXIFTAG_COLORSPACE, 1);
    if (ok)
        ok = TIFFWriteCustomDirectory(tif, &offset) == 1;
    // Back to the picture's directory, to point it at the one just written.
    if (ok)
        ok = TIFFSetDirectory(tif, 0) == 1 && TIFFSetField(tif, TIFFTAG_EXIFIFD, offset) &&
            TIFFRewriteDirectory(tif) == 1;
    return ok;
}
