/*
 * Answers a string lookup in two steps, first from the configured device ids and then by scanning
 * a constant table of messages, and returns an empty string when neither has the id.
 */
#include "resources/StringTable.h"

#include "platform/ProductConfig.h"

namespace {

// The text points to a string literal, so the table owns no memory and can be constexpr.
struct StringEntry {
    UINT id;
    const char* text;
};

constexpr StringEntry Strings[] = {
    {IDS_ABOUTBOX, "&About Vistrel Tool ..."},
    {IDS_APP_TITLE, "Vistrel Tool"},
    {IDS_OPEN_DEVICE_FAILED, "Open video device failed!"},
    {IDS_WINDOW_CAPTION, "Vistrel Tool v2"},
    {IDS_USE_OTHER_DEVICE,
     "Not found target video device, do you want to use\r\nother video device which cannot support set\r\n"
     "\"Film/Photo Type\" and \"Color Balance\" functions?"},
    {IDS_REGISTRY_KEY, "SOFTWARE\\Korvex\\Vistrel Tool"},
    {IDS_IMAGE_LIST_FULL, "The list holds twelve pictures and is full. Save them (or delete some) to take more."},
    {IDS_CREATE_TEMP_DIR_FAILED, "Create temporary file directory failed!"},
    {IDS_INSERT_HOLDER, "Please insert Backlight holder to change to Film/Slide Mode"},
    {IDS_REMOVE_HOLDER, "Please remove Backlight holder to change to Photo Mode"},
};

}  // namespace

std::string LoadStringResource(UINT id)
{
    // The configured device ids are product data, kept in one place.
    switch (id) {
    // The numbers do not follow model order: 121 is the second model, 123 the first, and 122 the
    // vendor.
    case 121:
        return SecondModelProductIdText;
    case 122:
        return ScannerVendorIdText;
    case 123:
        return FirstModelProductIdText;
    case 128:
        return ThirdModelProductIdText;
    default:
        break;
    }
    // The first match wins, so a duplicate id further down would never be returned.
    for (const StringEntry& e : Strings)
        if (e.id == id)
            return e.text;
    return {};
}
