/*
 * Holds the published still picture and device mode; resetting frees the picture.
 */
#include "StillFrame.h"

BITMAPINFOHEADER StillFrameHeader = {};
BYTE* StillFramePixels = nullptr;
std::atomic<int> DeviceMode{0};

void ResetStillFrame()
{
    delete[] StillFramePixels;
    StillFramePixels = nullptr;
    StillFrameHeader = BITMAPINFOHEADER{};
}
