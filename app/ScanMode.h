// The main window's side of the scan-type rules (device/ScanTypes.h): the controls each control
// state acts on, the quality buttons and their tooltips.
#pragma once

#include <string>

#include "device/ScanTypes.h"

constexpr int IDC_DPI_1800 = 1055;
constexpr int IDC_DPI_3600 = 1056;

// The five type buttons in the order 1003, 1002, 1027, 1021, 1022.
extern const int TypeButtonIds[5];
// The controls a control state enables and disables besides the type buttons.
extern const int OtherControlIds[11];

// What a quality choice (0 "1800 DPI", 1 "3600 DPI") gives for a type (button id) at a device
// mode: the picture size, the frame and the pixels per inch, for the radio button's tooltip.
std::string QualityTooltip(int deviceMode, int typeButtonId, int quality);
