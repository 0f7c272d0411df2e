/*
 * Allocates, copies and frees media types along with what they own: the format block and a
 * reference on pUnk. CopyMediaType and FreeMediaType work on the contents of a record the caller
 * holds; CreateMediaType and DeleteMediaType add the record itself. Format blocks come from new[]
 * and are freed with delete[], so a block from another allocator must not be passed in.
 */
#include "MediaTypes.h"

#include <new>

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    // The target's old contents are overwritten without being freed, so a target that owns
    // something needs FreeMediaType first.
    if (target == nullptr || source == nullptr || target == source)
        return E_POINTER;
    *target = *source;
    if (source->cbFormat != 0 && source->pbFormat != nullptr) {
        target->pbFormat = new (std::nothrow) BYTE[source->cbFormat];
        if (target->pbFormat == nullptr) {
            // The struct assignment also copied pUnk without a reference. Clearing it keeps a
            // later FreeMediaType from releasing one that was never taken.
            target->cbFormat = 0;
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    if (target->pUnk != nullptr)
        target->pUnk->AddRef();
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    delete[] mt.pbFormat;
    // The cleared fields make a second call harmless.
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk != nullptr) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    auto* mt = new (std::nothrow) AM_MEDIA_TYPE{};
    if (mt == nullptr)
        return nullptr;
    if (FAILED(CopyMediaType(mt, source))) {
        // A plain delete is enough, since a failed copy leaves nothing owned in the record. A null
        // source also ends here and gives null.
        delete mt;
        return nullptr;
    }
    return mt;
}

void DeleteMediaType(AM_MEDIA_TYPE* mt)
{
    if (mt == nullptr)
        return;
    FreeMediaType(*mt);
    delete mt;
}

AM_MEDIA_TYPE* CreateVideoInfoMediaType(const GUID& subtype, LONG width, LONG height, WORD bitCount,
                                        DWORD compression, DWORD sizeImage)
{
    auto* mt = new (std::nothrow) AM_MEDIA_TYPE{};
    if (mt == nullptr)
        return nullptr;
    mt->pbFormat = new (std::nothrow) BYTE[sizeof(VIDEOINFOHEADER)]{};
    if (mt->pbFormat == nullptr) {
        delete mt;
        return nullptr;
    }
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = subtype;
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = sizeImage;
    mt->formattype = FORMAT_VideoInfo;
    mt->cbFormat = sizeof(VIDEOINFOHEADER);

    VIDEOINFOHEADER vih{};
    vih.rcSource = {0, 0, width, height};
    vih.rcTarget = vih.rcSource;
    // In units of 100 ns: 333333 is about 33.3 ms, or 30 frames a second.
    vih.AvgTimePerFrame = 333333;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bitCount;
    vih.bmiHeader.biCompression = compression;
    vih.bmiHeader.biSizeImage = sizeImage;
    // The header is built in a local and copied as bytes, because the format block is a plain BYTE
    // array.
    std::memcpy(mt->pbFormat, &vih, sizeof vih);
    return mt;
}
