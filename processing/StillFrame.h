// Program-wide hand-over of the still picture, and the still intake's copy of the device mode.
#pragma once

#include <atomic>

#include "platform/MediaTypes.h"

// The processed still picture: 24-bit B, G, R rows of 3 x width bytes without padding, bottom
// row first (positive height). Written by the still pin's streaming thread in
// CStillSampleGrabberCallback2::BufferCB; read and taken over (pointer set to null) by the main
// dialog on the user-interface thread only inside its WM_STILL_IMAGE_READY handler, while the
// streaming thread waits in SendMessage. The buffer is allocated with new[].
extern BITMAPINFOHEADER StillFrameHeader;
extern BYTE* StillFramePixels;

// The device mode the still intake works in: 0 and 1 the scanner's raw still modes (two half
// frames or one frame per picture), 2 its decoded still mode, 3 another camera or an
// unrecognised mode. Written on the user-interface thread by scan-mode control before any still
// is requested; read by the still pin's streaming thread.
extern std::atomic<int> DeviceMode;

// Frees the published picture and clears the header (tests, and the dialog when it closes).
void ResetStillFrame();
