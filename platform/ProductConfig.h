// The configured product values of the scanner: its USB ids and the property sets of its
// register protocol. They are product data, kept together here; the string table's entries
// 122, 123, 121 and 128 and the simulated scanner take their values from this one place.
#pragma once

#include "WinTypes.h"

// USB ids as four hexadecimal digits, the way a device's display name carries them.
extern const char* const ScannerVendorIdText;        // string resource 122
extern const char* const FirstModelProductIdText;    // string resource 123 (raw mode 1, decoded mode 2)
extern const char* const SecondModelProductIdText;   // string resource 121 (raw mode 0)
extern const char* const ThirdModelProductIdText;    // string resource 128 (raw mode 0, alternative register map)

// The extension unit's property set, addressed with KSP_NODE (property id 1, node 1).
extern const GUID PROPSETID_ASIC_XU;
// The scanner driver's two vendor property sets, tried in this order.
extern const GUID PROPSETID_ASIC_REG_1;
extern const GUID PROPSETID_ASIC_REG_2;
