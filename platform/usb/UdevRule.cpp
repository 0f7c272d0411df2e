/*
 * Builds the text of a udev rules file: a fixed header of comment lines, then one uaccess line for
 * each distinct vendor and product pair, in the order given.
 */
#include "UdevRule.h"

#include <cstdio>

std::string UdevRuleText(const std::vector<std::pair<WORD, WORD>>& ids)
{
    // The uaccess tag is read by the seat rules (73-seat-late.rules), so this file's number is lower.
    std::string text =
        "# Vistrel Tool: the scanner's USB device for the user logged in at the local seat, so that the\n"
        "# program can drive the scanner over USB itself where the kernel's video driver cannot take its\n"
        "# stills. `cmake --install` puts it into udev's rules folder; by hand, copy it to\n"
        "# /etc/udev/rules.d/70-vistrel-scanner.rules (`vistrel-probe --udev-rule` writes it for the ids\n"
        "# of the product files in use), then unplug the scanner and plug it in again.\n";
    for (const auto& [vendor, product] : ids) {
        char line[160];
        std::snprintf(line, sizeof(line),
                      "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", "
                      "ATTR{idProduct}==\"%04x\", TAG+=\"uaccess\"\n",
                      vendor, product);
        // A pair given twice formats to the same line, so searching the text built so far keeps
        // one rule for it. An empty list leaves the header alone.
        if (text.find(line) == std::string::npos)
            text += line;
    }
    return text;
}
