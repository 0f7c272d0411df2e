// Small text files of "key = value" lines, where "#" starts a comment and blank lines are
// skipped: the product file and the camera profiles. Any thread.
#pragma once

#include <functional>
#include <string>

// Spaces, tabs and carriage returns cut from both ends.
std::string TrimBlanks(const std::string& s);

// Hands each line's key and value (both trimmed) to `take`, which answers "" to go on or the
// reason it refuses the value. Stops at the first line that is no "key = value" or that `take`
// refuses, with "line N: reason" in *error (when given). *lines (when given) is the number of
// the last line read, for a reason found after the last one.
bool ReadKeyValueLines(const std::string& text,
                       const std::function<std::string(const std::string& key, const std::string& value)>& take,
                       std::string* error, int* lines = nullptr);

// "line N: why", the form of ReadKeyValueLines's errors.
std::string LineError(int line, const std::string& why);
