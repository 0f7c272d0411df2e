/*
 * Holds the scanner's ids and extension unit GUID in globals that start with built-in values and
 * can be replaced from product files. LoadProductFiles takes the current values, has
 * ReadProductFile lay the system file and then the user's file over them, and passes the outcome
 * to ApplyProductValues. From then on the id pointers refer to strings private to this code, so a
 * pointer copied earlier may dangle after another apply. No lock protects any of this.
 */
#include "ProductConfig.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "GuidText.h"
#include "KeyValueText.h"
#include "ScannerRegisters.h"
#include "SmallFile.h"

namespace {

// Storage behind the text pointers once ApplyProductValues has run.
std::string vendorId, firstModel, secondModel, thirdModel;

// Tests both length and alphabet: "3A7" fails on length and "0x3A" on the x. Lower-case digits
// pass, and ApplyProductValues turns them into capitals.
bool IsHex4(const std::string& s)
{
    return s.size() == 4 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

// The simulated scanner's values (constant-initialised, so any static initialiser sees them).
const char* ScannerVendorIdText = "3A7C";
const char* FirstModelProductIdText = "0B23";
const char* SecondModelProductIdText = "0B21";
const char* ThirdModelProductIdText = "0B28";

GUID PROPSETID_ASIC_XU = {0x7C3A0B20, 0x5E1D, 0x4F6A, {0x9C, 0x21, 0x3B, 0x58, 0xD4, 0x70, 0x11, 0xA1}};
const GUID PROPSETID_ASIC_REG_1 = {0x7C3A0B21, 0x5E1D, 0x4F6A, {0x9C, 0x21, 0x3B, 0x58, 0xD4, 0x70, 0x11, 0xA2}};
const GUID PROPSETID_ASIC_REG_2 = {0x7C3A0B22, 0x5E1D, 0x4F6A, {0x9C, 0x21, 0x3B, 0x58, 0xD4, 0x70, 0x11, 0xA3}};

ProductValues CurrentProductValues()
{
    return {ScannerVendorIdText, FirstModelProductIdText, SecondModelProductIdText, ThirdModelProductIdText,
            PROPSETID_ASIC_XU};
}

ScannerNames ScannerMakeAndModel(UINT modelResource)
{
    // Compares resource numbers, not ids, so a changed id still finds its model. With the built-in
    // values, ScannerModelThird gives "Film Scanner 3A7C:0B28".
    const char* product = modelResource == ScannerModelFirst ? FirstModelProductIdText
        : modelResource == ScannerModelSecond                ? SecondModelProductIdText
        : modelResource == ScannerModelThird                 ? ThirdModelProductIdText
                                                             : nullptr;
    if (product == nullptr)
        return {};
    return {"Vistrel", std::string("Film Scanner ") + ScannerVendorIdText + ":" + product};
}

void ApplyProductValues(const ProductValues& values)
{
    vendorId = Upper(values.VendorId);
    firstModel = Upper(values.FirstModelProductId);
    secondModel = Upper(values.SecondModelProductId);
    thirdModel = Upper(values.ThirdModelProductId);
    // The pointers are taken only after the strings have their new text, since an assignment may
    // move a string's buffer.
    ScannerVendorIdText = vendorId.c_str();
    FirstModelProductIdText = firstModel.c_str();
    SecondModelProductIdText = secondModel.c_str();
    ThirdModelProductIdText = thirdModel.c_str();
    PROPSETID_ASIC_XU = values.ExtensionUnit;
}

bool ReadProductFile(const std::string& text, ProductValues* values, std::string* error)
{
    // Work goes on in a copy, stored back only when the whole text has been accepted. A good
    // vendor line followed by a bad xu line thus leaves *values untouched.
    ProductValues v = *values;
    // Takes one key and its value; an empty return means accepted, other text is the complaint.
    const auto take = [&](const std::string& key, const std::string& value) -> std::string {
        std::string* id = key == "vendor"         ? &v.VendorId
                          : key == "first-model"  ? &v.FirstModelProductId
                          : key == "second-model" ? &v.SecondModelProductId
                          : key == "third-model"  ? &v.ThirdModelProductId
                                                  : nullptr;
        if (id != nullptr) {
            if (!IsHex4(value))
                return key + ": four hexadecimal digits expected";
            *id = value;
        } else if (key == "xu") {
            if (!ParseGuidText(value, &v.ExtensionUnit))
                return "xu: a GUID such as {7c3a0b20-5e1d-4f6a-9c21-3b58d47011a1} expected";
        } else {
            return "unknown key " + key;
        }
        return {};
    };
    if (!ReadKeyValueLines(text, take, error))
        return false;
    *values = v;
    return true;
}

// The keys must stay the same as those ReadProductFile accepts, or a written file could not be
// read back. The ids are written as they stand, without the four-digit check.
std::string WriteProductFile(const ProductValues& v)
{
    std::ostringstream out;
    out << "# vistrel product values\n"
        << "vendor = " << v.VendorId << "\n"
        << "first-model = " << v.FirstModelProductId << "    # raw mode 1, decoded mode 2\n"
        << "second-model = " << v.SecondModelProductId << "   # raw mode 0\n"
        << "third-model = " << v.ThirdModelProductId << "    # raw mode 0, alternative register map\n"
        << "xu = " << GuidText(v.ExtensionUnit) << "\n";
    return out.str();
}

std::string SystemProductFilePath() { return "/etc/vistrel/product.conf"; }

std::string UserProductFilePath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME.
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/vistrel/product.conf";
    const char* home = std::getenv("HOME");
    // The empty path tells LoadProductFiles that there is no user file to look for.
    if (home == nullptr || home[0] != '/')
        return "";
    return std::string(home) + "/.config/vistrel/product.conf";
}

void LoadProductFiles(std::string* messages)
{
    ProductValues values = CurrentProductValues();
    // The order gives the user's file the last word, key by key: if the system file sets vendor
    // and xu and the user's file only xu, the system's vendor stays.
    for (const std::string& path : {SystemProductFilePath(), UserProductFilePath()}) {
        if (path.empty())
            continue;
        std::string text, error;
        const SmallFileOptions options{1 << 16, true};
        const SmallFileStatus status = ReadSmallFile(AT_FDCWD, path, text, options);
        // An absent file is normal and leaves no message.
        if (status == SmallFileStatus::Missing)
            continue;
        if (status != SmallFileStatus::Ok)
            error = SmallFileStatusText(status, options);
        else if (ReadProductFile(text, &values, &error))
            continue;
        // With a null messages the file is still skipped, only without a report.
        if (messages != nullptr)
            *messages += path + ": " + error + "; its values are not used\n";
    }
    // Runs even if neither file was read; the current values are then applied again, in capitals.
    ApplyProductValues(values);
}
