/*
 * Converts GUIDs to braced hexadecimal text and back, with the same field layout in both
 * directions.
 */
#include "platform/GuidText.h"

#include <cstdio>

std::string GuidText(const GUID& g)
{
    // The text takes 38 characters plus the terminating zero, so 40 bytes hold it.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool ParseGuidText(const std::string& text, GUID* guid)
{
    unsigned d1, d2, d3, b[8];
    // Filled by %n, which sscanf reaches only after matching the closing brace and does not count
    // among its 11 results; otherwise it stays 0 and the text is refused. *guid is written only
    // after these checks.
    int end = 0;
    if (text.size() != 38 ||
        std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                    &b[3], &b[4], &b[5], &b[6], &b[7], &end) != 11 ||
        end != 38)
        return false;
    *guid = GUID{d1, static_cast<WORD>(d2), static_cast<WORD>(d3), {}};
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = static_cast<BYTE>(b[i]);
    return true;
}
