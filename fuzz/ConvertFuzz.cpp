// Re-encoding a picture held in memory into each format, as the frame callbacks and saving do:
// whatever the input, a non-empty output is a picture the decoders read back at the same size.
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "platform/MemFile.h"
#include "processing/ImageCodecs.h"
#include "processing/PicConver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    static const char* const formats[] = {"bmp", "jpeg", "png", "tiff", "gif", "BMP"};
    const std::string format = formats[in.Range<int>(0, 5)];
    const bool prefilled = in.Flag();
    std::vector<std::uint8_t> bytes = in.Rest();

    CMemFile input(1024);
    input.Write(bytes.data(), bytes.size());
    CMemFile output(1024);
    if (prefilled) {
        const BYTE old[7] = {1, 2, 3, 4, 5, 6, 7};
        output.Write(old, sizeof old);
    }
    CPicConver converter;
    if (!converter.Convert(&input, &output, format))
        return 0;

    DecodedPicture source;
    const bool decodable = DecodePicture(bytes.data(), bytes.size(), source) == DecodeStatus::Ok;
    // Writing starts at the beginning and never truncates: nothing written leaves what was there.
    const bool wroteNothing = output.GetLength() == (prefilled ? 7u : 0u);
    if (!decodable || format == "gif" || format == "BMP") {
        FUZZ_CHECK(wroteNothing);
        return 0;
    }
    DecodedPicture back;
    FUZZ_CHECK(DecodePicture(output.Data(), static_cast<std::size_t>(output.GetLength()), back) == DecodeStatus::Ok);
    FUZZ_CHECK(back.Width == source.Width && back.Height == source.Height);
    return 0;
}
