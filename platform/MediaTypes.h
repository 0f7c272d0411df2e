// Picture and media-type records with their Windows layouts, and the media GUIDs.
//
// BITMAPINFOHEADER, BITMAPFILEHEADER and VIDEOINFOHEADER are written to and read from byte
// buffers (BMP files, format blocks), so their sizes are fixed by static_assert.
#pragma once

#include "WinTypes.h"

#pragma pack(push, 2)
// Two-byte packing puts bfSize at offset 2, right after bfType. With default alignment it would
// move to offset 4 and the struct would grow to 16 bytes, so it would no longer match the header
// of a BMP file.
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

// The two WORDs together fill one four-byte slot, so the 40 bytes contain no padding. biSize
// carries the struct's own size, as CreateVideoInfoMediaType sets it.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

constexpr DWORD BI_RGB = 0;
// With this value the channel layout is given by separate colour masks instead of following from
// biBitCount alone.
constexpr DWORD BI_BITFIELDS = 3;

// The format block that goes with FORMAT_VideoInfo. The two rectangles and two DWORDs take 40
// bytes, so the eight-byte AvgTimePerFrame is aligned without padding and bmiHeader starts at
// offset 48. Inserting or reordering fields would break readers of the raw block.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

// Owns the cbFormat bytes at pbFormat and one reference on pUnk. A plain struct assignment shares
// both, and freeing both copies would then release them twice; use CopyMediaType for an
// independent record. formattype tells how to interpret pbFormat, so check it and cbFormat before
// casting. The struct contains pointers, so its size depends on the platform, and it has no size
// check like its neighbours.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

// The fields before MinFrameInterval end at byte 100, and alignment of the 64-bit intervals adds
// four bytes of padding, so they start at 104 and the total is 128. The size check catches a
// changed field that alters this layout.
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// Media major types, format types and subtypes.
constexpr GUID MEDIATYPE_Video = FourCCGuid(MakeFourCC('v', 'i', 'd', 's'));
// Marks a pbFormat block that holds a VIDEOINFOHEADER.
constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// The RGB subtypes from here to RGB32 differ only in the last byte of the first field, 0x78 to
// 0x7E, so a slip in one digit silently names another pixel format.
constexpr GUID MEDIASUBTYPE_RGB1 = {0xE436EB78, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_RGB4 = {0xE436EB79, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_RGB8 = {0xE436EB7A, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_RGB565 = {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_RGB555 = {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// Does not belong to the numbered run above; code that tests for 32-bit pictures has to compare
// with this GUID as well as RGB32.
constexpr GUID MEDIASUBTYPE_ARGB32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};

// The subtypes below are derived from their four characters, so the order of the characters
// matters: YUY2, YUYV and YVYU are three different GUIDs.
constexpr GUID MEDIASUBTYPE_YUY2 = FourCCGuid(MakeFourCC('Y', 'U', 'Y', '2'));
constexpr GUID MEDIASUBTYPE_YUYV = FourCCGuid(MakeFourCC('Y', 'U', 'Y', 'V'));
constexpr GUID MEDIASUBTYPE_YVYU = FourCCGuid(MakeFourCC('Y', 'V', 'Y', 'U'));
constexpr GUID MEDIASUBTYPE_UYVY = FourCCGuid(MakeFourCC('U', 'Y', 'V', 'Y'));
constexpr GUID MEDIASUBTYPE_Y41P = FourCCGuid(MakeFourCC('Y', '4', '1', 'P'));
constexpr GUID MEDIASUBTYPE_Y211 = FourCCGuid(MakeFourCC('Y', '2', '1', '1'));
constexpr GUID MEDIASUBTYPE_IF09 = FourCCGuid(MakeFourCC('I', 'F', '0', '9'));
constexpr GUID MEDIASUBTYPE_IYUV = FourCCGuid(MakeFourCC('I', 'Y', 'U', 'V'));
constexpr GUID MEDIASUBTYPE_YV12 = FourCCGuid(MakeFourCC('Y', 'V', '1', '2'));
constexpr GUID MEDIASUBTYPE_YVU9 = FourCCGuid(MakeFourCC('Y', 'V', 'U', '9'));
constexpr GUID MEDIASUBTYPE_Y411 = FourCCGuid(MakeFourCC('Y', '4', '1', '1'));
constexpr GUID MEDIASUBTYPE_CLJR = FourCCGuid(MakeFourCC('C', 'L', 'J', 'R'));
constexpr GUID MEDIASUBTYPE_CPLA = FourCCGuid(MakeFourCC('C', 'P', 'L', 'A'));
constexpr GUID MEDIASUBTYPE_MJPG = FourCCGuid(MakeFourCC('M', 'J', 'P', 'G'));
constexpr GUID MEDIASUBTYPE_TVMJ = FourCCGuid(MakeFourCC('T', 'V', 'M', 'J'));
constexpr GUID MEDIASUBTYPE_WAKE = FourCCGuid(MakeFourCC('W', 'A', 'K', 'E'));
constexpr GUID MEDIASUBTYPE_CFCC = FourCCGuid(MakeFourCC('C', 'F', 'C', 'C'));
constexpr GUID MEDIASUBTYPE_IJPG = FourCCGuid(MakeFourCC('I', 'J', 'P', 'G'));
constexpr GUID MEDIASUBTYPE_Plum = FourCCGuid(MakeFourCC('P', 'l', 'u', 'm'));
constexpr GUID MEDIASUBTYPE_dvcs = FourCCGuid(MakeFourCC('d', 'v', 'c', 's'));
constexpr GUID MEDIASUBTYPE_DVCS = FourCCGuid(MakeFourCC('D', 'V', 'C', 'S'));
constexpr GUID MEDIASUBTYPE_MDVF = FourCCGuid(MakeFourCC('M', 'D', 'V', 'F'));
// Letter case counts: "dvsd" and "DVSD" give different GUIDs, as do "dvcs" and "DVCS", so a
// comparison has to name each spelling it accepts.
constexpr GUID MEDIASUBTYPE_dvsd = FourCCGuid(MakeFourCC('d', 'v', 's', 'd'));
constexpr GUID MEDIASUBTYPE_DVSD = FourCCGuid(MakeFourCC('D', 'V', 'S', 'D'));
constexpr GUID MEDIASUBTYPE_CLPL = FourCCGuid(MakeFourCC('C', 'L', 'P', 'L'));
// Also distinct from MEDIASUBTYPE_IYUV, although both codes name the same planar 4:2:0 layout.
constexpr GUID MEDIASUBTYPE_I420 = FourCCGuid(MakeFourCC('I', '4', '2', '0'));

// The media type's standard copy and free: a deep copy of the format block (and a reference
// on pUnk), and the release of both.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Frees the contents only, so it suits a record on the stack or inside another object.
void FreeMediaType(AM_MEDIA_TYPE& mt);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);  // null when out of memory
// For records from CreateMediaType or CreateVideoInfoMediaType; null is ignored.
void DeleteMediaType(AM_MEDIA_TYPE* mt);

// A FORMAT_VideoInfo media type of the given subtype and frame size, as a device offers it.
AM_MEDIA_TYPE* CreateVideoInfoMediaType(const GUID& subtype, LONG width, LONG height, WORD bitCount,
                                        DWORD compression, DWORD sizeImage);
