/*
 * Builds the descriptive data of saved pictures as raw bytes: date texts, a little-endian TIFF
 * block for EXIF, and the JPEG segments that carry it. MakeExifBlock collects entries in two lists
 * and lets WriteIfd lay each out; MakeJpegSegments wraps the block, with the colour profile, in
 * marker segments; AddJpegHeaders then splices those into a finished file. WholeDpi decides for
 * each of these steps whether a resolution exists, so they agree on it. The functions share no
 * state and pass everything through their arguments.
 */
#include "PictureTags.h"

#include "SrgbProfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// TIFF field types.
constexpr WORD Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7;

// One directory entry before layout. Count is in units of Type, not bytes: a rational has eight
// bytes and Count 1, while a 19-character date has 20 bytes with its final zero and Count 20.
struct Entry {
    WORD Tag;
    WORD Type;
    std::vector<BYTE> Value;  // the value's bytes, little-endian
    DWORD Count;
};

void Put16(std::vector<BYTE>& out, unsigned v)
{
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}

void Put32(std::vector<BYTE>& out, unsigned long v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Overwrites four bytes already in the buffer, for an offset that is known only after later data
// has been laid out; at + 4 must not exceed the size.
void Set32(std::vector<BYTE>& out, std::size_t at, unsigned long v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<BYTE>(v >> (8 * i));
}

Entry AsciiEntry(WORD tag, const std::string& text)
{
    Entry e{tag, Ascii, std::vector<BYTE>(text.begin(), text.end()), 0};
    e.Value.push_back(0);
    e.Count = static_cast<DWORD>(e.Value.size());
    return e;
}

Entry ShortEntry(WORD tag, unsigned value)
{
    Entry e{tag, Short, {}, 1};
    Put16(e.Value, value);
    return e;
}

Entry LongEntry(WORD tag, unsigned long value)
{
    Entry e{tag, Long, {}, 1};
    Put32(e.Value, value);
    return e;
}

Entry RationalEntry(WORD tag, unsigned long numerator, unsigned long denominator)
{
    Entry e{tag, Rational, {}, 1};
    Put32(e.Value, numerator);
    Put32(e.Value, denominator);
    return e;
}

// Writes an IFD of the entries (in tag order) at the end of out; values longer than four bytes
// follow it. Returns the position of its next-IFD field; `pointerAt` receives the position of
// the value field of entry `pointerTag` (0 when absent).
std::size_t WriteIfd(std::vector<BYTE>& out, const std::vector<Entry>& entries, WORD pointerTag, std::size_t& pointerAt)
{
    const std::size_t start = out.size();
    // The directory is a 2-byte count, 12 bytes per entry and a 4-byte next-IFD field. With start
    // 8 and 3 entries, the long values begin at 8 + 2 + 36 + 4 = 50. Offsets count from the
    // beginning of out, so out must start with the TIFF header itself.
    const std::size_t dataStart = start + 2 + 12 * entries.size() + 4;
    std::size_t data = dataStart;
    Put16(out, static_cast<unsigned>(entries.size()));
    pointerAt = 0;
    for (const Entry& e : entries) {
        Put16(out, e.Tag);
        Put16(out, e.Type);
        Put32(out, e.Count);
        if (e.Tag == pointerTag)
            pointerAt = out.size();
        // Values of up to four bytes sit in the entry itself, padded with zeros at the end; a
        // short of 2 becomes 02 00 00 00. Longer ones leave their offset here.
        if (e.Value.size() <= 4) {
            std::vector<BYTE> padded = e.Value;
            padded.resize(4, 0);
            out.insert(out.end(), padded.begin(), padded.end());
        } else {
            Put32(out, static_cast<unsigned long>(data));
            data += e.Value.size() + (e.Value.size() & 1);  // values start on word boundaries
        }
    }
    const std::size_t next = out.size();
    Put32(out, 0);
    // This second pass must take the same entries in the same order, with the same padding, as the
    // pass that gave out the offsets, or they would point at the wrong values.
    for (const Entry& e : entries)
        if (e.Value.size() > 4) {
            out.insert(out.end(), e.Value.begin(), e.Value.end());
            if (e.Value.size() & 1)
                out.push_back(0);
        }
    return next;
}

}  // namespace

int WholeDpi(double dpi)
{
    // Written as a negation so that NaN also counts as no resolution.
    if (!(dpi > 0))
        return 0;
    const long rounded = std::lround(dpi);
    // A positive value never becomes 0, which would mean none: 0.3 gives 1, 299.9994 gives 300 and
    // 70000 gives 65535.
    return rounded < 1 ? 1 : rounded > 65535 ? 65535 : static_cast<int>(rounded);
}

std::string ExifDateTime(long long secondsSinceEpoch)
{
    if (secondsSinceEpoch == 0)
        return {};
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return text;
}

std::string PngDateTime(const std::string& exifDateTime)
{
    std::tm t{};
    // The length is tested separately because strptime also accepts fields with fewer digits and
    // ignores text after the last field.
    if (exifDateTime.size() != 19 || strptime(exifDateTime.c_str(), "%Y:%m:%d %H:%M:%S", &t) == nullptr)
        return {};
    // A negative value makes mktime work out for itself whether daylight saving applied on that
    // date.
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);  // also gives the weekday and the zone's offset
    if (seconds == static_cast<std::time_t>(-1))
        return {};
    // English names whatever the locale, as the form asks.
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The offset is split into sign and minutes so that hours and minutes both print positive:
    // 3600 seconds give 60 and "+0100", -12600 give -210 and "-0330".
    const long offset = t.tm_gmtoff / 60;
    const long zone = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", Days[t.tm_wday % 7], t.tm_mday,
                  Months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                  zone / 60, zone % 60);
    return text;
}

std::vector<BYTE> MakeExifBlock(const PictureMetadata& metadata, double dpiX, double dpiY, int width, int height,
                                bool jpeg)
{
    const int x = WholeDpi(dpiX), y = WholeDpi(dpiY);
    // A resolution counts only when both axes have one; with a single axis known and no metadata
    // there is no block.
    if (metadata.Empty() && (x == 0 || y == 0))
        return {};
    // TIFF wants the entries of a directory in ascending tag order and WriteIfd does not sort, so
    // a new entry has to be pushed at its tag's place in the list.
    std::vector<Entry> ifd0, exif;
    if (!metadata.Description.empty())
        ifd0.push_back(AsciiEntry(0x010E, metadata.Description));
    if (!metadata.Make.empty())
        ifd0.push_back(AsciiEntry(0x010F, metadata.Make));
    if (!metadata.Model.empty())
        ifd0.push_back(AsciiEntry(0x0110, metadata.Model));
    if (x > 0 && y > 0) {
        ifd0.push_back(RationalEntry(0x011A, static_cast<unsigned long>(x), 1));
        ifd0.push_back(RationalEntry(0x011B, static_cast<unsigned long>(y), 1));
        ifd0.push_back(ShortEntry(0x0128, 2));  // inch
    }
    if (!metadata.Software.empty())
        ifd0.push_back(AsciiEntry(0x0131, metadata.Software));
    if (!metadata.DateTaken.empty())
        ifd0.push_back(AsciiEntry(0x0132, metadata.DateTaken));
    if (jpeg)
        ifd0.push_back(ShortEntry(0x0213, 1));  // YCbCrPositioning: centred, as TurboJPEG samples
    exif.push_back(Entry{0x9000, Undefined, {'0', '2', '3', '2'}, 4});
    if (!metadata.DateTaken.empty()) {
        exif.push_back(AsciiEntry(0x9003, metadata.DateTaken));
        exif.push_back(AsciiEntry(0x9004, metadata.DateTaken));
    }
    if (jpeg)
        exif.push_back(Entry{0x9101, Undefined, {1, 2, 3, 0}, 4});  // ComponentsConfiguration: Y, Cb, Cr
    exif.push_back(Entry{0xA000, Undefined, {'0', '1', '0', '0'}, 4});  // FlashpixVersion
    if (metadata.Srgb)
        exif.push_back(ShortEntry(0xA001, 1));
    if (width > 0 && height > 0) {
        exif.push_back(LongEntry(0xA002, static_cast<unsigned long>(width)));
        exif.push_back(LongEntry(0xA003, static_cast<unsigned long>(height)));
    }
    // The offset of the EXIF directory depends on the size of IFD0, so the entry starts as zero
    // and is filled in below. Its tag is the highest in IFD0, hence the last place.
    Entry pointer{0x8769, Long, {0, 0, 0, 0}, 1};
    ifd0.push_back(pointer);

    std::vector<BYTE> out = {'I', 'I', 42, 0};
    // IFD0 follows directly after this 8-byte header.
    Put32(out, 8);
    std::size_t pointerAt = 0, unused = 0;
    WriteIfd(out, ifd0, 0x8769, pointerAt);
    if (out.size() & 1)
        out.push_back(0);
    Set32(out, pointerAt, static_cast<unsigned long>(out.size()));
    // No EXIF entry has tag 0, so no pointer position is looked for in this directory.
    WriteIfd(out, exif, 0, unused);
    return out;
}

// On false the segments may already hold the EXIF segment, when it was the profile that did not
// fit, so the content is of use only after true.
bool MakeJpegSegments(const PictureMetadata& metadata, double dpiX, double dpiY, int width, int height,
                      std::vector<BYTE>& segments)
{
    segments.clear();
    const auto add = [&segments](BYTE marker, const char* name, std::size_t nameLength, const std::vector<BYTE>& head,
                                 const std::vector<BYTE>& body) {
        // The length field counts its own two bytes but not the marker. For EXIF, with its 6-byte
        // name, that leaves at most 65535 - 2 - 6 = 65527 bytes of block.
        const std::size_t length = 2 + nameLength + head.size() + body.size();
        if (length > 0xFFFF)
            return false;
        segments.push_back(0xFF);
        segments.push_back(marker);
        segments.push_back(static_cast<BYTE>(length >> 8));
        segments.push_back(static_cast<BYTE>(length));
        // The names contain zero bytes, so their length is passed in rather than measured.
        segments.insert(segments.end(), name, name + nameLength);
        segments.insert(segments.end(), head.begin(), head.end());
        segments.insert(segments.end(), body.begin(), body.end());
        return true;
    };
    const std::vector<BYTE> exif = MakeExifBlock(metadata, dpiX, dpiY, width, height, true);
    if (!exif.empty() && !add(0xE1, "Exif\0\0", 6, {}, exif))
        return false;
    if (metadata.Srgb) {
        const std::vector<BYTE>& profile = SrgbIccProfile();
        // One chunk of one: the sequence number and the count.
        if (!profile.empty() && !add(0xE2, "ICC_PROFILE\0", 12, {1, 1}, profile))
            return false;
    }
    return true;
}

bool AddJpegHeaders(BYTE* buffer, std::size_t& size, std::size_t capacity, double dpiX, double dpiY,
                    const std::vector<BYTE>& segments)
{
    // SOI, then APP0 of length 16: "JFIF\0", version, units, X and Y density, thumbnail size.
    static const BYTE Jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    constexpr std::size_t App0End = 20;
    // Beyond the 20 bytes of SOI and APP0 there must be room for at least one more marker.
    if (buffer == nullptr || size < App0End + 2 || std::memcmp(buffer, Jfif, sizeof Jfif) != 0)
        return false;
    const std::size_t growth = segments.size();
    // The subtraction relies on size being no larger than capacity. This is the last check before
    // the first write, which keeps the buffer untouched on false.
    if (growth > capacity - size)
        return false;
    const int x = WholeDpi(dpiX), y = WholeDpi(dpiY);
    // Without a resolution on both axes the density already in the file stays. The fields are
    // big-endian: 300 is written as 0x01, 0x2C.
    if (x > 0 && y > 0) {
        buffer[13] = 1;  // dots per inch
        buffer[14] = static_cast<BYTE>(x >> 8);
        buffer[15] = static_cast<BYTE>(x);
        buffer[16] = static_cast<BYTE>(y >> 8);
        buffer[17] = static_cast<BYTE>(y);
    }
    if (growth == 0)
        return true;
    // The rest of the file moves up by the segments' length; source and destination overlap, which
    // memmove allows and memcpy does not.
    std::memmove(buffer + App0End + growth, buffer + App0End, size - App0End);
    std::memcpy(buffer + App0End, segments.data(), growth);
    size += growth;
    return true;
}

bool AddJpegHeaders(std::vector<BYTE>& file, double dpiX, double dpiY, const std::vector<BYTE>& segments)
{
    std::size_t size = file.size();
    try {
        // The vector grows first so that the buffer form has exactly the room it needs. The later
        // resize trims it to the size reported back: the old one after a failure, the full one
        // after success.
        file.resize(size + segments.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool ok = AddJpegHeaders(file.data(), size, file.size(), dpiX, dpiY, segments);
    file.resize(size);
    return ok;
}
