// The live-frame callback: preview samples of any content under a media type of any size,
// subtype and format-block length. A published frame is a whole 24-bit picture of the size the
// media type announces.
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "capture/SampleGrabberCallback.h"
#include "platform/MessageService.h"

namespace {

// Plays the main window's part: its handler traps when a published frame is missing or differs in
// size from what the current input's media type announced.
struct Dialog {
    CThreadMessageService Service;
    LONG ExpectedWidth = 0, ExpectedHeight = 0;

    Dialog()
    {
        SetMessageService(&Service);
        MainDialogWindow = Service.RegisterTarget([this](UINT, WPARAM, LPARAM) -> LRESULT {
            FUZZ_CHECK(LiveFramePixels != nullptr);
            FUZZ_CHECK(LiveFrameHeader.biWidth == ExpectedWidth);
            FUZZ_CHECK(LiveFrameHeader.biHeight == ExpectedHeight);
            const std::size_t n = std::size_t(LiveFrameHeader.biWidth) * LiveFrameHeader.biHeight * 3;
            // Being volatile, this read is not optimised away, so a sanitizer can catch a buffer
            // shorter than width * height * 3 bytes.
            volatile BYTE last = LiveFramePixels[n - 1];
            (void)last;
            return 0;
        });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One instance serves all inputs, so the expected size has to be set again before each
    // BufferCB call.
    static Dialog dialog;
    FuzzInput in(data, size);
    const bool mjpg = in.Range<int>(0, 7) != 0;
    const LONG width = in.Range<LONG>(-2, 256);
    const LONG height = in.Range<LONG>(-256, 256);
    const ULONG formatBytes = in.Range<ULONG>(80, 96);
    dialog.ExpectedWidth = width;
    // A negative height is expected to come out as its positive value in the published header.
    dialog.ExpectedHeight = height < 0 ? -height : height;

    CSampleGrabberCallback callback;
    AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(mjpg ? MEDIASUBTYPE_MJPG : MEDIASUBTYPE_YUY2, width, height, 24, 0, 0);
    if (mt == nullptr)
        return 0;
    // CopyMediaType duplicates the format block, so the original can be deleted below.
    CopyMediaType(&callback.MediaType, mt);
    callback.MediaTypeHeld = 1;
    DeleteMediaType(mt);
    // The announced length is only ever lowered, never raised past what the media type came with.
    callback.MediaType.cbFormat = formatBytes <= callback.MediaType.cbFormat ? formatBytes : callback.MediaType.cbFormat;

    std::vector<std::uint8_t> frame = in.Rest();
    callback.BufferCB(0.0, frame.empty() ? nullptr : frame.data(), static_cast<LONG>(frame.size()));
    ResetLiveFrame();
    return 0;
}
