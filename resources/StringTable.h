// The program's string table: user-visible texts and product values, looked up by resource id.
// Plain C++ (no Qt), so every layer may read it; any thread.
#pragma once

#include <string>

#include "platform/WinTypes.h"

constexpr UINT IDS_ABOUTBOX = 101;            // "&About Vistrel Tool ..."
constexpr UINT IDS_APP_TITLE = 109;           // "Vistrel Tool": temporary directory, profile section
constexpr UINT IDS_OPEN_DEVICE_FAILED = 119;
// 121, 122, 123, 128: the product ids of the second, the vendor, the first and the third model.
constexpr UINT IDS_WINDOW_CAPTION = 120;      // "Vistrel Tool v2"
constexpr UINT IDS_USE_OTHER_DEVICE = 124;
constexpr UINT IDS_REGISTRY_KEY = 125;
constexpr UINT IDS_IMAGE_LIST_FULL = 126;
constexpr UINT IDS_CREATE_TEMP_DIR_FAILED = 127;
constexpr UINT IDS_INSERT_HOLDER = 129;
constexpr UINT IDS_REMOVE_HOLDER = 130;

// The text of string resource id; empty when the table has no such entry (as LoadString
// leaves an empty string). Texts keep their line breaks as written ("\r\n").
std::string LoadStringResource(UINT id);
