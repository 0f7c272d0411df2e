/*
 * Turns a finished pixel buffer, or bytes that already make up a complete file, into a file on
 * disk. PictureFormatForPath picks the format from the extension, and WritePicture then either
 * encodes in memory or writes the store's bitmap straight to the descriptor. Both writers share
 * one scheme: errno is kept before close can change it, and a failed write ends with the path
 * unlinked and the reason in error.
 */
#include "PictureOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "processing/ImageCodecs.h"
#include "processing/StoreBitmap.h"

namespace {

std::string LowerExtension(const std::string& path)
{
    // A dot before the last slash belongs to a directory: out.d/picture has no extension, while
    // scans.d/A.TIFF gives tiff.
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    // tolower is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

const char* MimeType(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg: return "image/jpeg";
    case PictureFormat::Png: return "image/png";
    case PictureFormat::Tiff: return "image/tiff";
    default: return "image/bmp";
    }
}

}  // namespace

PictureFormat PictureFormatForPath(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    if (ext == "bmp")
        return PictureFormat::Bmp;
    if (ext == "jpg" || ext == "jpeg")
        return PictureFormat::Jpeg;
    if (ext == "png")
        return PictureFormat::Png;
    if (ext == "tif" || ext == "tiff")
        return PictureFormat::Tiff;
    if (ext == "dng")
        return PictureFormat::Dng;
    return PictureFormat::Unknown;
}

bool WritePicture(const std::string& path, PictureFormat format, const BYTE* pixels, int width, int height,
                  std::string& error)
{
    std::vector<BYTE> encoded;
    // Encoding comes before the open: O_TRUNC empties an existing file, so a picture that cannot
    // be encoded must fail while the old file is still whole.
    if (format != PictureFormat::Bmp) {
        const CImageCodec* encoder = FindEncoderByMimeType(MimeType(format));
        PictureView view{pixels, width, height, 0, false, 0, 0};
        if (encoder == nullptr || !encoder->Encode(view, EncoderParameters{}, encoded) || encoded.empty()) {
            error = std::string("could not encode the picture as ") + MimeType(format);
            return false;
        }
    }

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok;
    if (format == PictureFormat::Bmp) {
        ok = WriteStoreBitmap(fd, pixels, width, height);
    } else {
        ok = WriteAllBytes(fd, encoded.data(), encoded.size());
    }
    const int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
    }
    if (!ok) {
        // An errno of 0 would read as success in the message, so EIO takes its place.
        error = std::string("writing failed: ") + std::strerror(saved ? saved : EIO);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool WriteFileBytes(const std::string& path, const std::vector<BYTE>& bytes, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = WriteAllBytes(fd, bytes.data(), bytes.size());
    const int saved = errno;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        error = std::string("writing failed: ") + std::strerror(saved ? saved : EIO);
        ::unlink(path.c_str());
    }
    return ok;
}
