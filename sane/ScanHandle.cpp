#include "sane/ScanHandle.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "device/ScanTypes.h"
#include "platform/ScannerRegisters.h"
#include "platform/Trace.h"
#include "processing/RawUtil.h"

namespace {

// How long a still may take before the scan ends with an I/O error.
constexpr DWORD StillTimeoutMs = 30000;
// How long the device may stay busy with a still that was cancelled before it came.
constexpr auto DeviceBusyWait = std::chrono::seconds(10);

constexpr int NegativeSource = 0;
constexpr int SlideSource = 1;
constexpr int BwSource = 2;
constexpr int PhotoSource = 3;

// The option table's index of a type of the scan-type table, -1 for none.
int SourceOfType(int typeId)
{
    for (int i = 0; i < SourceCount; ++i)
        if (ScanTypes[i].ButtonId == typeId)
            return i;
    return -1;
}

// A type the holder does not allow: the window's message goes to the trace, and the program
// learns there is nothing to scan (which also ends a batch).
SANE_Status HolderRefuses(int source)
{
    Trace("vistrel: %s\n", ScanTypes[source].NeedsHolder ? "Please insert Backlight holder to change to Film/Slide Mode"
                                                         : "Please remove Backlight holder to change to Photo Mode");
    return SANE_STATUS_NO_DOCS;
}

}  // namespace

SANE_Status CScanHandle::Open(const ScannerEntry& scanner, std::unique_ptr<CScanHandle>* handle)
{
    handle->reset();
    // A plugged-in scanner is claimed for this process with a lock on its node, so a second
    // program using this backend (another saned client, say) is told it is busy.
    auto claim = std::make_unique<CScannerClaim>();
    switch (claim->Claim(scanner)) {
    case CScannerClaim::Result::Claimed: break;
    case CScannerClaim::Result::Busy:
        Trace("vistrel: %s is in use by another program\n", scanner.Name.c_str());
        return SANE_STATUS_DEVICE_BUSY;
    case CScannerClaim::Result::Failed: return SANE_STATUS_IO_ERROR;
    }
    auto session = std::make_unique<CScanSession>(CamerasOf(scanner));
    const HRESULT opened = session->Open();
    if (FAILED(opened)) {
        // The window, or another program, streaming from the scanner: busy rather than broken.
        const bool busy = !scanner.Simulated &&
            ((!scanner.DevNode.empty() && StreamsElsewhere(scanner.DevNode)) || UsbHeldElsewhere(scanner));
        Trace("vistrel: %s %s\n", scanner.Name.c_str(),
              busy ? "is in use by another program" : "could not be opened");
        return busy ? SANE_STATUS_DEVICE_BUSY : SANE_STATUS_IO_ERROR;
    }
    if (session->Model() == ScannerModelOther) {
        Trace("vistrel: %s is not a scanner\n", scanner.Name.c_str());
        return SANE_STATUS_IO_ERROR;
    }
    handle->reset(new CScanHandle(scanner, std::move(session), std::move(claim)));
    return SANE_STATUS_GOOD;
}

CScanHandle::CScanHandle(const ScannerEntry& scanner, std::unique_ptr<CScanSession> opened,
                         std::unique_ptr<CScannerClaim> claimed)
    : scanner(scanner), claim(std::move(claimed)), session(std::move(opened)), deviceMode(session->DeviceMode()),
      options(CScanOptions::Scanner{[this] { return HolderSource(); },
                                    [this](bool* inserted) { return ReadHolder(inserted); },
                                    [this](int source) { return FrameFor(source); },
                                    deviceMode == DeviceModeRawPair || deviceMode == DeviceModeRawFrame})
{
    cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    StillSizeOf(*session, &stillWidth, &stillHeight);
    Trace("vistrel: %s opened, device mode %d, still %dx%d\n", scanner.Name.c_str(), deviceMode, stillWidth,
          stillHeight);
    options.UpdateFrame(true);
}

CScanHandle::~CScanHandle()
{
    Cancel();
    Finish();
    session->Close();
    if (cancelFd >= 0)
        ::close(cancelFd);
}

bool CScanHandle::ReadHolder(bool* inserted)
{
    return SUCCEEDED(session->ReadHolder(inserted));
}

int CScanHandle::HolderSource()
{
    bool inserted = false;
    if (!ReadHolder(&inserted))
        return -1;
    // The type the session holds when it fits the holder (the film or photo type chosen last, as
    // the window's holder poll keeps it), else the holder's first one.
    int current = CropActive ? SourceOfType(session->CurrentType()) : -1;
    if (current == SlideSource && developedAsPositive >= 0)
        current = developedAsPositive;  // the program's negative, not the type it was developed with
    if (current >= 0 && ScanTypes[current].NeedsHolder == inserted)
        return current;
    return inserted ? NegativeSource : PhotoSource;
}

bool CScanHandle::PlanFor(int source, bool previewFrame, ScanLayout* plan)
{
    const bool crop = deviceMode != DeviceModeNone;
    const LONG kind = ScanTypes[source >= 0 && source < SourceCount ? source : 0].Crop;
    const ScanValues& v = options.Values();
    ScanLayout full;
    if (!PlanScan(stillWidth, stillHeight, deviceMode, crop, kind, 0, true, ScanArea{}, false, &full))
        return false;
    const ScanArea area = AreaOf(FrameOf(full));
    if (previewFrame)  // the live picture's size is known once a frame has come
        return PlanScan(stillWidth, stillHeight, deviceMode, crop, kind, 0, false, area, v.Gray, plan);
    return PlanScan(stillWidth, stillHeight, deviceMode, crop, kind, v.Quality, true, area, v.Gray, plan);
}

ScanFrame CScanHandle::FrameFor(int source)
{
    ScanLayout full, live;
    if (!PlanFor(source, false, &full))
        return ScanFrame{};
    ScanFrame frame = FrameOf(full);
    if (PlanPreview(source, 0, 0, &live))
        frame.PreviewDpi = PreviewDpiOf(frame, live);
    return frame;
}

bool CScanHandle::PlanPreview(int source, int width, int height, ScanLayout* plan)
{
    if (width <= 0 || height <= 0)
        LiveSizeOf(*session, &width, &height);
    ScanLayout still;
    if (!PlanFor(source, true, &still))  // the type's window and the area chosen
        return false;
    return PlanScan(width, height, still.DeviceMode, still.Crop, still.CropKind, 0, false, still.Area, still.Gray,
                    plan);
}

ScanArea CScanHandle::AreaOf(const ScanFrame& frame) const
{
    const ScanValues& v = options.Values();
    ScanArea area;
    if (frame.WidthMm > 0 && frame.HeightMm > 0)
        area = {SANE_UNFIX(v.Area[0]) / frame.WidthMm, SANE_UNFIX(v.Area[1]) / frame.HeightMm,
                SANE_UNFIX(v.Area[2]) / frame.WidthMm, SANE_UNFIX(v.Area[3]) / frame.HeightMm};
    return area;
}

SANE_Status CScanHandle::Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info)
{
    if (scanning && action != SANE_ACTION_GET_VALUE)
        return SANE_STATUS_DEVICE_BUSY;
    const SANE_Status status = options.Control(option, action, value, info);
    if (status == SANE_STATUS_GOOD && action != SANE_ACTION_GET_VALUE)
        automaticSide = -1;  // the program takes part again: automatic may follow the holder anew
    return status;
}

SANE_Status CScanHandle::Parameters(SANE_Parameters* parameters)
{
    if (parameters == nullptr)
        return SANE_STATUS_INVAL;
    ScanLayout plan = layout;
    if (!scanning) {
        // An estimate: the holder may change before the scan starts. A preview is the live
        // picture's size, as the frame it takes will be.
        const int source = options.EffectiveSource();
        if (!(options.Values().Preview ? PlanPreview(source, 0, 0, &plan) : PlanFor(source, false, &plan)))
            plan = ScanLayout{};
    }
    parameters->format = plan.Gray ? SANE_FRAME_GRAY : SANE_FRAME_RGB;
    parameters->last_frame = SANE_TRUE;
    parameters->bytes_per_line = static_cast<SANE_Int>(plan.BytesPerLine());
    parameters->pixels_per_line = plan.Width;
    parameters->lines = plan.Height;
    parameters->depth = 8;
    return SANE_STATUS_GOOD;
}

SANE_Status CScanHandle::ChooseSource(int source)
{
    // Automatic: the type the holder asks for, as the window's holder poll chooses it.
    if (source == SourceAutomatic) {
        int typeId = 0;
        const HRESULT hr = session->FollowHolder(&typeId);
        if (hr == E_TYPE_NOT_APPLIED || hr == E_HOLDER_NOT_INSERTED || hr == E_HOLDER_INSERTED)
            return SANE_STATUS_IO_ERROR;
        if (hr == S_OK)
            adjustments.TypeChosen();
        const int followed = SourceOfType(typeId);
        bool inserted = false;
        if (followed >= 0 && ReadHolder(&inserted) && ScanTypes[followed].NeedsHolder == inserted)
            return SANE_STATUS_GOOD;
        source = HolderSource();
        if (source < 0)
            return SANE_STATUS_IO_ERROR;
    }
    if (CropActive && session->CurrentType() == ScanTypes[source].ButtonId)
        return SANE_STATUS_GOOD;
    const HRESULT hr = session->ChooseType(ScanTypes[source].ButtonId);
    if (hr == E_HOLDER_NOT_INSERTED || hr == E_HOLDER_INSERTED) {
        return HolderRefuses(source);
    }
    adjustments.TypeChosen();
    if (FAILED(hr)) {
        Trace("vistrel: %s\n", hr == E_TYPE_NOT_APPLIED ? ScanTypes[source].FailureMessage : "no type was chosen");
        return SANE_STATUS_IO_ERROR;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status CScanHandle::TakePreview(int source)
{
    LivePicture frame;
    if (FAILED(session->TakeLiveFrame(&frame)))
        return SANE_STATUS_IO_ERROR;
    // The live frame's own window, at its own size.
    if (!PlanPreview(source, frame.Width, frame.Height, &layout))
        return SANE_STATUS_IO_ERROR;
    if (!preview.Develop(frame.Pixels.release(), frame.Width, frame.Height, layout))
        return SANE_STATUS_NO_MEM;
    previewReady = true;
    return SANE_STATUS_GOOD;
}

SANE_Status CScanHandle::TriggerStill()
{
    // A device still busy with a still cancelled before it came takes the next one a little later.
    const auto deadline = std::chrono::steady_clock::now() + DeviceBusyWait;
    HRESULT hr;
    while ((hr = session->TriggerStill()) == VFW_E_WRONG_STATE && !session->Unplugged() && session->IsOpen() &&
           std::chrono::steady_clock::now() < deadline) {
        WaitOrCancelled(-1, 20);
        if (cancelled)
            return SANE_STATUS_CANCELLED;
    }
    if (FAILED(hr)) {
        Trace("vistrel: the scanner did not take a still (0x%08x)\n", static_cast<unsigned>(hr));
        return SANE_STATUS_IO_ERROR;
    }
    ++stillsTaken;
    const SimulatedSet& sim = scanner.Simulation;
    if (scanner.Simulated && sim.UnplugAtStill > 0 && stillsTaken == sim.UnplugAtStill)
        SimulateUnplug(*session);
    return SANE_STATUS_GOOD;
}

SANE_Status CScanHandle::Start()
{
    if (scanning)
        Cancel();  // a scan the program left unfinished
    Finish();
    cancelled = false;
    uint64_t count;
    (void)!::read(cancelFd, &count, sizeof count);
    const SimulatedSet& sim = scanner.Simulation;
    if (scanner.Simulated && sim.HolderOutAfter > 0 && scansDone == sim.HolderOutAfter)
        SimulateHolderOut(*session);
    if (!session->IsOpen())
        return SANE_STATUS_IO_ERROR;

    // The type: the chosen one when the holder allows it, else the holder's.
    int source = options.Values().Source;
    const ScanValues& v = options.Values();
    if (deviceMode != DeviceModeNone) {
        bool inserted = false;
        const bool known = ReadHolder(&inserted);
        if (source == SourceAutomatic && !known)
            return SANE_STATUS_IO_ERROR;
        if (source != SourceAutomatic && known && inserted != ScanTypes[source].NeedsHolder) {
            return HolderRefuses(source);
        }
        if (source == SourceAutomatic && automaticSide >= 0 && inserted != (automaticSide == 1)) {
            Trace("vistrel: the film holder was %s; automatic source goes on with the holder once an option is "
                  "set\n",
                  inserted ? "inserted" : "taken out");
            return SANE_STATUS_NO_DOCS;
        }
        if (source == SourceAutomatic)
            automaticSide = inserted ? 1 : 0;
        // The negative the scans before were developed from as a positive film is still the
        // holder's type.
        if (source == SourceAutomatic && developedAsPositive >= 0 && known &&
            inserted == ScanTypes[developedAsPositive].NeedsHolder)
            source = developedAsPositive;
        SANE_Status chosen = ChooseSource(source);
        if (chosen != SANE_STATUS_GOOD)
            return chosen;
        source = SourceOfType(session->CurrentType());
        developedAsPositive = -1;
        // A negative not to be inverted is developed as a positive film is.
        if ((source == NegativeSource || source == BwSource) && !v.Invert) {
            chosen = ChooseSource(SlideSource);
            if (chosen != SANE_STATUS_GOOD)
                return chosen;
            developedAsPositive = source;
            source = SlideSource;
        }
        // The gamma as the window's RGB gamma: the exponent of the tone curve's points, which
        // are read from the device again with it.
        if (SANE_OPTION_IS_ACTIVE(options.Descriptor(OptGamma)->cap) && v.Gamma != appliedGamma) {
            {
                std::lock_guard<std::mutex> guard(GlobalRawUtil.SettingsLock);
                GlobalRawUtil.RgbGammaValue = 1.0 / SANE_UNFIX(v.Gamma);
            }
            CSourceRegisters& registers = session->Registers();
            GlobalRawUtil.LoadSettingsFromDevice(
                [&registers](WORD address, BYTE* value) { return registers.ReadAsic(address, value) ? TRUE : FALSE; });
            appliedGamma = v.Gamma;
        }
        // The colour balance goes to the device before each still (the window sends it again
        // after every still, for the next one).
        if (v.Gains[0] != appliedGains[0] || v.Gains[1] != appliedGains[1] || v.Gains[2] != appliedGains[2] ||
            v.Gains[0] != 0 || v.Gains[1] != 0 || v.Gains[2] != 0) {
            adjustments.SetColorBalance(*session, v.Gains[0], v.Gains[1], v.Gains[2]);
            std::copy(v.Gains, v.Gains + 3, appliedGains);
        }
    }
    if (v.BrightnessSet && (!brightnessApplied || v.Brightness != appliedBrightness)) {
        brightnessApplied = adjustments.SetBrightness(*session, v.Brightness);
        appliedBrightness = v.Brightness;
    }
    session->SetQuality(v.Quality);
    options.UpdateFrame(false);
    if (cancelled)
        return SANE_STATUS_CANCELLED;

    previewReady = false;
    if (v.Preview) {
        const SANE_Status taken = TakePreview(source);
        if (taken != SANE_STATUS_GOOD)
            return taken;
    } else {
        if (!PlanFor(source, false, &layout))
            return SANE_STATUS_IO_ERROR;
        const SANE_Status triggered = TriggerStill();
        if (triggered != SANE_STATUS_GOOD)
            return triggered;
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        session->CancelStill();
        return SANE_STATUS_NO_MEM;
    }
    pipeRead = fds[0];
    pipeWrite = fds[1];
    // The worker never blocks in a write: it waits for room and for a cancel together.
    ::fcntl(pipeWrite, F_SETFL, ::fcntl(pipeWrite, F_GETFL) | O_NONBLOCK);
    ::fcntl(pipeWrite, F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups; the default size works as well
    nonBlocking = false;
    workerStatus = SANE_STATUS_GOOD;
    scanning = true;
    worker = std::thread([this] { Worker(); });
    return SANE_STATUS_GOOD;
}

bool CScanHandle::WaitOrCancelled(int fd, int timeoutMs)
{
    pollfd fds[2] = {{cancelFd, POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
    return n > 0 && (fds[0].revents & POLLIN) == 0;
}

void CScanHandle::Worker()
{
    SANE_Status status = SANE_STATUS_GOOD;
    DevelopedScan still;
    const DevelopedScan* picture = &preview;
    if (!previewReady) {
        picture = &still;
        if (scanner.Simulated && scanner.Simulation.StillDelayMs > 0)
            WaitOrCancelled(-1, scanner.Simulation.StillDelayMs);
        // The still, developed as the window's store develops it, or the news that none comes.
        DevelopedPicture developed;
        const HRESULT hr = cancelled ? E_ABORT : session->WaitForStill(&developed, StillTimeoutMs);
        if (hr == E_ABORT || cancelled) {
            status = SANE_STATUS_CANCELLED;
        } else if (FAILED(hr)) {
            Trace("vistrel: the scanner gave no picture (0x%08x)\n", static_cast<unsigned>(hr));
            status = SANE_STATUS_IO_ERROR;
        } else {
            const int width = developed.Width, height = developed.Height;
            if (!still.Take(std::move(static_cast<EnlargedPicture&>(developed)), layout)) {
                Trace("vistrel: the still (%dx%d) is not the %dx%d planned\n", width, height, layout.StoredWidth,
                      layout.StoredHeight);
                status = SANE_STATUS_IO_ERROR;
            }
        }
    }
    // The rows, into the pipe.
    std::vector<SANE_Byte> row(layout.BytesPerLine());
    for (int y = 0; status == SANE_STATUS_GOOD && y < layout.Height; ++y) {
        picture->Row(y, row.data());
        std::size_t done = 0;
        while (status == SANE_STATUS_GOOD && done < row.size()) {
            if (cancelled) {
                status = SANE_STATUS_CANCELLED;
                break;
            }
            const ssize_t n = ::write(pipeWrite, row.data() + done, row.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd fds[2] = {{cancelFd, POLLIN, 0}, {pipeWrite, POLLOUT, 0}};
                ::poll(fds, 2, -1);
            } else if (n < 0 && errno != EINTR) {
                status = SANE_STATUS_IO_ERROR;  // the reading end is gone
            }
        }
    }
    if (cancelled)
        status = SANE_STATUS_CANCELLED;
    if (status == SANE_STATUS_GOOD)
        ++scansDone;
    workerStatus = status;
    ::close(pipeWrite);  // the reader sees the end after the status is written
    pipeWrite = -1;
}

SANE_Status CScanHandle::Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    if (length != nullptr)
        *length = 0;
    // A read of no bytes would look like the end of the rows.
    if (data == nullptr || length == nullptr || maxLength <= 0)
        return SANE_STATUS_INVAL;
    if (!scanning)
        return cancelled ? SANE_STATUS_CANCELLED : SANE_STATUS_EOF;
    for (;;) {
        if (cancelled) {
            Finish();
            return SANE_STATUS_CANCELLED;
        }
        const ssize_t n = ::read(pipeRead, data, static_cast<std::size_t>(maxLength));
        if (n > 0) {
            *length = static_cast<SANE_Int>(n);
            return SANE_STATUS_GOOD;
        }
        if (n == 0) {
            Finish();
            if (cancelled)
                return SANE_STATUS_CANCELLED;
            return workerStatus == SANE_STATUS_GOOD ? SANE_STATUS_EOF : workerStatus;
        }
        if (errno == EAGAIN)
            return SANE_STATUS_GOOD;
        if (errno != EINTR) {
            Finish();
            return SANE_STATUS_IO_ERROR;
        }
    }
}

void CScanHandle::Cancel()
{
    // Async-signal-safe: atomic stores and a write.
    cancelled.store(true);
    if (session)
        session->CancelStill();
    const uint64_t one = 1;
    if (cancelFd >= 0)
        (void)!::write(cancelFd, &one, sizeof one);
}

void CScanHandle::Finish()
{
    if (worker.joinable())
        worker.join();
    if (pipeRead >= 0)
        ::close(pipeRead);
    pipeRead = -1;
    scanning = false;
}

SANE_Status CScanHandle::SetIoMode(SANE_Bool wanted)
{
    if (!scanning)
        return SANE_STATUS_INVAL;
    const int flags = ::fcntl(pipeRead, F_GETFL);
    if (flags < 0 || ::fcntl(pipeRead, F_SETFL, wanted ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
        return SANE_STATUS_IO_ERROR;
    nonBlocking = wanted == SANE_TRUE;
    return SANE_STATUS_GOOD;
}

SANE_Status CScanHandle::SelectFd(SANE_Int* fd)
{
    if (fd == nullptr || !scanning)
        return SANE_STATUS_INVAL;
    *fd = pipeRead;
    return SANE_STATUS_GOOD;
}
