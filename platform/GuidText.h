// GUIDs as text, in the registry form "{7c3a0b20-5e1d-4f6a-9c21-3b58d47011a1}": the product file,
// camera profiles and vistrel-probe's report. Any thread.
#pragma once

#include <string>

#include "platform/WinTypes.h"

std::string GuidText(const GUID& guid);
// Only the full form, 38 characters with braces; false for anything else.
bool ParseGuidText(const std::string& text, GUID* guid);
