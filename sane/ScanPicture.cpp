/*
 * Turns the size of a still into a layout, then cuts output rows from the real picture by it.
 * PlanScan comes first and derives the window, the stored size and the area in pixels.
 * DevelopedScan keeps a copy of that layout beside the picture, and Row computes its offsets from
 * the copy without checking bounds, so Take or Develop must have returned true before. FrameOf and
 * PreviewDpiOf use layouts only to work out physical sizes and densities.
 */
#include "sane/ScanPicture.h"

#include <algorithm>
#include <cmath>

#include "device/ScanTypes.h"
#include "pictures/SavePicture.h"
#include "processing/PictureTags.h"

namespace {

// The pixel where a fraction of `size` pixels begins.
int Edge(double fraction, int size)
{
    // Rounding to the nearest pixel gives two areas that meet at a fraction the same edge, and the
    // clamp holds fractions outside 0..1 to the picture.
    return std::clamp(static_cast<int>(std::lround(fraction * size)), 0, size);
}

}  // namespace

bool PlanScan(int stillWidth, int stillHeight, int deviceMode, bool crop, LONG cropKind, int quality, bool enlarge,
              const ScanArea& area, bool gray, ScanLayout* layout)
{
    ScanLayout plan;
    plan.StillWidth = stillWidth;
    plan.StillHeight = stillHeight;
    plan.Crop = crop;
    plan.CropKind = cropKind;
    plan.DeviceMode = deviceMode;
    plan.Quality = quality;
    plan.Enlarge = enlarge;
    plan.Gray = gray;
    plan.Area = area;
    // A false return leaves *layout untouched, since the plan is copied out only at the end.
    if (stillWidth <= 0 || stillHeight <= 0)
        return false;
    plan.CropWidth = stillWidth;
    plan.CropHeight = stillHeight;
    if (crop) {
        SIZE window{};
        if (!CropWindow(cropKind, stillWidth, stillHeight, &window))
            return false;
        plan.CropWidth = window.cx;
        plan.CropHeight = window.cy;
    }
    plan.StoredWidth = plan.CropWidth;
    plan.StoredHeight = plan.CropHeight;
    if (enlarge)
        StoredSize(deviceMode, quality, plan.CropWidth, plan.CropHeight, plan.StoredWidth, plan.StoredHeight);
    // Taking min and max lets the corners arrive in either order.
    plan.Left = Edge(std::min(area.Left, area.Right), plan.StoredWidth);
    plan.Top = Edge(std::min(area.Top, area.Bottom), plan.StoredHeight);
    const int right = Edge(std::max(area.Left, area.Right), plan.StoredWidth);
    const int bottom = Edge(std::max(area.Top, area.Bottom), plan.StoredHeight);
    // An empty area is one pixel, inside the picture.
    plan.Left = std::min(plan.Left, plan.StoredWidth - 1);
    plan.Top = std::min(plan.Top, plan.StoredHeight - 1);
    // An area from 1 to 1 across 100 pixels has Left moved from 100 to 99 while right stays 100,
    // so the width is 1; from 0.5 to 0.5 the difference is 0 and is raised to 1.
    plan.Width = std::max(1, right - plan.Left);
    plan.Height = std::max(1, bottom - plan.Top);
    *layout = plan;
    return true;
}

ScanFrame FrameOf(const ScanLayout& layout)
{
    ScanFrame frame;
    int stored[2][2] = {};
    for (int quality = 0; quality < 2; ++quality)
        StoredSize(layout.DeviceMode, quality, layout.CropWidth, layout.CropHeight, stored[quality][0],
                   stored[quality][1]);
    const FrameSize physical = layout.Crop ? CropFrameSize(layout.CropKind) : FrameSize{0, 0};
    if (physical.WidthMm > 0 && physical.HeightMm > 0) {
        frame.WidthMm = physical.WidthMm;
        frame.HeightMm = physical.HeightMm;
    } else {
        // At quality 0, 1800 stored pixels count as 25.4 mm.
        frame.WidthMm = stored[0][0] * 25.4 / 1800.0;
        frame.HeightMm = stored[0][1] * 25.4 / 1800.0;
    }
    for (int quality = 0; quality < 2; ++quality) {
        double dpiX = 0, dpiY = 0;
        FrameDensity(frame.WidthMm, frame.HeightMm, stored[quality][0], stored[quality][1], 0, dpiX, dpiY);
        frame.Dpi[quality] = WholeDpi(dpiX);
    }
    return frame;
}

int PreviewDpiOf(const ScanFrame& frame, const ScanLayout& preview)
{
    if (frame.WidthMm <= 0 || frame.HeightMm <= 0 || preview.StoredWidth <= 0)
        return 0;
    double dpiX = 0, dpiY = 0;
    FrameDensity(frame.WidthMm, frame.HeightMm, preview.StoredWidth, preview.StoredHeight, 0, dpiX, dpiY);
    return WholeDpi(dpiX);
}

bool DevelopedScan::Take(EnlargedPicture developed, const ScanLayout& plan)
{
    layout = plan;
    picture = std::move(developed);
    return picture.Pixels() != nullptr && picture.Width == plan.StoredWidth && picture.Height == plan.StoredHeight;
}

bool DevelopedScan::Develop(BYTE* pixels, int width, int height, const ScanLayout& plan)
{
    layout = plan;
    picture = {};
    // Ownership passes before the size check, so a frame of the wrong size is freed too.
    picture.Own.reset(pixels);
    if (width != plan.StillWidth || height != plan.StillHeight)
        return false;
    picture.Width = width;
    picture.Height = height;
    if (plan.Crop) {
        CropCenter(pixels, width, height, pixels, plan.CropWidth, plan.CropHeight);
        picture.Width = plan.CropWidth;
        picture.Height = plan.CropHeight;
    }
    // Nothing is enlarged here, so a plan whose stored size differs from its window is refused.
    return picture.Width == plan.StoredWidth && picture.Height == plan.StoredHeight;
}

void DevelopedScan::Row(int row, BYTE* out) const
{
    // The picture's rows are stored bottom-up, three bytes B, G, R per pixel.
    const int stored = layout.StoredHeight - 1 - (layout.Top + row);
    // Rows lie without padding; with StoredHeight 100 and Top 10, row 0 reads stored row 89.
    const BYTE* in = picture.Pixels() + (static_cast<std::size_t>(stored) * layout.StoredWidth + layout.Left) * 3;
    if (layout.Gray) {
        // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255.
        for (int x = 0; x < layout.Width; ++x, in += 3)
            out[x] = static_cast<BYTE>((114 * in[0] + 587 * in[1] + 299 * in[2] + 500) / 1000);
        return;
    }
    for (int x = 0; x < layout.Width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}
