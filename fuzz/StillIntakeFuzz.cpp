// The still intake in every device mode: frames of any length and content under a media type
// of any size and subtype, one to three frames per input (mode 0 pairs them). Whatever is
// published must be a whole 24-bit picture of the size its header gives.
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "platform/MessageService.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "processing/StillSampleGrabberCallback2.h"

namespace {

struct Dialog {
    CThreadMessageService Service;
    HWND Window = nullptr;

    Dialog()
    {
        SetMessageService(&Service);
        // The dialog stand-in runs on the fuzzing thread, inside BufferCB, and takes the
        // picture over as the main dialog does.
        Window = Service.RegisterTarget([](UINT, WPARAM, LPARAM) -> LRESULT {
            if (StillFramePixels != nullptr) {
                FUZZ_CHECK(StillFrameHeader.biWidth > 0 && StillFrameHeader.biHeight > 0);
                FUZZ_CHECK(StillFrameHeader.biBitCount == 24);
                const std::size_t n = std::size_t(StillFrameHeader.biWidth) * StillFrameHeader.biHeight * 3;
                volatile BYTE last = StillFramePixels[n - 1];
                (void)last;
            }
            ResetStillFrame();
            return 0;
        });
        MainDialogWindow = Window;
        GlobalRawUtil.ApplyDefaultSettings(0);
    }
};

const GUID* const Subtypes[] = {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_RGB24,
                                &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_MJPG, &MEDIASUBTYPE_UYVY};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Dialog dialog;
    FuzzInput in(data, size);
    DeviceMode = in.Range<int>(0, 3);
    const GUID& subtype = *Subtypes[in.Range<int>(0, 5)];
    const LONG width = in.Range<LONG>(-4, 96);
    const LONG height = in.Range<LONG>(-4, 96);
    const int frames = in.Range<int>(1, 3);

    CStillSampleGrabberCallback2 callback;
    AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(subtype, width, height, 16, 0, 0);
    if (mt == nullptr)
        return 0;
    CopyMediaType(&callback.MediaType, mt);
    callback.MediaTypeHeld = 1;
    DeleteMediaType(mt);

    for (int i = 0; i < frames; ++i) {
        // Mostly frames of the length the raw modes expect, so the chain runs; sometimes any.
        const bool exact = in.Flag();
        const long long expected = 2LL * width * height;
        std::size_t length = exact && expected > 0 ? static_cast<std::size_t>(expected)
                                                   : in.Range<std::size_t>(0, 4 * 96 * 96);
        std::vector<BYTE> frame = in.Bytes(length);
        if (exact)
            frame.resize(length);  // the camera's bytes may run out; the length is what counts
        if (frame.empty())
            frame.push_back(0);
        callback.BufferCB(0.0, frame.data(), static_cast<LONG>(exact ? length : frame.size()));
    }
    ResetStillFrame();
    GlobalRawUtil.FreeBuffers();
    return 0;
}
