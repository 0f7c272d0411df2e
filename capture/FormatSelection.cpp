/*
 * Chooses and sets the format of a camera's capture pin and of its still pin. The pin's
 * capabilities are walked several times: once to list subtype names, once to list the sizes of the
 * chosen subtype as text, and once to find the media type that matches the chosen name and size.
 * The choices are made on these texts, so the way a size is written and the way it is parsed must
 * stay in step. The lists keep the order in which the device reports its capabilities, and the
 * first entry serves as the default and as the reference for comparing widths.
 */
#include "FormatSelection.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <functional>

#include "platform/Trace.h"

namespace {

// The name also serves as the key when a subtype is looked up again. Subtypes missing from the
// table share the name "Unknown", so they form a single list entry and cannot be told apart
// afterwards.
struct NamedSubtype {
    const GUID* subtype;
    const wchar_t* name;
};

// Compared in this order; the first equal one names the subtype.
const NamedSubtype kSubtypeNames[] = {
    {&MEDIASUBTYPE_RGB1, L"RGB1"},     {&MEDIASUBTYPE_RGB4, L"RGB4"},     {&MEDIASUBTYPE_RGB8, L"RGB8"},
    {&MEDIASUBTYPE_RGB565, L"RGB565"}, {&MEDIASUBTYPE_RGB555, L"RGB555"}, {&MEDIASUBTYPE_RGB24, L"RGB24"},
    {&MEDIASUBTYPE_RGB32, L"RGB32"},   {&MEDIASUBTYPE_ARGB32, L"ARGB32"}, {&MEDIASUBTYPE_YUY2, L"YUY2"},
    {&MEDIASUBTYPE_YUYV, L"YUYV"},     {&MEDIASUBTYPE_YVYU, L"YVYU"},     {&MEDIASUBTYPE_UYVY, L"UYVY"},
    {&MEDIASUBTYPE_Y41P, L"Y41P"},     {&MEDIASUBTYPE_Y211, L"Y211"},     {&MEDIASUBTYPE_IF09, L"IF09"},
    {&MEDIASUBTYPE_IYUV, L"IYUV"},     {&MEDIASUBTYPE_YV12, L"YV12"},     {&MEDIASUBTYPE_YVU9, L"YVU9"},
    {&MEDIASUBTYPE_Y411, L"Y411"},     {&MEDIASUBTYPE_CLJR, L"CLJR"},     {&MEDIASUBTYPE_CPLA, L"CPLA"},
    {&MEDIASUBTYPE_MJPG, L"MJPG"},     {&MEDIASUBTYPE_TVMJ, L"TVMJ"},     {&MEDIASUBTYPE_WAKE, L"WAKE"},
    {&MEDIASUBTYPE_CFCC, L"CFCC"},     {&MEDIASUBTYPE_IJPG, L"IJPG"},     {&MEDIASUBTYPE_Plum, L"Plum"},
    {&MEDIASUBTYPE_DVCS, L"DVCS"},     {&MEDIASUBTYPE_MDVF, L"MDVF"},     {&MEDIASUBTYPE_DVSD, L"DVSD"},
    {&MEDIASUBTYPE_CLPL, L"CLPL"},     {&MEDIASUBTYPE_I420, L"I420"},
};

void AddUnique(StringList& list, const std::wstring& text)
{
    // Later duplicates are dropped and the first-seen order is kept, which matters because the
    // selection starts from the front entry.
    if (std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
}

std::wstring NameOf(const GUID& subtype)
{
    wchar_t buffer[SubtypeNameBufferLength];
    SubtypeName(subtype, buffer);
    return buffer;
}

std::wstring SizeText(const SIZE& size)
{
    wchar_t text[64];
    // This pattern is also used for the 640 x 480 text in SelectCaptureFormat, and ParseFrameSize
    // splits at its "x"; change them together. Two numbers of at most 11 characters and the
    // separator fit well within 64.
    std::swprintf(text, 64, L"%d x %d", static_cast<int>(size.cx), static_cast<int>(size.cy));
    return text;
}

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    // The lengths are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

// The integer at the start of a text: leading blanks, an optional sign, then digits.
int WideToInt(const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    long long value = 0;
    // Held at 2147483648, one above the largest int, so a long row of digits cannot overflow the
    // multiplication. That one extra step lets "-2147483648" come out exactly, while the same
    // digits without the sign are clamped to 2147483647. A text without digits gives 0, and
    // reading stops at the first other character, so "640 " gives 640.
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - L'0'), 0x7FFFFFFFLL + 1);
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, -0x7FFFFFFFLL - 1, 0x7FFFFFFFLL));
}

// Walks the capabilities of the pin of `category`: `visit` receives each media type (which it
// may keep by setting it to null) and its caps. TRUE when every capability was enumerated.
BOOL EnumerateCapabilities(const GUID& category, IBaseFilter* source,
                           const std::function<void(AM_MEDIA_TYPE*&, const VIDEO_STREAM_CONFIG_CAPS&)>& visit,
                           const std::function<bool()>& done = {})
{
    IAMStreamConfig* config = nullptr;
    if (FAILED(FindInterface(&category, source, IID_IAMStreamConfig, reinterpret_cast<void**>(&config))) ||
        config == nullptr)
        return FALSE;
    int count = 0;
    int size = 0;
    BOOL complete = FALSE;
    // GetStreamCaps writes into a VIDEO_STREAM_CONFIG_CAPS here, so a device that reports another
    // structure size is not walked at all and the result is FALSE.
    if (SUCCEEDED(config->GetNumberOfCapabilities(&count, &size)) && size == sizeof(VIDEO_STREAM_CONFIG_CAPS)) {
        complete = TRUE;
        for (int i = 0; i < count; ++i) {
            AM_MEDIA_TYPE* mt = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps{};
            if (FAILED(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps))) || mt == nullptr) {
                DeleteMediaType(mt);
                // What was visited before the failing entry stays with the visitor: a list may be
                // partly filled although the result is FALSE.
                complete = FALSE;
                break;
            }
            visit(mt, caps);
            // A visitor that kept the media type has set mt to null through the reference, so its
            // type is not deleted here.
            DeleteMediaType(mt);
            // Stopping early at the visitor's wish still counts as success; complete stays TRUE.
            if (done && done())
                break;
        }
    }
    config->Release();
    return complete;
}

const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* mt)
{
    // The block is checked for kind, presence and length before the cast, as a shorter one would
    // be read past its end.
    if (mt->formattype != FORMAT_VideoInfo || mt->pbFormat == nullptr || mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
}

// The three selection steps shared by both pins: list the sizes of `subtype`, choose one,
// find its media type and set it.
BOOL SetChosenFormat(const GUID& category, IBaseFilter* source, const std::wstring& subtype,
                     const std::function<std::wstring(const StringList&)>& chooseSize)
{
    StringList sizes;
    // An incomplete walk is refused as well, even if it found some sizes. A pin that offers none
    // ends here, so chooseSize receives a list with at least one entry.
    if (!ListFrameSizes(category, source, subtype, sizes) || sizes.empty()) {
        VISTREL_TRACE_AT("DXCapture", "no frame sizes for the pin's subtype\n");
        return FALSE;
    }
    int width = 0;
    int height = 0;
    ParseFrameSize(chooseSize(sizes), &width, &height);

    AM_MEDIA_TYPE* mt = nullptr;
    if (!FindMediaType(category, source, subtype, width, height, &mt)) {
        VISTREL_TRACE_AT("DXCapture", "no media type for %d x %d\n", width, height);
        return FALSE;
    }
    IAMStreamConfig* config = nullptr;
    HRESULT hr = FindInterface(&category, source, IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
    if (SUCCEEDED(hr) && config != nullptr) {
        hr = config->SetFormat(mt);
        config->Release();
    }
    // SetFormat does not take over the media type, so it is deleted here whether the call
    // succeeded or not.
    DeleteMediaType(mt);
    if (FAILED(hr)) {
        VISTREL_TRACE_AT("DXCapture", "SetFormat failed: 0x%08x\n", static_cast<unsigned>(hr));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void SubtypeName(const GUID& subtype, wchar_t* buffer)
{
    const wchar_t* name = L"Unknown";
    for (const NamedSubtype& entry : kSubtypeNames) {
        if (*entry.subtype == subtype) {
            name = entry.name;
            break;
        }
    }
    // wcsncpy writes no terminator when the name fills the whole count, hence the explicit one
    // after it. The buffer must have room for SubtypeNameBufferLength characters.
    std::wcsncpy(buffer, name, SubtypeNameBufferLength - 1);
    buffer[SubtypeNameBufferLength - 1] = L'\0';
}

BOOL ListSubtypes(const GUID& category, IBaseFilter* source, StringList& list)
{
    // Names are added to what the list already holds; it is not cleared first.
    return EnumerateCapabilities(category, source, [&](AM_MEDIA_TYPE*& mt, const VIDEO_STREAM_CONFIG_CAPS&) {
        AddUnique(list, NameOf(mt->subtype));
    });
}

BOOL ListFrameSizes(const GUID& category, IBaseFilter* source, const std::wstring& subtypeName, StringList& list)
{
    return EnumerateCapabilities(category, source, [&](AM_MEDIA_TYPE*& mt, const VIDEO_STREAM_CONFIG_CAPS& caps) {
        // The comparison is exact, letter case included, so callers must pass a name as
        // ListSubtypes gave it. The size comes from the capability's MinOutputSize, and
        // capabilities that differ only in other values collapse into one entry.
        if (NameOf(mt->subtype) == subtypeName)
            AddUnique(list, SizeText(caps.MinOutputSize));
    });
}

std::wstring PickFrameSize(const StringList& list, PickMode mode)
{
    if (list.empty())
        return {};
    auto widthOf = [](const std::wstring& text) { return WideToInt(text.substr(0, text.find(L'x'))); };
    // Widths are compared with the first entry, not with the choice so far, so the last entry that
    // qualifies wins. With widths 640, 1600, 1280, Wider gives 1280; with nothing wider than the
    // first, the first entry stays chosen.
    const int reference = widthOf(list.front());
    std::wstring chosen = list.front();
    for (const std::wstring& entry : list) {
        const int width = widthOf(entry);
        if ((mode == PickMode::Wider && width > reference) || (mode == PickMode::Narrower && width < reference))
            chosen = entry;
    }
    return chosen;
}

void ParseFrameSize(const std::wstring& text, int* width, int* height)
{
    // For "640 x 480" the split falls at index 4: the width is read from "640 " and the height
    // from " 480", whose blank WideToInt skips. Without an "x" the whole text is the width and the
    // height is 0.
    const size_t x = text.find(L'x');
    *width = WideToInt(text.substr(0, x));
    *height = x == std::wstring::npos ? 0 : WideToInt(text.substr(x + 1));
}

BOOL FindMediaType(const GUID& category, IBaseFilter* source, const std::wstring& subtypeName, int width,
                   int height, AM_MEDIA_TYPE** mediaType)
{
    *mediaType = nullptr;
    AM_MEDIA_TYPE* found = nullptr;
    // The walk's own result is not needed: a match found before a later failure would still count,
    // and found alone decides. On success the caller must delete the media type.
    EnumerateCapabilities(
        category, source,
        [&](AM_MEDIA_TYPE*& mt, const VIDEO_STREAM_CONFIG_CAPS& caps) {
            const VIDEOINFOHEADER* vih = VideoInfoOf(mt);
            if (vih == nullptr || NameOf(mt->subtype) != subtypeName || vih->bmiHeader.biWidth != width ||
                vih->bmiHeader.biHeight != height)
                return;
            if (mt->subtype == MEDIASUBTYPE_UYVY) {
                // Some drivers report a UYVY frame other than the size they deliver; the
                // capability's own output size is the one that holds.
                auto* writable = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
                const LONG w = caps.MinOutputSize.cx;
                const LONG h = caps.MinOutputSize.cy;
                writable->bmiHeader.biWidth = w;
                writable->bmiHeader.biHeight = h;
                // Two bytes per pixel, with the width rounded up to a multiple of 4: 638 x 480
                // counts as 640 x 480 and gives 614400 bytes. The header and the sample size get
                // the same value so that they agree.
                const DWORD bytes = static_cast<DWORD>(((w + 3) & ~3) * h * 2);
                writable->bmiHeader.biSizeImage = bytes;
                mt->lSampleSize = bytes;
            }
            found = mt;
            mt = nullptr;  // kept: the caller owns it
        },
        [&]() { return found != nullptr; });
    if (found == nullptr)
        return FALSE;
    *mediaType = found;
    return TRUE;
}

BOOL SelectCaptureFormat(IBaseFilter* source)
{
    StringList subtypes;
    if (!ListSubtypes(PIN_CATEGORY_CAPTURE, source, subtypes) || subtypes.empty()) {
        VISTREL_TRACE_AT("DXCapture", "no capture pin subtypes\n");
        return FALSE;
    }
    // The first subtype listed is used as it is; only the size is chosen.
    return SetChosenFormat(PIN_CATEGORY_CAPTURE, source, subtypes.front(), [](const StringList& sizes) {
        wchar_t vga[64];
        std::swprintf(vga, 64, L"%d x %d", 640, 480);
        for (const std::wstring& size : sizes)
            if (EqualIgnoringCase(size, vga))
                return size;
        // Reached when 640 x 480 is not offered. From "1280 x 720", "800 x 600", "640 x 360" this
        // takes "640 x 360", the last one narrower than the first.
        return PickFrameSize(sizes, PickMode::Narrower);
    });
}

BOOL SelectStillFormat(IBaseFilter* source)
{
    StringList subtypes;
    if (!ListSubtypes(PIN_CATEGORY_STILL, source, subtypes) || subtypes.empty()) {
        VISTREL_TRACE_AT("DXCapture", "no still pin subtypes\n");
        return FALSE;
    }
    // YUY2 is taken wherever it stands in the list; without it the first subtype remains.
    std::wstring subtype = subtypes.front();
    for (const std::wstring& name : subtypes) {
        if (EqualIgnoringCase(name, L"yuy2")) {
            // The listed spelling is kept, not the lower-case one compared with, because
            // ListFrameSizes and FindMediaType match the name exactly.
            subtype = name;
            break;
        }
    }
    return SetChosenFormat(PIN_CATEGORY_STILL, source, subtype,
                           [](const StringList& sizes) { return PickFrameSize(sizes, PickMode::Wider); });
}
