/*
 * Builds, reads and writes the description of a fake UVC camera and turns it into USB descriptors.
 * A profile starts either in FakeProfileForScanner, from the pins of a simulated scanner, or in
 * ReadProfile, from text checked key by key; WriteProfile puts one back into the same keys.
 * ProfileLayout then folds the flat format list into format descriptors for BuildUvcDescriptors.
 * The order of Formats carries meaning throughout: neighbours with one FOURCC share a descriptor.
 * No state is kept between calls.
 */
#include "FakeUvcProfile.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <strings.h>

#include "UvcDescriptorBuilder.h"
#include "platform/KeyValueText.h"
#include "platform/ProductConfig.h"

namespace {

// Takes exactly four visible ASCII characters. A space is refused too, as the format line is split
// at blanks. The first character goes into the lowest byte, where FourccText looks for it.
bool ParseFourcc(const std::string& text, DWORD* fourcc)
{
    if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; }))
        return false;
    *fourcc = MakeFourCC(text[0], text[1], text[2], text[3]);
    return true;
}

// Reads "1600x1056" as number, character, number. The limit of 16384 keeps width * height * 2, the
// image size the fake driver computes, within an int: 16384 * 16384 * 2 is 536870912.
bool ParseSize(const std::string& text, int* w, int* h)
{
    char x = 0;
    std::istringstream in(text);
    return (in >> *w >> x >> *h) && x == 'x' && *w > 0 && *h > 0 && *w <= 16384 && *h <= 16384;
}

// Exactly four digits, in either case, so std::stoul in ProfileLayout finds a number and the value
// fits a WORD.
bool IsHex4(const std::string& s)
{
    return s.size() == 4 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// A text field: one line of printable characters, at most `limit` bytes.
bool IsPlainText(const std::string& s, std::size_t limit)
{
    return s.size() <= limit &&
           std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
}

// Digits only: a sign, a blank or an empty text fails. The digit limit also bounds the folder
// names made from the text.
bool IsNumber(const std::string& s, std::size_t maxDigits)
{
    return !s.empty() && s.size() <= maxDigits && s.find_first_not_of("0123456789") == std::string::npos;
}

// A whole decimal integer in [lo, hi].
bool ParseInt(const std::string& text, long long lo, long long hi, long long* value)
{
    // stoll throws on text without a number and on one too large for long long; the catch in
    // ReadProfile turns both into "malformed number". `used` finds trailing characters: "12a"
    // stops after 2 of 3 and is refused.
    std::size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used != text.size() || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

std::string IdOf(const std::string& displayName, const char* marker)
{
    // Takes the four characters behind the marker: "vid_3a7c" with "vid_" gives "3a7c". The 4
    // added to the position is the marker's length, so a marker of another length needs another
    // offset. Without the marker the id is empty.
    const auto at = displayName.find(marker);
    return at == std::string::npos ? "" : displayName.substr(at + 4, 4);
}

}  // namespace

bool IsUsbBusNumber(const std::string& text)
{
    return IsNumber(text, 3) && text != "0";
}

bool IsUsbDevPath(const std::string& text)
{
    if (text.empty())
        return false;
    // Goes through the text tier by tier: "1.4.2" gives "1", "4" and "2". An empty tier fails
    // IsNumber, which refuses "..", "1..2" and a leading or trailing dot; an eighth tier is
    // refused by the count.
    std::size_t tiers = 0, start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string tier = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!IsNumber(tier, 3) || ++tiers > 7)
            return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

// Empty parts pass, since a camera that is not on USB has none. FakeUvcSystem asks this before it
// creates or deletes folders, because a profile can also be filled in by code that never went
// through ReadProfile.
bool HasSafePathParts(const FakeUvcProfile& profile)
{
    return (profile.Bus.empty() || IsUsbBusNumber(profile.Bus)) &&
           (profile.DevPath.empty() || IsUsbDevPath(profile.DevPath)) && profile.InterfaceNumber >= 0 &&
           profile.InterfaceNumber <= 255;
}

std::string CardName(const FakeUvcProfile& profile)
{
    std::string card = profile.Name;
    if (!profile.FunctionName.empty())
        card += ": " + profile.FunctionName;
    // 31 characters and the terminator fill the 32-byte card field of v4l2_capability. "Vistrel
    // Film Scanner" with the function "Video Function" becomes "Vistrel Film Scanner: Video Fun".
    return card.substr(0, 31);
}

std::string FourccText(DWORD f)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first character. A byte outside printable ASCII becomes '?', so
        // log entries and profile lines stay readable text.
        const char c = static_cast<char>((f >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

FakeUvcProfile FakeProfileForScanner(const SimOptions& options)
{
    FakeUvcProfile profile;
    // This scanner is only asked for its name and its formats and is released again below; the
    // profile keeps copies, no pointer into it.
    SimScanner* scanner = SimScanner::Create(options);
    const std::string name = scanner->DisplayName();
    profile.VendorId = IdOf(name, "vid_");
    profile.ProductId = IdOf(name, "pid_");
    const bool isScanner = options.Model != SimModel::OtherCamera;
    profile.Name = isScanner ? "Vistrel Film Scanner" : "USB Camera";
    profile.Serial = isScanner ? "VT0001" : "";
    if (isScanner)
        profile.ExtensionUnits.push_back({4, PROPSETID_ASIC_XU});
    // The still pin can list a frame the capture pin already has. What SameFrame takes for equal
    // is added once, at the place where it came first.
    auto addFormat = [&](const V4l2Format& f) {
        if (std::none_of(profile.Formats.begin(), profile.Formats.end(),
                         [&](const V4l2Format& g) { return g.SameFrame(f); }))
            profile.Formats.push_back(f);
    };
    // Pin 0 is read before pin 1, so the capture formats stand before the still-only sizes, and
    // the first of them becomes the camera's initial format in Plug.
    for (int p = 0; p < scanner->GetPinCount(); ++p) {
        IPin* pin = nullptr;
        scanner->GetPin(p, &pin);
        ForEachStreamCap(pin, [&](int, const AM_MEDIA_TYPE& mt) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
            V4l2Format f;
            f.PixelFormat = PixelFormatOfSubtype(mt.subtype);
            f.Width = vih->bmiHeader.biWidth;
            f.Height = vih->bmiHeader.biHeight;
            // Data1 of a FOURCC subtype is the FOURCC itself, so the still size keeps the
            // descriptors' YUY2 while f holds the V4L2 pixel format.
            if (p == 1)
                profile.StillSizes.push_back({mt.subtype.Data1, f.Width, f.Height});
            // Everything, still sizes included, is streamable: the driver can only reach a still
            // size through the video stream.
            addFormat(f);
        });
        pin->Release();
    }
    scanner->Release();
    // The device lists its formats grouped, in the order each first appears.
    std::vector<V4l2Format> grouped;
    // Each FOURCC's frames are gathered where it first appears: YUYV a, MJPG b, YUYV c becomes
    // YUYV a, YUYV c, MJPG b. Left ungrouped, c would form a second YUYV descriptor, whose frames
    // the fake driver does not let a caller choose.
    for (const V4l2Format& f : profile.Formats)
        if (std::none_of(grouped.begin(), grouped.end(), [&](const V4l2Format& g) { return g.PixelFormat == f.PixelFormat; }))
            for (const V4l2Format& g : profile.Formats)
                if (g.PixelFormat == f.PixelFormat)
                    grouped.push_back(g);
    profile.Formats = grouped;
    return profile;
}

SimModel SimModelOfProfile(const FakeUvcProfile& profile)
{
    // The vendor is compared first, as a product id names a scanner model only together with the
    // scanner's vendor id. Case is ignored because ReadProfile accepts hexadecimal digits in both.
    auto is = [&](const char* id) { return strcasecmp(profile.ProductId.c_str(), id) == 0; };
    return strcasecmp(profile.VendorId.c_str(), ScannerVendorIdText) != 0 ? SimModel::OtherCamera
           : is(FirstModelProductIdText)                                  ? SimModel::FirstModel
           : is(ThirdModelProductIdText)                                  ? SimModel::ThirdModel
           : is(SecondModelProductIdText)                                 ? SimModel::SecondModel
                                                                          : SimModel::OtherCamera;
}

UvcDeviceLayout ProfileLayout(const FakeUvcProfile& profile)
{
    UvcDeviceLayout layout;
    // stoul throws when there is no hexadecimal digit to read, so both ids must be filled in
    // before this is called. ReadProfile lets only four-digit ids through.
    layout.VendorId = static_cast<WORD>(std::stoul(profile.VendorId, nullptr, 16));
    layout.ProductId = static_cast<WORD>(std::stoul(profile.ProductId, nullptr, 16));
    layout.InterfaceNumber = profile.InterfaceNumber;
    layout.ExtensionUnits = profile.ExtensionUnits;
    layout.XuControls = static_cast<BYTE>(profile.XuControls);
    layout.StillMethod = profile.StillMethod;
    layout.FunctionName = !profile.FunctionName.empty();
    layout.Isochronous = profile.Isochronous;
    for (const V4l2Format& f : profile.Formats) {
        // V4L2 says YUYV where the descriptors say YUY2. Still sizes already use the descriptors'
        // code and would find no format in the loop below without this change.
        const DWORD fourcc = f.PixelFormat == V4L2_PIX_FMT_YUYV ? MakeFourCC('Y', 'U', 'Y', '2') : f.PixelFormat;
        // A new descriptor starts wherever the FOURCC differs from the one before: YUYV, YUYV,
        // MJPG, YUYV gives three. Sizes and Intervals grow together, so one index serves both.
        if (layout.Formats.empty() || layout.Formats.back().FourCC != fourcc)
            layout.Formats.push_back({fourcc, {}, {}, {}});
        layout.Formats.back().Sizes.push_back({f.Width, f.Height});
        layout.Formats.back().Intervals.push_back(
            {static_cast<DWORD>(f.MinFrameInterval), static_cast<DWORD>(f.MaxFrameInterval)});
    }
    // A still size is added to each format with its FOURCC, so two descriptors of one FOURCC both
    // carry it. A still size whose FOURCC has no format is left out.
    for (const UvcStillSize& s : profile.StillSizes)
        for (UvcDeviceLayout::Format& g : layout.Formats)
            if (g.FourCC == s.FourCC)
                g.StillSizes.push_back({s.Width, s.Height});
    return layout;
}

std::vector<BYTE> ProfileDescriptors(const FakeUvcProfile& profile)
{
    return BuildUvcDescriptors(ProfileLayout(profile));
}

std::string WriteProfile(const FakeUvcProfile& p)
{
    // The keys function, xu-controls, endpoint, xu-delay and error-frames are written only when
    // they differ from the defaults of FakeUvcProfile. ReadProfile starts from those defaults, so
    // leaving them out changes nothing on reading back.
    std::ostringstream out;
    out << "# vistrel camera profile\n";
    out << "name = " << p.Name << "\n";
    if (!p.FunctionName.empty())
        out << "function = " << p.FunctionName << "\n";
    out << "vendor = " << p.VendorId << "\nproduct = " << p.ProductId << "\n";
    out << "bus = " << p.Bus << "\ndevpath = " << p.DevPath << "\nserial = " << p.Serial << "\n";
    out << "interface = " << p.InterfaceNumber << "\nstill-method = " << p.StillMethod << "\n";
    for (const V4l2Format& f : p.Formats)
        out << "format = " << FourccText(f.PixelFormat) << " " << f.Width << "x" << f.Height << " "
            << f.MinFrameInterval << " " << f.MaxFrameInterval << "\n";
    for (const UvcStillSize& s : p.StillSizes)
        out << "still = " << FourccText(s.FourCC) << " " << s.Width << "x" << s.Height << "\n";
    for (const auto& [unit, guid] : p.ExtensionUnits)
        out << "xu = " << unit << " " << GuidText(guid) << "\n";
    out << "xu-length = " << p.XuLength << "\nxu-info = " << p.XuInfo << "\n";
    if (p.XuControls != 1)
        out << "xu-controls = " << p.XuControls << "\n";
    out << "brightness = " << p.BrightnessMin << " " << p.BrightnessMax << " " << p.BrightnessStep << " "
        << p.BrightnessDefault << "\n";
    out << "metadata = " << (p.MetadataNode ? "yes" : "no") << "\n";
    if (p.Isochronous)
        out << "endpoint = isochronous\n";
    if (p.XuDelayMs != 0)
        out << "xu-delay = " << p.XuDelayMs << "\n";
    if (p.ErrorEvery != 0)
        out << "error-frames = " << p.ErrorEvery << "\n";
    return out.str();
}

bool ReadProfile(const std::string& text, FakeUvcProfile* profile, std::string* error)
{
    // Everything is collected in a local profile and moved out at the end, so a bad line leaves
    // the caller's profile as it was. Repeated format, still and xu lines add up; for the other
    // keys the last line counts.
    FakeUvcProfile p;
    p.Formats.clear();
    // Handles one line and returns the message for a bad one, or an empty text when it is
    // accepted. The number conversions may throw; the catch at the end covers them.
    const auto take = [&](const std::string& key, const std::string& value) -> std::string {
        std::istringstream v(value);
        try {
            if (key == "name") {
                if (!IsPlainText(value, 255))
                    return "a name of at most 255 printable characters expected";
                p.Name = value;
            } else if (key == "function") {
                if (!IsPlainText(value, 255))
                    return "a function name of at most 255 printable characters expected";
                p.FunctionName = value;
            } else if (key == "vendor" || key == "product") {
                if (!IsHex4(value))
                    return "four hexadecimal digits expected";
                (key == "vendor" ? p.VendorId : p.ProductId) = value;
            } else if (key == "bus") {
                // Empty for a camera that is not on USB, as vistrel-probe writes it.
                if (!value.empty() && !IsUsbBusNumber(value))
                    return "a bus number 1 to 999 expected";
                p.Bus = value;
            } else if (key == "devpath") {
                if (!value.empty() && !IsUsbDevPath(value))
                    return "a device path of port numbers joined by dots expected (\"2\", \"1.4\")";
                p.DevPath = value;
            } else if (key == "serial") {
                if (!IsPlainText(value, 126))
                    return "a serial number of at most 126 printable characters expected";
                p.Serial = value;
            } else if (key == "interface") {
                long long n = 0;
                if (!ParseInt(value, 0, 255, &n))
                    return "an interface number 0 to 255 expected";
                p.InterfaceNumber = static_cast<int>(n);
            } else if (key == "still-method") {
                p.StillMethod = std::stoi(value);
                if (p.StillMethod < 0 || p.StillMethod > 3)
                    return "still method 0 to 3";
            } else if (key == "format" || key == "still") {
                std::string fourcc, size;
                v >> fourcc >> size;
                DWORD code = 0;
                int w = 0, h = 0;
                if (!ParseFourcc(fourcc, &code) || !ParseSize(size, &w, &h))
                    return "expected FOURCC WxH";
                if (key == "still") {
                    p.StillSizes.push_back({code, w, h});
                } else {
                    V4l2Format f;
                    f.PixelFormat = code;
                    f.Width = w;
                    f.Height = h;
                    long long lo = 0, hi = 0;
                    // The two intervals count only as a pair. With none or just one on the line
                    // the read fails and f keeps the values V4l2Format starts with.
                    if (v >> lo >> hi) {
                        f.MinFrameInterval = lo;
                        f.MaxFrameInterval = hi;
                    }
                    p.Formats.push_back(f);
                }
            } else if (key == "xu") {
                int unit = 0;
                std::string guid;
                GUID g{};
                if (!(v >> unit >> guid) || unit < 1 || unit > 255 || !ParseGuidText(guid, &g))
                    return "expected a unit id and a GUID";
                p.ExtensionUnits.push_back({unit, g});
            } else if (key == "xu-length") {
                long long n = 0;
                if (!ParseInt(value, 1, 65535, &n))
                    return "a control length 1 to 65535 expected";
                p.XuLength = static_cast<int>(n);
            } else if (key == "xu-info") {
                long long n = 0;
                if (!ParseInt(value, 0, 255, &n))
                    return "control information 0 to 255 expected";
                p.XuInfo = static_cast<int>(n);
            } else if (key == "xu-controls") {
                long long n = 0;
                if (!ParseInt(value, 0, 255, &n))
                    return "bmControls 0 to 255 expected";
                p.XuControls = static_cast<int>(n);
            } else if (key == "brightness") {
                if (!(v >> p.BrightnessMin >> p.BrightnessMax >> p.BrightnessStep >> p.BrightnessDefault))
                    return "expected minimum maximum step default";
            } else if (key == "metadata") {
                // Any text other than "yes" means that the camera has no metadata node.
                p.MetadataNode = value == "yes";
            } else if (key == "endpoint") {
                if (value != "bulk" && value != "isochronous")
                    return "bulk or isochronous expected";
                p.Isochronous = value == "isochronous";
            } else if (key == "xu-delay" || key == "error-frames") {
                long long n = 0;
                // Zero is accepted for both keys and turns the behaviour off: Ioctl delays and
                // ProduceFrames spoils frames only for values above zero.
                if (!ParseInt(value, 0, key == "xu-delay" ? 60000 : 1000000, &n))
                    return key == "xu-delay" ? "milliseconds 0 to 60000 expected" : "a frame count expected";
                (key == "xu-delay" ? p.XuDelayMs : p.ErrorEvery) = static_cast<int>(n);
            } else {
                return "unknown key " + key;
            }
        } catch (...) {
            return "malformed number";
        }
        return {};
    };
    int lines = 0;
    if (!ReadKeyValueLines(text, take, error, &lines))
        return false;
    // At least one format is required: Plug makes the first one current, and S_FMT falls back to
    // the first for a FOURCC it does not know.
    if (p.Formats.empty()) {
        if (error != nullptr)
            *error = LineError(lines, "no format");
        return false;
    }
    *profile = std::move(p);
    return true;
}
