// One picture of the save run made ready for its file: the store's bitmap read back, turned by
// its rotate/flip code and encoded as JPEG in memory. Naming and writing the file stay with the
// run, which does them in list order.
//
// PreparePictureForSaveReference is the straightforward form (the general picture reader, the
// pixel-by-pixel turn, the encoder). PreparePictureForSave gives the same JPEG bytes with less
// work: a file of exactly the store's form is read straight into the picture's buffer, codes
// that keep the width are done in place or by the row order the encoder reads, quarter turns
// are copied tile by tile, and the encoder writes into a buffer the file is written from.
//
// Threads: any thread; touches only the temporary file (reading) and its own buffers.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "pictures/LargeBuffer.h"
#include "platform/WinTypes.h"
#include "processing/ImageCodecs.h"

enum class PrepareStatus {
    Encoded,
    OutOfMemory,   // the picture's memory could not be had
    Unreadable,    // the file is missing, damaged or not a picture
    EncodeFailed,
    Cancelled,     // the run asked it to stop
};

struct PreparedPicture {
    PrepareStatus Status = PrepareStatus::Cancelled;
    LargeBuffer Jpeg;  // the file's bytes when Encoded
    std::size_t JpegSize = 0;

    std::vector<BYTE> Bytes() const { return Jpeg ? std::vector<BYTE>(Jpeg.get(), Jpeg.get() + JpegSize) : std::vector<BYTE>{}; }
};

PreparedPicture PreparePictureForSave(const std::string& tempFile, int orientation, const CLSID& encoder,
                                      const std::atomic<bool>* cancel = nullptr);
PreparedPicture PreparePictureForSaveReference(const std::string& tempFile, int orientation, const CLSID& encoder);

// A picture read from a file of exactly the store's form (StoreBitmap.h): 24 bits, bottom-up,
// rows without padding, no resolution.
struct StoredPicture {
    LargeBuffer Pixels;  // Height rows of 3 x Width bytes, bottom row first
    int Width = 0;
    int Height = 0;
};

// Ok, OutOfMemory, or NotThisFormat for any file the general reader should judge instead
// (another form, a short file, a read error). Gives the same pixels as LoadPictureFile.
DecodeStatus ReadStoreBitmapFile(const std::string& path, StoredPicture& picture);
