// CSampleGrabberCallback: the live-frame callback at the end of the preview branch. Every MJPG
// preview sample is decoded to a 24-bit picture (straight into a reused buffer, with the header
// and pixels a BMP of the decoded frame would hold), published in LiveFrameHeader /
// LiveFramePixels and announced to the main dialog with WM_LIVE_FRAME_READY, waiting until the
// dialog has handled it. A preview of another subtype (YUY2, ...) shows no live frames, nor
// does a frame whose JPEG header declares another size than the media type. An empty sample (no
// bytes, length 0) means the preview has ended by itself: the dialog gets WM_PREVIEW_ENDED.
//
// Threads: BufferCB runs on the preview pin's streaming thread; the capture graph stores the
// media type on the user-interface thread before the graph runs. The object is a member of
// CDXCapture and is never counted or deleted through COM.
#pragma once

#include <cstddef>

#include "platform/MediaTypes.h"
#include "platform/SampleGrabberCB.h"

// The current live frame: 24-bit B, G, R rows of 3 x width bytes without padding, bottom row
// first. Written by the preview pin's streaming thread in BufferCB; read (and possibly replaced,
// cropped, by the dialog) on the user-interface thread only inside the WM_LIVE_FRAME_READY
// handler, while the streaming thread waits in SendMessage. The buffer is allocated with new[].
extern BITMAPINFOHEADER LiveFrameHeader;
extern BYTE* LiveFramePixels;

// Frees the live frame and clears its header: the main dialog when it closes, after the capture
// graph has stopped; tests.
void ResetLiveFrame();

class CSampleGrabberCallback final : public ISampleGrabberCB {
public:
    CSampleGrabberCallback() = default;
    ~CSampleGrabberCallback();
    CSampleGrabberCallback(const CSampleGrabberCallback&) = delete;
    CSampleGrabberCallback& operator=(const CSampleGrabberCallback&) = delete;

    // IID_IUnknown and IID_ISampleGrabberCB give the object itself without a reference; any
    // other interface clears *ppv.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 2; }
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    // VFW_E_INVALIDMEDIATYPE when MediaType is no video-info type with a format block of at
    // least 88 bytes; S_OK otherwise, whether or not a frame was published.
    HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG bufferLength) override;

    AM_MEDIA_TYPE MediaType = {};
    DWORD MediaTypeHeld = 0;  // set with MediaType; destruction then frees it

private:
    // Frames are decoded straight into reused buffers: Spare (owned here) receives the next
    // frame and is then published; the frame published before becomes the next Spare, unless
    // the dialog replaced or freed it meanwhile (then it is not ours to reuse). Capacities in
    // bytes. Streaming thread only.
    BYTE* Spare = nullptr;
    std::size_t SpareCapacity = 0;
    const BYTE* Published = nullptr;  // compared with LiveFramePixels, never dereferenced
    std::size_t PublishedCapacity = 0;
};
