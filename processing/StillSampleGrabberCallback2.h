// CStillSampleGrabberCallback2: the still frame intake. Receives every frame of the still pin
// and turns it into one finished picture for the main dialog: in device mode 0 it pairs two half
// frames into one raw mosaic, in mode 1 it takes one frame as a mosaic (both through the raw
// chain of GlobalRawUtil), in modes 2 and 3 it converts a decoded frame (YUY2, I420, RGB24,
// RGB32) or a JPEG frame (MJPG). The picture is published in StillFrameHeader /
// StillFramePixels and announced with WM_STILL_IMAGE_READY to MainDialogWindow, waiting until
// the dialog has handled it.
//
// Threads: BufferCB and everything it calls run on the still pin's streaming thread, which alone
// touches the frame slots, GlobalRawUtil's buffers and the published picture (the dialog reads
// the picture only inside its handler, while this thread waits). The capture graph sets
// MediaType / MediaTypeHeld before the graph runs.
//
// An empty sample (no bytes, length 0) is a still the device could not take: nothing is
// published and the dialog is notified at once, so the pending snapshot ends.
//
// What a published picture looks like, whatever the frame was: 24 bits per pixel, rows of
// 3 x width bytes without padding, bottom row first. Frames that cannot give a whole picture
// publish none:
//  - modes 0-2: a frame whose length is not width x height x 2 (or whose size is not positive)
//    is refused with the driver message;
//  - mode 3: a YUY2, I420, RGB24 or RGB32 frame shorter than its media type's size, or of no
//    positive size, is not read beyond its end and publishes nothing; the dialog is notified as
//    for an unknown format, so the pending snapshot ends;
//  - RGB24 frames come with DIB rows (padded to 4 bytes) and are repacked, unless the frame
//    holds rows of exactly 3 x width bytes; RGB32 frames are converted to 24 bits; a top-down
//    RGB frame (negative height) is turned bottom-up;
//  - an MJPG frame that does not decode, or whose header declares another size than its media
//    type, publishes nothing and sends no message.
// In mode 0 a pair that cannot be completed (a half that could not be copied) is dropped whole.
#pragma once

#include <cstddef>

#include "platform/MediaTypes.h"
#include "platform/SampleGrabberCB.h"

struct IBaseFilter;

// The message shown when a raw or decoded still frame has the wrong length.
extern const char* const DriverMessage;

class CStillSampleGrabberCallback2 final : public ISampleGrabberCB {
public:
    CStillSampleGrabberCallback2() = default;
    ~CStillSampleGrabberCallback2();
    CStillSampleGrabberCallback2(const CStillSampleGrabberCallback2&) = delete;
    CStillSampleGrabberCallback2& operator=(const CStillSampleGrabberCallback2&) = delete;

    // The object is a member of the capture graph and never counted or deleted through COM.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 2; }
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    // VFW_E_INVALIDMEDIATYPE when MediaType is no video-info type of at least 88 format bytes;
    // S_OK otherwise, whatever became of the frame.
    HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG bufferLength) override;

    // Each takes the stored frame(s) and returns TRUE when WM_STILL_IMAGE_READY is to be sent.
    BOOL ProcessSingleRawFrame();   // mode 1
    BOOL ProcessRawFramePair();     // mode 0
    BOOL ProcessConvertedFrame();   // modes 2 and 3
    // Frees both frame slots and clears their sizes.
    void ReleaseFrames();

    AM_MEDIA_TYPE MediaType = {};
    DWORD MediaTypeHeld = 0;  // set with MediaType; destruction then frees its format block

    BYTE* FirstFrame = nullptr;   // first (or only) frame of a picture, owned
    BYTE* SecondFrame = nullptr;  // second frame of a mode 0 pair, owned
    LONG FirstWidth = 0, FirstHeight = 0;
    LONG SecondWidth = 0, SecondHeight = 0;
    LONG FirstLength = 0, SecondLength = 0;
    DWORD Spare = 0;
    IBaseFilter* SourceFilter = nullptr;  // handed over without a reference; not used here

private:
    // Runs the raw chain on a mosaic (taking over both buffers) and publishes the result.
    BOOL DevelopMosaic(BYTE* mosaic, DWORD width, DWORD height);
    BOOL ConvertJpegFrame(BYTE* frame, LONG length);
};

// Reverses the order of rows in place with one temporary row; leaves the buffer unchanged when
// that row cannot be allocated.
void FlipRowsVertically(std::size_t rows, BYTE* buffer, std::size_t rowBytes);

// Planar 4:2:0 (Y, then U at width x height, V at width x height x 5 / 4) to B, G, R rows of
// 3 x width bytes, the first source row becoming the last row in memory. The source must hold
// I420FrameBytes(width, height) bytes.
void I420ToRgb24(const BYTE* source, BYTE* destination, int width, int height);
// The bytes I420ToRgb24 reads for a picture of that size.
std::size_t I420FrameBytes(int width, int height);
