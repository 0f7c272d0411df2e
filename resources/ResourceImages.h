// The program's pictures, embedded in the binary: button bitmaps, the strip background, the
// live view's idle picture and the icons. All drawn for this program by artwork/ArtworkGenerator.
// User-interface thread (QPixmap/QIcon); LoadBitmapResource (QImage) may be used from any thread.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The bitmap of this name ("SNAPSHOTU", "PHOTOSBACKU", "129", ...); a null image when absent.
QImage LoadBitmapResource(const QString& name);

// Icon resource id (128 the program icon; 181..188 the tool window's minus/plus signs), in every
// size drawn for it; a null icon when absent.
QIcon LoadIconResource(int id);

// Icon 128.
QIcon ProgramIcon();
