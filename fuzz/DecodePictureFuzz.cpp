// Picture files from anywhere (temporary bitmaps, camera frames): every decoder, the header
// probe of camera frames and the bitmap unpacking of the frame callbacks.
#include <cstdint>

#include "FuzzInput.h"
#include "processing/BmpCodec.h"
#include "processing/ImageCodecs.h"
#include "processing/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    DecodedPicture picture;
    const DecodeStatus status = DecodePicture(data, size, picture);
    if (status == DecodeStatus::Ok) {
        FUZZ_CHECK(picture.Width > 0 && picture.Height > 0);
        FUZZ_CHECK(static_cast<std::size_t>(picture.Width) * picture.Height <= MaxPicturePixels);
        FUZZ_CHECK(picture.Pixels.size() == picture.RowBytes() * picture.Height);
    } else {
        FUZZ_CHECK(picture.Pixels.empty());
    }

    int width = 0, height = 0;
    if (ReadJpegSize(data, size, &width, &height))
        FUZZ_CHECK(width > 0 && height > 0);

    BITMAPINFOHEADER header{};
    BYTE* pixels = nullptr;
    if (TakeBmpPicture(data, size, &header, &pixels)) {
        FUZZ_CHECK(pixels != nullptr && header.biWidth > 0 && header.biHeight > 0);
        // Every byte of the rows must be there (the sanitizer sees a short buffer).
        volatile BYTE last = pixels[static_cast<std::size_t>(header.biWidth) * header.biHeight * 3 - 1];
        (void)last;
        delete[] pixels;
    }
    return 0;
}
