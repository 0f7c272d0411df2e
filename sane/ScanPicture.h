// The picture a scan delivers, worked out from the still before it arrives and then cut from
// it: the still is cropped to the type's window and enlarged exactly as the window's store
// worker does it, then the area the program chose is sent as SANE rows (top row first, R, G, B
// or one grey byte per pixel). Pure functions; any thread.
#pragma once

#include <cstddef>

#include "pictures/StoreImageThread.h"
#include "platform/WinTypes.h"

// The chosen area as fractions of the type's frame (0..1 each, left < right, top < bottom).
struct ScanArea {
    double Left = 0, Top = 0, Right = 1, Bottom = 1;
};

struct ScanLayout {
    int StillWidth = 0, StillHeight = 0;    // the developed still
    bool Crop = false;                      // the type's window is cut out of it
    LONG CropKind = 0;
    int CropWidth = 0, CropHeight = 0;      // the window
    int DeviceMode = 3;
    int Quality = 0;                        // 0 "1800 DPI", 1 "3600 DPI"
    bool Enlarge = true;                    // false for a preview: the window as it is
    int StoredWidth = 0, StoredHeight = 0;  // the window as the store keeps it
    ScanArea Area;                          // the area chosen
    int Left = 0, Top = 0, Width = 0, Height = 0;  // the area in stored pixels, rows from the top
    bool Gray = false;

    std::size_t BytesPerLine() const { return static_cast<std::size_t>(Width) * (Gray ? 1 : 3); }
};

// The layout of a still of stillWidth x stillHeight; false when the still size is unknown or the
// type's window does not fit into it.
bool PlanScan(int stillWidth, int stillHeight, int deviceMode, bool crop, LONG cropKind, int quality, bool enlarge,
              const ScanArea& area, bool gray, ScanLayout* layout);

// What a scan of a type shows and how densely: the physical frame of the type's window in
// millimetres (the SANE geometry's frame), and the resolution the window's saved file states for
// the stored picture at each quality (whole dots per inch across the frame's width, as the files
// hold it). Without a crop (a device mode without types) the stored picture counts as 1800 dpi.
struct ScanFrame {
    double WidthMm = 0, HeightMm = 0;
    int Dpi[2] = {0, 0};  // "1800 DPI", "3600 DPI"
    int PreviewDpi = 0;  // the live picture's, across the same frame (0: unknown)
};
ScanFrame FrameOf(const ScanLayout& layout);
// The density of `preview` (a live picture's layout) across `frame`, in whole dots per inch.
int PreviewDpiOf(const ScanFrame& frame, const ScanLayout& preview);

// The picture a scan's rows are cut from: a still the scan session developed as the store does,
// or a live frame cropped to the type's window. False when it is not the size the layout
// expects.
class DevelopedScan {
public:
    bool Take(EnlargedPicture developed, const ScanLayout& layout);
    // A live frame (B, G, R, bottom row first, new[] buffer taken over), cropped in place.
    bool Develop(BYTE* pixels, int width, int height, const ScanLayout& layout);
    // Row `row` of the area (0 is the top row) into `out` (layout.BytesPerLine() bytes).
    void Row(int row, BYTE* out) const;

private:
    ScanLayout layout;
    EnlargedPicture picture;
};
