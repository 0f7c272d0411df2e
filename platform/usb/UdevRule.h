// The udev rule that gives the user at the local seat the scanner's USB device, which the
// USB-level backend opens (the video nodes' own access does not reach it). The shipped rule
// (resources/70-vistrel-scanner.rules) is this text for the built-in ids; vistrel-probe
// --udev-rule writes it for the ids of the product files in use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/WinTypes.h"

std::string UdevRuleText(const std::vector<std::pair<WORD, WORD>>& ids);
