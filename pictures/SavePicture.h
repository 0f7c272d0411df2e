// One picture of the save run made ready for its file: the store's bitmap read back, turned by
// its rotate/flip code and encoded in memory (JPEG at the run's quality, PNG or TIFF). Naming and
// writing the file stay with the run, which does them in list order.
//
// A temporary file that asks for it (a 3600 DPI picture kept at its 1800 DPI size) is enlarged
// to twice its width and height first.
//
// PreparePictureForSaveReference is the straightforward form (the general picture reader, the
// whole-picture enlargement, the pixel-by-pixel turn, the registry's encoder). PreparePictureForSave gives the same bytes with
// less work: a file of exactly the store's form is read straight into a buffer of the run's
// pool; a JPEG's encoder is fed the turned picture's rows a band at a time (straight from the
// buffer when the turn only changes the row order), so no turned copy is ever made; PNG and TIFF
// read the buffer itself when the turn only changes the row order.
//
// Threads: any thread; touches only the temporary file (reading) and its own buffers.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "pictures/LargeBuffer.h"
#include "platform/WinTypes.h"
#include "processing/ImageCodecs.h"
#include "processing/StoreBitmap.h"

enum class PrepareStatus {
    Encoded,
    OutOfMemory,   // the picture's memory could not be had
    Unreadable,    // the file is missing, damaged or not a picture
    EncodeFailed,
    Cancelled,     // the run asked it to stop
};

// What a picture is encoded with: the registry's encoder (JPEG, PNG or TIFF) and its quality,
// the physical size of the frame the stored picture shows (which gives the resolution written
// into the file: its pixels across that size, turned with the picture), and what else the file
// says about it.
struct SaveEncoding {
    CLSID Encoder{};
    int Quality = -1;  // JPEG quality 1..100; -1 the encoder's default (75)
    double FrameWidthMm = 0;   // the stored picture's width and height as it lies on the
    double FrameHeightMm = 0;  // scanner, before its turn; 0: unknown, the file states none
    PictureMetadata Metadata;

    SaveEncoding() = default;
    // The encoder at its defaults.
    SaveEncoding(const CLSID& encoder) : Encoder(encoder) {}  // NOLINT: implicit on purpose
};

struct PreparedPicture {
    PrepareStatus Status = PrepareStatus::Cancelled;
    CBufferPool::Buffer Jpeg;  // the file's bytes when Encoded (whatever the format)
    std::size_t JpegSize = 0;

    std::vector<BYTE> Bytes() const
    {
        return Jpeg.Data ? std::vector<BYTE>(Jpeg.Data.get(), Jpeg.Data.get() + JpegSize) : std::vector<BYTE>{};
    }
};

// The resolution a file states for a w x h stored picture of a frame frameWidthMm x
// frameHeightMm (as it lies on the scanner) turned by rotate/flip `code`: its pixels across the
// frame, in dots per inch (the codecs write them rounded to whole dots, WholeDpi); a quarter turn
// swaps the two. Untouched without a frame.
void FrameDensity(double frameWidthMm, double frameHeightMm, int w, int h, int code, double& dpiX, double& dpiY);

// The pools (optional) lend the buffers: `pixels` the picture's, taken back at the end, `jpegs`
// the JPEG's, which may be given back to it once the file is written.
PreparedPicture PreparePictureForSave(const std::string& tempFile, int orientation, const SaveEncoding& encoding,
                                      const std::atomic<bool>* cancel = nullptr, CBufferPool* pixels = nullptr,
                                      CBufferPool* jpegs = nullptr);
PreparedPicture PreparePictureForSaveReference(const std::string& tempFile, int orientation,
                                               const SaveEncoding& encoding);

// A picture read from a file of exactly the store's form (StoreBitmap.h): 24 bits, bottom-up,
// rows without padding, no resolution; as it is in the file (not yet enlarged).
struct StoredPicture {
    CBufferPool::Buffer Pixels;  // Height rows of 3 x Width bytes, bottom row first
    int Width = 0;
    int Height = 0;
    StoreEnlargement Enlargement = StoreEnlargement::None;  // what the file asks for
};

// Ok, OutOfMemory, or NotThisFormat for any file the general reader should judge instead
// (another form, a short file, a read error). Gives the same pixels as LoadPictureFile.
DecodeStatus ReadStoreBitmapFile(const std::string& path, StoredPicture& picture, CBufferPool* pool = nullptr);

// A temporary file as the picture it is saved as, whichever form the store gave it: the general
// reader, then the enlargement its file asks for (ResizeBilinearReference). The straightforward
// form, which the save run's own reading is proven equal to; also what the viewer shows.
DecodeStatus LoadStoredPictureFile(const std::string& path, DecodedPicture& picture);
