// vistrel-raw: develops a raw 8-bit Bayer mosaic offline with the program's processing chain.
//
//   vistrel-raw --width W --height H [--mode M] [--settings FILE] [--set Field=Value]... INPUT OUTPUT
//
// Settings start at the processing object's construction values, then the start-up defaults
// of device mode M, then FILE, then each --set in order. OUTPUT's extension chooses the format;
// .dng keeps the mosaic itself (DngFile.h), with the settings' balance and matrix and the
// developed picture as its preview.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "PictureOutput.h"
#include "RawSettingsFile.h"
#include "platform/ProductConfig.h"
#include "processing/DngFile.h"
#include "processing/RawUtil.h"

namespace {

const char* const Usage =
    "usage: vistrel-raw --width W --height H [--mode M] [--settings FILE] [--set Field=Value]... INPUT OUTPUT\n"
    "  INPUT   raw 8-bit mosaic of W x H bytes, row after row (blue at the top left)\n"
    "  OUTPUT  .bmp, .jpg, .png, .tif, or .dng (the mosaic itself, with the settings' balance and matrix)\n";

// Prints the message and hands back 1, so a failing branch of main can be a single `return
// Fail(...)`. The `value` lambda uses it only for the message and drops the 1.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "vistrel-raw: %s\n", message.c_str());
    return 1;
}

// Accepts a whole decimal number from 1 to 65536. strtol reports overflow only through errno,
// hence the reset first; `end == text` catches text without digits and `*end` catches trailing
// text, so "640x" is refused. `out` is left alone on failure.
bool ParseDimension(const char* text, long& out)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v <= 0 || v > 65536)
        return false;
    out = v;
    return true;
}

bool ReadFile(const std::string& path, std::string& contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

// Exits with 0 on success or help, 2 when an option lacks its value or the sizes or file names are
// incomplete, and 1 for everything else, an unknown option or a bad value included.
int main(int argc, char** argv)
{
    // Width and height of 0 mean "not given", which works because ParseDimension refuses 0. Mode
    // needs -1 for that, since 0 is a valid mode.
    long width = 0, height = 0, mode = -1;
    std::string settingsFile;
    std::vector<std::string> assignments;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures `i` by reference and moves it on, so the loop doesn't see the value again as an
        // argument. The next argument is taken whatever it looks like, even with a leading dash.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                Fail(std::string(name) + " needs a value");
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--width" || arg == "--height" || arg == "--mode") {
            const char* v = value(arg.c_str());
            if (v == nullptr)
                return 2;
            long n;
            if (arg == "--mode") {
                char* end = nullptr;
                errno = 0;
                // Parsed here and not with ParseDimension, which would refuse mode 0.
                n = std::strtol(v, &end, 10);
                if (errno != 0 || end == v || *end != '\0' || n < 0 || n > 3)
                    return Fail("--mode: '" + std::string(v) + "' is not a device mode (0 to 3)");
                mode = n;
            } else {
                if (!ParseDimension(v, n))
                    return Fail(arg + ": '" + v + "' is not a positive size");
                (arg == "--width" ? width : height) = n;
            }
        } else if (arg == "--settings") {
            const char* v = value("--settings");
            if (v == nullptr)
                return 2;
            settingsFile = v;
        } else if (arg == "--set") {
            const char* v = value("--set");
            if (v == nullptr)
                return 2;
            assignments.emplace_back(v);
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            // A lone "-" doesn't get here; it counts as a positional file name. A file whose name
            // starts with a dash has to be given as ./-name.
            std::fputs(Usage, stderr);
            return Fail("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    // Checked only after the loop, because options and file names may come in any order.
    if (width == 0 || height == 0 || positional.size() != 2) {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (width % 2 != 0 || height % 2 != 0)
        return Fail("the mosaic's width and height must be even (whole 2 x 2 Bayer cells)");
    const std::string input = positional[0];
    const std::string output = positional[1];
    // Settled before any file is read, so a wrong extension fails before the processing is done.
    const PictureFormat format = PictureFormatForPath(output);
    if (format == PictureFormat::Unknown)
        return Fail("'" + output + "': the output must end in .bmp, .jpg, .jpeg, .png, .tif, .tiff or .dng");

    auto util = std::make_unique<RawUtil>();
    if (mode >= 0)
        util->ApplyDefaultSettings(static_cast<int>(mode));
    // A reference, not a copy: the file's settings and each --set must land in the object that
    // Process runs on.
    RawProcessSettings& settings = *util;
    std::string error;
    if (!settingsFile.empty()) {
        std::string text;
        if (!ReadFile(settingsFile, text))
            return Fail(settingsFile + ": " + std::strerror(errno));
        if (!ApplySettingsText(settings, text, error))
            return Fail(settingsFile + ": " + error);
    }
    for (const std::string& a : assignments)
        if (!ApplyAssignment(settings, a, error))
            return Fail("--set " + a + ": " + error);

    std::string mosaic;
    if (!ReadFile(input, mosaic))
        return Fail(input + ": " + std::strerror(errno));
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The size must match exactly: 640 x 480 needs 307200 bytes. The memcpy below relies on it, as
    // a shorter file would be read past its end.
    if (mosaic.size() != pixels)
        return Fail(input + ": holds " + std::to_string(mosaic.size()) + " bytes, a " + std::to_string(width) +
                    " x " + std::to_string(height) + " mosaic has " + std::to_string(pixels));

    util->Width = static_cast<DWORD>(width);
    util->Height = static_cast<DWORD>(height);
    // With nothrow a failed allocation gives null, so one test below covers all six buffers. For
    // 640 x 480 they take 307200 bytes for raw and Y, 921600 for RGB, 153600 for each of U and V,
    // and 614400 for YUY2.
    util->RawData = new (std::nothrow) BYTE[pixels];
    util->RgbData = new (std::nothrow) BYTE[pixels * 3];
    util->YPlane = new (std::nothrow) BYTE[pixels];
    util->UPlane = new (std::nothrow) BYTE[pixels / 2];
    util->VPlane = new (std::nothrow) BYTE[pixels / 2];
    util->Yuy2Data = new (std::nothrow) BYTE[pixels * 2];
    if (!util->RawData || !util->RgbData || !util->YPlane || !util->UPlane || !util->VPlane || !util->Yuy2Data)
        return Fail("not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
    // Process works on this copy; the DNG branch encodes from `mosaic`, so the file holds the
    // bytes as read.
    std::memcpy(util->RawData, mosaic.data(), pixels);

    // Needs the settings, the size and the buffers in place; both output branches take the
    // developed picture from RgbData afterwards.
    util->Process();

    if (format == PictureFormat::Dng) {
        // The mosaic as it was given, described by the settings it was developed with; the
        // developed picture is its preview.
        DngDescription dng;
        dng.Width = static_cast<int>(width);
        dng.Height = static_cast<int>(height);
        dng.Colour = DngColourOf(settings);
        DngBlackLevels(settings, 1, dng.BlackLevel);
        // Only --mode 1 names the first model; modes 0, 2 and 3, and no --mode at all, name the
        // second.
        const ScannerNames names = ScannerMakeAndModel(mode == 1 ? ScannerModelFirst : ScannerModelSecond);
        dng.Metadata.Make = names.Make;
        dng.Metadata.Model = names.Model;
        dng.Metadata.Software = "vistrel-raw";
        // The time of this run, as the input is bare pixels with no date of its own.
        dng.Metadata.DateTaken = ExifDateTime(static_cast<long long>(std::time(nullptr)));
        std::vector<BYTE> file;
        const PictureView preview{util->RgbData, dng.Width, dng.Height, 0, false, 0, 0};
        // The file is built in memory first, so a failed encoding leaves an existing output
        // untouched.
        if (!EncodeDng(dng, mosaic.data(), preview, file))
            return Fail(output + ": could not write the DNG file");
        if (!WriteFileBytes(output, file, error))
            return Fail(output + ": " + error);
        return 0;
    }
    if (!WritePicture(output, format, util->RgbData, static_cast<int>(width), static_cast<int>(height), error))
        return Fail(output + ": " + error);
    return 0;
}
