// The thumbnail of a picture, as the image list keeps it. User-interface thread.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>

#include "platform/WinTypes.h"

// A 24-bit bottom-up picture (rows of `stride` bytes, 3 x w when 0) as it is seen, stretched to
// `size` whatever its shape; a null image for an empty picture or size. A picture much larger
// than the thumbnail is first averaged down in whole blocks of pixels (every pixel counting
// once, on the worker pool) to between one and two times the thumbnail's size, so the window
// never converts or copies the full-size picture; the smooth scale does the rest.
QImage MakeThumbnail(const BYTE* pixels, int w, int h, const QSize& size, std::size_t stride = 0);
// The thumbnail turned by one step (RotateNoneFlipX or Rotate90FlipNone), as that step turns the
// full picture when it is saved; and turned by a whole rotate/flip code (0 to 7).
QImage TurnThumbnail(const QImage& thumbnail, int step);
QImage OrientThumbnail(const QImage& thumbnail, int code);
// The straightforward form: the whole picture turned upright and smoothly scaled.
QImage MakeThumbnailReference(const BYTE* pixels, int w, int h, const QSize& size, std::size_t stride = 0);
