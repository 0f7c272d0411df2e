/*
 * Turns one in-memory picture file into another by way of decoded pixels. The wide lookup narrows
 * its MIME type and hands over to the char lookup, which Convert also uses to find its encoder.
 * Whatever fails between reading and encoding leaves the encoded buffer empty, so control still
 * reaches the single write at the end.
 */
#include "PicConver.h"

#include <new>
#include <vector>

#include "ImageCodecs.h"

BOOL GetImageCLSID(const char* format, CLSID* clsid)
{
    if (format == nullptr || clsid == nullptr)
        return FALSE;
    const CImageCodec* codec = FindEncoderByMimeType(format);
    if (codec == nullptr)
        return FALSE;
    *clsid = codec->Clsid();
    return TRUE;
}

BOOL GetImageCLSID(const wchar_t* format, CLSID* clsid)
{
    if (format == nullptr || clsid == nullptr)
        return FALSE;
    // MIME types are ASCII; any other character cannot match an encoder.
    std::string narrow;
    for (const wchar_t* p = format; *p != 0; ++p) {
        if (*p <= 0 || *p > 0x7F)
            return FALSE;
        // The cast loses nothing, as the test above lets through just 1 to 0x7F.
        narrow.push_back(static_cast<char>(*p));
    }
    return GetImageCLSID(narrow.c_str(), clsid);
}

BOOL CPicConver::Convert(CMemFile* input, CMemFile* output, const std::string& format)
{
    if (input == nullptr || output == nullptr)
        return FALSE;
    const std::uint64_t n = input->GetLength();
    if (n > MaxPictureFileBytes)
        return TRUE;  // no picture the codecs would take; the output receives nothing
    BYTE* block = new (std::nothrow) BYTE[n == 0 ? 1 : n];
    if (block == nullptr)
        return FALSE;
    input->SeekToBegin();
    const std::size_t got = input->Read(block, static_cast<std::size_t>(n));

    DecodedPicture picture;
    const bool decoded = DecodePicture(block, got, picture) == DecodeStatus::Ok;
    // The file's bytes are released before encoding, so they and the encoded result are not held
    // in memory together.
    delete[] block;

    CLSID encoder;
    std::vector<BYTE> encoded;
    if (decoded && GetImageCLSID(("image/" + format).c_str(), &encoder)) {
        EncoderParameters parameters;
        if (!EncodePicture(encoder, PictureView::Of(picture), parameters, encoded))
            encoded.clear();  // an encoder that cannot write the picture leaves the output alone
    }
    output->SeekToBegin();
    return output->Write(encoded.data(), encoded.size());
}
