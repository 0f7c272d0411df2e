// The store worker: enlarges one captured picture to the resolution of its device mode and
// writes it as the store's 24-bit bitmap into the temporary directory. A 3600 DPI picture is
// kept at that 1800 DPI size, its file asking to be enlarged to twice its width and height when
// it is used (StoreBitmap.h): a fourth of the bytes to write, to hold and to read back, and the
// same pixels in the end, since the last step is the same resize whenever it is done.
//
// Threads: StoreImageThread runs on a worker thread of its own per picture and touches only its
// record, its buffers and its file. The
// file is written under a partial name (TempFile + ".part") and renamed into place when
// complete, so a reader sees the whole picture or no file.
#pragma once

#include <memory>
#include <string>

#include "pictures/LargeBuffer.h"
#include "platform/WinTypes.h"
#include "processing/StoreBitmap.h"

struct CThreadData {
    BYTE* Pixels = nullptr;  // new[] buffer, rows of 3 x Width bytes; owned by the record
    int Width = 0;
    int Height = 0;
    std::string TempFile;
    int DeviceMode = 0;
    int ScanQuality = 0;  // 0 "1800 DPI", 1 "3600 DPI"
    // The earlier form: a 3600 DPI picture enlarged twice and kept at its final size (tests of
    // pictures stored by earlier runs).
    bool FinalSize = false;
};

// Takes ownership of the record (deletes it); returns 0. A failure is shown with a message box,
// or, when `failure` is given, left there for the caller to show on its own thread.
DWORD StoreImageThread(CThreadData* data, std::string* failure = nullptr);

// A picture on its way through the enlargements: the record's own new[] buffer, then buffers in
// large pages (a fresh 100 MB buffer in small pages costs more page faults than the resize).
struct EnlargedPicture {
    std::unique_ptr<BYTE[]> Own;
    LargeBuffer Large;
    int Width = 0;
    int Height = 0;
    const BYTE* Pixels() const { return Large ? Large.get() : Own.get(); }
};

// Enlarges `picture` (holding the record's pixels and size) to the size it is saved at:
// StoredSize for the device mode, then doubled for quality 1. False when memory ran out (the
// picture is then freed).
bool EnlargeToStoredSize(EnlargedPicture& picture, int deviceMode, int scanQuality);

// The size a picture of device mode `deviceMode` and quality `scanQuality` is saved at.
void StoredSize(int deviceMode, int scanQuality, int width, int height, int& storedWidth, int& storedHeight);

// Two-pass bilinear resize of 24-bit pixels (rows of 3 x width bytes, no padding) into a
// caller-allocated target: each row across, then the target rows from two of those rows, every
// sample trunc(next x f + previous x (1 - f)) in double precision. ResizeBilinearReference is
// the straightforward form over a whole intermediate picture; ResizeBilinear gives the same
// bytes in row bands over the worker pool, with two intermediate rows per band and vector
// forms where the processor has them. FALSE when working memory cannot be allocated.
BOOL ResizeBilinear(const BYTE* source, BYTE* target, int sw, int sh, int tw, int th);
BOOL ResizeBilinearReference(const BYTE* source, BYTE* target, int sw, int sh, int tw, int th);

// What WriteStoreBitmap writes for the sw x sh picture resized to tw x th by ResizeBilinear,
// made and written a band of rows at a time, so the resized picture never exists whole.
BOOL WriteEnlargedStoreBitmap(int fd, const BYTE* source, int sw, int sh, int tw, int th,
                              StoreEnlargement enlargement = StoreEnlargement::None);

// The partial name a worker writes to before the rename.
std::string PartialName(const std::string& tempFile);
