/*
 * Negotiates streams and stills with a UVC camera over control requests and turns the payloads it
 * reads into frames for the pins. StartStream probes, commits and picks an alternate setting; Read
 * then feeds payloads to an assembler, and finished frames go to the preview or are collected by
 * StillFromStream. A still on the camera's own still methods reuses a running stream, while
 * methods 0 and 1 replace it with one in the still's format. The stream, its assembler and its
 * size limit belong together: StartStream sets them in one go, after the device has accepted
 * everything. Failures travel up as negative errno values.
 */
#include "UsbStreamEngine.h"

#include <algorithm>
#include <cerrno>

#include "platform/Trace.h"
#include "platform/v4l2/V4l2Errors.h"

namespace {

// A silent device holds a read for at most this long, so the capture thread gets back to its
// checks for cancelling and for the watchdog about ten times a second.
constexpr int kReadTimeoutMs = 100;
constexpr int kControlTimeoutMs = 2000;
constexpr int kIsoPackets = 32;
// The largest payload a read asks for, and the largest compressed frame kept.
constexpr DWORD kMaxPayload = 4u << 20;
constexpr std::size_t kMaxCompressedFrame = 64u << 20;

// V4L2 says YUYV where the camera's format GUID begins with YUY2, so a lookup in the layout needs
// this translation. Other codes, such as MJPG, pass unchanged.
DWORD UvcFourCC(DWORD pixelFormat)
{
    return pixelFormat == MakeFourCC('Y', 'U', 'Y', 'V') ? MakeFourCC('Y', 'U', 'Y', '2') : pixelFormat;
}

bool Compressed(DWORD pixelFormat)
{
    return pixelFormat == MakeFourCC('M', 'J', 'P', 'G');
}

// Anything but MJPG is taken as two bytes per pixel, so 640x480 gives 614400. The 0 for MJPG means
// that no exact size can be demanded, and the size checks on finished frames skip it.
std::size_t FrameBytes(const V4l2Format& f)
{
    return Compressed(f.PixelFormat) ? 0 : static_cast<std::size_t>(f.Width) * static_cast<std::size_t>(f.Height) * 2;
}

}  // namespace

UsbStreamEngine::UsbStreamEngine(IUsbIo& io, int handle, const UvcUsbLayout& layout)
    : CaptureLoop("USB"), io(io), handle(handle), layout(layout)
{
}

UsbStreamEngine::~UsbStreamEngine()
{
    // The thread runs this class's overrides and uses its members, so it has to stop here, before
    // they are destroyed; the base class's destructor would be too late.
    Shutdown();
}

void UsbStreamEngine::Start()
{
    // Call this once: assigning to a std::thread that is still joinable ends the program.
    captureThread = std::thread([this] { Loop(); });
}

void UsbStreamEngine::Wake()
{
    changed.notify_all();
}

void UsbStreamEngine::Shutdown()
{
    StopThread();
}

bool UsbStreamEngine::Cancelled()
{
    // Takes the mutex itself, which is not recursive, so a caller must not already hold it.
    std::lock_guard<std::mutex> guard(lock);
    return quit || vanished;
}

int UsbStreamEngine::VsRequest(BYTE request, int selector, BYTE* data, WORD length)
{
    // SET_CUR is the one request here that sends data to the device; the others read into `data`.
    // The selector goes into the high byte of wValue (selector 1 becomes 0x0100) and the interface
    // number into wIndex. The result is the number of bytes moved or -errno, and callers use it as
    // the length of the answer.
    const BYTE type = request == uvc::SET_CUR ? uvc::RequestOut : uvc::RequestIn;
    return io.Control(handle, type, request, static_cast<WORD>(selector << 8),
                      static_cast<WORD>(layout.StreamingInterface), data, length, kControlTimeoutMs);
}

// ---- Capture thread ----

int UsbStreamEngine::ReadStream(int timeoutMs)
{
    std::vector<UvcFrame> frames;
    const int error = Read(stream, assembler, &frames, std::min(timeoutMs, kReadTimeoutMs));
    for (UvcFrame& frame : frames)
        if (!frame.Still)  // a still nobody waits for (an earlier one the device sent late)
            OfferPreview(frame);
    return error;
}

void UsbStreamEngine::WaitForRequest(std::unique_lock<std::mutex>& guard)
{
    // The condition is tested under the caller's lock before sleeping and after each wake-up, so
    // neither an early notify nor a spurious one does harm. Both end flags are part of it, or a
    // stop would leave the thread asleep.
    changed.wait(guard, [&] { return quit || vanished || stillPending || requested != answered; });
}

void UsbStreamEngine::OfferPreview(UvcFrame& frame)
{
    if (frame.Broken || frame.Bytes.empty() || (stream.FrameBytes != 0 && frame.Bytes.size() != stream.FrameBytes)) {
        ++errorFrames;
        return;
    }
    // The bytes are moved out, so the caller must not use the frame's data afterwards.
    OfferPreviewFrame(std::move(frame.Bytes));
}

// The assembler keeps an unfinished frame between calls, so a frame may span many reads. For that
// reason one assembler must stay with one endpoint; mixing two would join unrelated data.
int UsbStreamEngine::Read(const Stream& s, UvcFrameAssembler& frames, std::vector<UvcFrame>* done, int timeoutMs,
                          PayloadCount* count)
{
    std::vector<std::vector<BYTE>> payloads;
    const int r = io.ReadPayloads(handle, s.Endpoint, s.Isochronous, s.PayloadSize, s.Isochronous ? kIsoPackets : 1,
                                  timeoutMs, &payloads);
    // A timeout is no failure: whatever payloads did arrive are still processed below, and the
    // result is 0. Callers notice a silent stream by their own clocks.
    if (r < 0 && r != -ETIMEDOUT)
        return r;
    for (const std::vector<BYTE>& p : payloads) {
        // Counted before the assembler judges the payload, so even one it rejects shows that the
        // device is still sending. The flags are in the second byte, hence the size test.
        if (count != nullptr) {
            ++count->All;
            if (p.size() >= 2 && (p[1] & uvc::STI) != 0)
                ++count->Marked;
        }
        if (!frames.Add(p.data(), p.size(), done))
            ++errorFrames;
    }
    return 0;
}

// Until the last request has succeeded nothing is stored in the members, so a failed start leaves
// the previous stream's description as it was.
int UsbStreamEngine::StartStream(const V4l2Format& format)
{
    const UvcFormat* f = layout.FormatByFourCC(UvcFourCC(format.PixelFormat));
    if (f == nullptr)
        return -EINVAL;
    const auto frame = std::find_if(f->Frames.begin(), f->Frames.end(), [&](const UvcFrameSize& s) {
        return s.Width == format.Width && s.Height == format.Height;
    });
    if (frame == f->Frames.end())
        return -EINVAL;
    UvcProbe probe;
    probe.FormatIndex = f->Index;
    probe.FrameIndex = frame->Index;
    // UVC counts intervals in units of 100 ns, so 333333 is about 30 frames a second. A format
    // without an interval gets the descriptor's default.
    probe.FrameInterval = static_cast<DWORD>(format.FrameInterval > 0 ? format.FrameInterval : frame->DefaultInterval);
    const std::size_t length = ProbeLength(layout.UvcVersion);
    std::vector<BYTE> bytes = EncodeProbe(probe, length);
    int r = VsRequest(uvc::SET_CUR, uvc::VS_PROBE_CONTROL, bytes.data(), static_cast<WORD>(bytes.size()));
    if (r < 0)
        return r;
    // The device writes its own choice over the proposal, including the payload and frame sizes
    // that the rest of this method depends on.
    r = VsRequest(uvc::GET_CUR, uvc::VS_PROBE_CONTROL, bytes.data(), static_cast<WORD>(bytes.size()));
    if (r < 0)
        return r;
    UvcProbe answer;
    if (!DecodeProbe(bytes.data(), static_cast<std::size_t>(r), &answer) || answer.FormatIndex != f->Index ||
        answer.FrameIndex != frame->Index)
        return -EINVAL;  // the device chose another format
    // The answer goes back byte for byte and in the length the device returned, so fields that
    // UvcProbe does not hold are committed as the device set them.
    r = VsRequest(uvc::SET_CUR, uvc::VS_COMMIT_CONTROL, bytes.data(), static_cast<WORD>(r));
    if (r < 0)
        return r;

    Stream s;
    s.Format = format;
    s.FrameBytes = FrameBytes(format);
    const UvcAlternate* alternate = nullptr;
    // Picks the smallest isochronous packet size that holds a payload. With settings of 1024, 2048
    // and 3072 bytes, a payload of 1500 takes 2048; a payload of 5000 fits none and falls to the
    // second loop, which takes 3072.
    for (const UvcAlternate& a : layout.Alternates) {
        if (!a.Isochronous) {
            alternate = &a;  // bulk: the endpoint is there in every setting
            break;
        }
        if (a.MaxPacketBytes >= static_cast<int>(answer.MaxPayloadTransferSize) &&
            (alternate == nullptr || a.MaxPacketBytes < alternate->MaxPacketBytes))
            alternate = &a;
    }
    if (alternate == nullptr)  // no setting carries a whole payload: the largest one
        for (const UvcAlternate& a : layout.Alternates)
            if (alternate == nullptr || a.MaxPacketBytes > alternate->MaxPacketBytes)
                alternate = &a;
    if (alternate == nullptr)
        return -ENOENT;
    s.Endpoint = alternate->Endpoint;
    s.Isochronous = alternate->Isochronous;
    // A bulk read must ask for exactly one payload: a longer one would run on into the next.
    const DWORD payload = answer.MaxPayloadTransferSize;
    // A bulk payload size of 0 or above 4 MiB is not used; the endpoint's packet size takes its
    // place.
    s.PayloadSize = s.Isochronous
        ? alternate->MaxPacketBytes
        : static_cast<int>(payload > 0 && payload <= kMaxPayload ? payload : alternate->MaxPacketBytes);
    r = io.SetAltSetting(handle, layout.StreamingInterface, s.Isochronous ? alternate->Alternate : 0);
    if (r < 0)
        return r;
    stream = s;
    streamLimit =
        s.FrameBytes != 0 ? s.FrameBytes : std::clamp<std::size_t>(answer.MaxVideoFrameSize, 1, kMaxCompressedFrame);
    // A new assembler drops any partial frame of the stream before, which must not run into this
    // one.
    assembler = UvcFrameAssembler(streamLimit);
    streaming = true;
    return 0;
}

void UsbStreamEngine::StopStream()
{
    if (!streaming)
        return;
    // Cleared before the request, so a second call does nothing even if this request fails, and
    // StreamFormat reports no stream from here on.
    streaming = false;
    // An isochronous stream ends with the zero-bandwidth setting, a bulk one with a cleared halt.
    const int r = stream.Isochronous ? io.SetAltSetting(handle, layout.StreamingInterface, 0)
                                     : io.ClearHalt(handle, stream.Endpoint);
    if (r < 0 && r != -ENODEV)
        Trace("USB: ending the stream: %s\n", ErrnoName(-r));
}

// ---- Stills ----

int UsbStreamEngine::TakeStill(const StillRequest& request)
{
    // Frames are gathered first and offered only when the picture is complete, so a failure after
    // the first of two half frames never delivers that half.
    std::vector<std::vector<BYTE>> frames;
    const int result = StillFromStream(request, &frames);
    if (result < 0) {
        Trace("USB: still %dx%d failed after %zu of %d frames: %s\n", request.Format.Width, request.Format.Height,
              frames.size(), request.Frames, result == -ETIMEDOUT ? "no still in time" : ErrnoName(-result));
        if (result != -ECANCELED)
            still.Offer({}, Now());  // the window learns at once that this still gave nothing
        return result;
    }
    // One time for the whole picture, so its half frames carry equal timestamps.
    const double time = Now();
    for (std::vector<BYTE>& frame : frames)
        still.Offer(std::move(frame), time);
    return 0;
}

// The order is fixed: probe, read back, commit, trigger. `stillStream` comes in as a copy of the
// video stream and changes only when the still has its own endpoint; the caller tells the two
// cases apart by comparing endpoints.
int UsbStreamEngine::TriggerDeviceStill(const StillRequest& request, Stream* stillStream)
{
    const UvcFormat* f = layout.FormatByFourCC(UvcFourCC(request.Format.PixelFormat));
    if (f == nullptr)
        return -EINVAL;
    const auto size = std::find(f->StillSizes.begin(), f->StillSizes.end(),
                                std::make_pair(request.Format.Width, request.Format.Height));
    if (size == f->StillSizes.end())
        return -EINVAL;
    UvcStillProbe probe;
    probe.FormatIndex = f->Index;
    // Still sizes have no index of their own in the descriptor; the number is the position counted
    // from 1, so the third size is 3. StillSizes must therefore keep descriptor order.
    probe.FrameIndex = static_cast<int>(size - f->StillSizes.begin()) + 1;
    std::vector<BYTE> bytes = EncodeStillProbe(probe);
    const WORD length = static_cast<WORD>(bytes.size());
    int r = VsRequest(uvc::SET_CUR, uvc::VS_STILL_PROBE_CONTROL, bytes.data(), length);
    if (r >= 0)
        r = VsRequest(uvc::GET_CUR, uvc::VS_STILL_PROBE_CONTROL, bytes.data(), length);
    UvcStillProbe answer;
    if (r >= 0 &&
        (!DecodeStillProbe(bytes.data(), static_cast<std::size_t>(r), &answer) ||
         answer.FormatIndex != probe.FormatIndex || answer.FrameIndex != probe.FrameIndex))
        r = -EINVAL;  // the device chose another still
    // Each step runs only if those before it succeeded, so the first error survives to the single
    // trace below.
    if (r >= 0)
        r = VsRequest(uvc::SET_CUR, uvc::VS_STILL_COMMIT_CONTROL, bytes.data(), length);
    if (r < 0) {
        Trace("USB: still probe and commit for %dx%d: %s\n", request.Format.Width, request.Format.Height,
              ErrnoName(-r));
        return r;
    }
    // Method 3 without a still endpoint in the descriptor is triggered like method 2, on the video
    // endpoint.
    const bool ownEndpoint = layout.StillMethod == 3 && f->StillEndpoint != 0;
    BYTE trigger = ownEndpoint ? uvc::TriggerTransmitBulk : uvc::TriggerTransmit;
    r = VsRequest(uvc::SET_CUR, uvc::VS_STILL_IMAGE_TRIGGER_CONTROL, &trigger, 1);
    if (r < 0) {
        BYTE code = 0;
        // A stalled request shows up as -EPIPE; the device's reason is then read for the trace,
        // while the caller still gets the trigger's own error.
        if (r == -EPIPE && VsRequest(uvc::GET_CUR, uvc::VS_STREAM_ERROR_CODE_CONTROL, &code, 1) == 1)
            Trace("USB: the device refused the still trigger (stream error code %d)\n", code);
        return r;
    }
    if (ownEndpoint) {
        stillStream->Endpoint = f->StillEndpoint;
        stillStream->Isochronous = false;
        const DWORD payload = answer.MaxPayloadTransferSize;
        stillStream->PayloadSize = static_cast<int>(payload > 0 && payload <= kMaxPayload ? payload : 16384);
    }
    return 0;
}

int UsbStreamEngine::StillFromStream(const StillRequest& request, std::vector<std::vector<BYTE>>* frames)
{
    const bool deviceStill = layout.StillMethod >= 2;
    // Method 2 sends the still among the video frames, so a stream must run; methods 0 and 1 take
    // it from a stream in the still's own format.
    V4l2Format streamFormat = request.Format;
    if (deviceStill) {
        std::lock_guard<std::mutex> guard(lock);
        streamFormat = previewFormat;
    }
    // A width of 0 means there is no preview format to use, so the first size of the first format
    // serves. YUY2 is turned back into YUYV because StartStream expects the V4L2 code.
    if (deviceStill && streamFormat.Width == 0 && !layout.Formats.empty() && !layout.Formats[0].Frames.empty()) {
        const UvcFormat& first = layout.Formats[0];
        streamFormat.PixelFormat =
            first.FourCC == MakeFourCC('Y', 'U', 'Y', '2') ? MakeFourCC('Y', 'U', 'Y', 'V') : first.FourCC;
        streamFormat.Width = first.Frames[0].Width;
        streamFormat.Height = first.Frames[0].Height;
    }
    // Methods 0 and 1 restart even a running stream, since its format may not be the still's.
    if (!deviceStill || !streaming) {
        StopStream();
        if (const int r = StartStream(streamFormat); r < 0)
            return r;
    }
    // A copy, so that pointing it at the still endpoint leaves the preview's `stream` alone.
    Stream source = stream;
    if (deviceStill) {
        if (const int r = TriggerDeviceStill(request, &source); r < 0)
            return r;
    }
    const bool ownEndpoint = source.Endpoint != stream.Endpoint;
    // Finished stills are checked against the still's size, not the preview's, even when both
    // arrive on one endpoint.
    source.FrameBytes = FrameBytes(request.Format);
    const std::size_t stillLimit = source.FrameBytes != 0 ? source.FrameBytes : kMaxCompressedFrame;
    UvcFrameAssembler stillFrames(stillLimit);
    // On the video endpoint the still's frames come among the preview's: room for either.
    assembler.SetLimit(std::max(stillLimit, streamLimit));
    // On the video endpoint of a method-2 still only payloads marked STI are the still's; elsewhere
    // every payload is.
    const bool onlyMarked = deviceStill && !ownEndpoint;
    auto lastData = WatchdogNow();
    int result = 0;
    while (static_cast<int>(frames->size()) < request.Frames) {
        if (WatchdogNow() - lastData >= stillWatchdog.load()) {
            result = -ETIMEDOUT;
            break;
        }
        if (Cancelled()) {
            result = vanished ? -ENODEV : -ECANCELED;
            break;
        }
        std::vector<UvcFrame> done;
        PayloadCount count;
        result = Read(source, ownEndpoint ? stillFrames : assembler, &done, kReadTimeoutMs, &count);
        if (result < 0)
            break;
        // If preview payloads counted here, a running preview would keep the watchdog quiet while
        // the still never came.
        if ((onlyMarked ? count.Marked : count.All) > 0)
            lastData = WatchdogNow();
        for (UvcFrame& frame : done) {
            if (deviceStill && !frame.Still && !ownEndpoint) {
                OfferPreview(frame);  // the preview goes on around the still
                continue;
            }
            const bool whole = !frame.Broken && !frame.Bytes.empty() &&
                (source.FrameBytes == 0 || frame.Bytes.size() == source.FrameBytes);
            if (!whole) {
                ++errorFrames;
                // With methods 0 and 1 a bad frame is merely skipped, as the video stream brings
                // another.
                if (deviceStill) {  // the device sends its still once: a broken one is lost
                    result = -EIO;
                    break;
                }
                continue;
            }
            // One read can finish more frames than are still needed; the surplus is dropped.
            if (static_cast<int>(frames->size()) < request.Frames)
                frames->push_back(std::move(frame.Bytes));
        }
        // The break above leaves only the inner loop; without this test the next Read would
        // overwrite the error.
        if (result < 0)
            break;
    }
    bool previewWantedNow;
    {
        // Read again now, because the preview may have been started or stopped while the still was
        // under way.
        std::lock_guard<std::mutex> guard(lock);
        previewWantedNow = previewWanted;
    }
    assembler.SetLimit(streamLimit);
    if (!deviceStill || !previewWantedNow || result == -ENODEV)
        StopStream();  // the preview, if it runs, restarts in its own format
    return result;
}
