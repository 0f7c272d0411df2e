// The configured product values of the scanner: its USB ids and the property sets of its
// register protocol. They are product data, kept together here; the string table's entries
// 122, 123, 121 and 128 and the simulated scanner take their values from this one place.
//
// The built-in values are those of the simulated scanner. A real unit's vendor id, the three
// product ids and the extension unit's GUID come from a product file, which LoadProductFiles
// reads at start-up: the system-wide one, then the user's own, whose values win.
//
// Threads: the values are set once, before any other thread starts, and only read afterwards.
#pragma once

#include <string>

#include "WinTypes.h"

// USB ids as four hexadecimal digits, the way a device's display name carries them.
extern const char* ScannerVendorIdText;        // string resource 122
extern const char* FirstModelProductIdText;    // string resource 123 (raw mode 1, decoded mode 2)
extern const char* SecondModelProductIdText;   // string resource 121 (raw mode 0)
extern const char* ThirdModelProductIdText;    // string resource 128 (raw mode 0, alternative register map)

// The extension unit's property set, addressed with KSP_NODE (property id 1, node 1).
extern GUID PROPSETID_ASIC_XU;
// The scanner driver's two vendor property sets, tried in this order.
extern const GUID PROPSETID_ASIC_REG_1;
extern const GUID PROPSETID_ASIC_REG_2;

// The values a product file can set. Ids are four hexadecimal digits.
struct ProductValues {
    std::string VendorId;
    std::string FirstModelProductId;
    std::string SecondModelProductId;
    std::string ThirdModelProductId;
    GUID ExtensionUnit{};
};

// What a picture's file names as its camera's maker and model (EXIF's Make and Model): the
// maker, and the model by its USB ids as the product values give them ("Film Scanner
// 3A7C:0B21"). `modelResource` is ScannerModelFirst, ScannerModelSecond or ScannerModelThird;
// for another camera (0) both are empty.
struct ScannerNames {
    std::string Make;
    std::string Model;
};
ScannerNames ScannerMakeAndModel(UINT modelResource);

// The values in use now.
ProductValues CurrentProductValues();
// Makes `values` the ones in use (before any other thread starts).
void ApplyProductValues(const ProductValues& values);

// A product file: `key = value` lines, `#` starts a comment; keys vendor, first-model,
// second-model, third-model (four hexadecimal digits each) and xu (a GUID in braces). Keys left
// out keep the value of `values`. False with a message naming the line for anything else.
bool ReadProductFile(const std::string& text, ProductValues* values, std::string* error);
std::string WriteProductFile(const ProductValues& values);

// Where the product files are: /etc/vistrel/product.conf, and the user's own under
// $XDG_CONFIG_HOME (or ~/.config) as vistrel/product.conf.
std::string SystemProductFilePath();
std::string UserProductFilePath();
// Reads both files (each may be absent) over the built-in values and applies the result. A file
// that cannot be read or is malformed is skipped as a whole, with a line in *messages.
void LoadProductFiles(std::string* messages);
