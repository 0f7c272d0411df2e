// Where a tool window (the colour window, the RAW page) opens the first time: beside the main
// window where the screen has room, else at a place of the screen that covers none of the main
// window's controls, else where it covers the fewest of them; always wholly on the screen.
// Pure geometry, in screen coordinates.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

// `screen`: the screen's available area; `main`: the main window's frame; `controls`: the main
// window's controls; `tool`: the tool window's size with its frame. Returns the tool's frame.
QRect PlaceToolWindow(const QRect& screen, const QRect& main, const std::vector<QRect>& controls, QSize tool);
