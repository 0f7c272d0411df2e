// Reading processing parameters as text: "Field = value" lines and "--set Field=Value"
// assignments, with the field names of RawProcessSettings. Used by vistrel-raw.
#pragma once

#include <string>

#include "processing/RawUtil.h"

// Assigns one field from its text. Curves and matrices take comma-separated lists with exactly
// as many entries as the field has. On failure returns false with a message naming the field
// and the value at fault, and leaves the settings unchanged.
bool AssignSetting(RawProcessSettings& settings, const std::string& field, const std::string& value,
                   std::string& error);

// Applies a settings file's text line by line; '#' starts a comment, blank lines are skipped.
// On failure returns false with "line N: ..." and leaves the settings unchanged.
bool ApplySettingsText(RawProcessSettings& settings, const std::string& text, std::string& error);

// Applies "Field=Value".
bool ApplyAssignment(RawProcessSettings& settings, const std::string& assignment, std::string& error);
