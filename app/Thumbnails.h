// The thumbnail of a picture, as the image list keeps it. User-interface thread.
#pragma once

#include <QImage>
#include <QSize>

#include "platform/WinTypes.h"

// A 24-bit bottom-up picture (rows of 3 x w bytes) as it is seen, stretched to `size`
// whatever its shape; a null image for an empty picture or size.
QImage MakeThumbnail(const BYTE* pixels, int w, int h, const QSize& size);
