#include "sane/ScanHandle.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "device/ScanTypes.h"
#include "platform/Trace.h"

namespace {

// How long a still may take before the scan ends with an I/O error.
constexpr int StillTimeoutMs = 30000;

constexpr int NegativeSource = 0;
constexpr int PhotoSource = 3;

}  // namespace

CScanHandle::CScanHandle(std::unique_ptr<CScanDevice> opened)
    : device(std::move(opened)),
      options(CScanOptions::Scanner{
          [this] { return HolderSource(); },
          [this](bool* inserted) { return device->ReadHolder(inserted); },
          [this](int source) {
              ScanLayout full;
              return PlanFor(source, false, &full) ? FrameOf(full) : ScanFrame{};
          }})
{
    cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    options.UpdateFrame(true);
}

CScanHandle::~CScanHandle()
{
    Cancel();
    Finish();
    if (cancelFd >= 0)
        ::close(cancelFd);
}

int CScanHandle::HolderSource()
{
    bool inserted = false;
    if (!device->ReadHolder(&inserted))
        return -1;
    return inserted ? NegativeSource : PhotoSource;
}

bool CScanHandle::PlanFor(int source, bool previewFrame, ScanLayout* plan)
{
    int width = 0, height = 0;
    device->StillSize(&width, &height);
    const bool crop = device->DeviceMode() != 3;
    const LONG kind = ScanTypes[source >= 0 && source < SourceCount ? source : 0].Crop;
    const ScanValues& v = options.Values();
    ScanLayout full;
    if (!PlanScan(width, height, device->DeviceMode(), crop, kind, 0, true, ScanArea{}, false, &full))
        return false;
    const ScanArea area = AreaOf(FrameOf(full));
    if (previewFrame)  // the live picture's size is known once a frame has come
        return PlanScan(width, height, device->DeviceMode(), crop, kind, 0, false, area, v.Gray, plan);
    return PlanScan(width, height, device->DeviceMode(), crop, kind, v.Quality, true, area, v.Gray, plan);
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
    return options.Control(option, action, value, info);
}

SANE_Status CScanHandle::Parameters(SANE_Parameters* parameters)
{
    if (parameters == nullptr)
        return SANE_STATUS_INVAL;
    ScanLayout plan = layout;
    if (!scanning) {
        // An estimate: the holder may change before the scan starts.
        if (!PlanFor(options.EffectiveSource(), false, &plan))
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

SANE_Status CScanHandle::Start()
{
    if (scanning)
        Cancel();  // a scan the program left unfinished
    Finish();
    cancelled = false;
    uint64_t count;
    (void)!::read(cancelFd, &count, sizeof count);
    const SimulatedSet& sim = device->Scanner().Simulation;
    if (device->Scanner().Simulated && sim.HolderOutAfter > 0 && scansDone == sim.HolderOutAfter)
        device->SimulateHolderOut();

    // The type: the chosen one when the holder allows it, else the holder's.
    int source = options.Values().Source;
    if (device->DeviceMode() != 3) {
        bool inserted = false;
        const bool known = device->ReadHolder(&inserted);
        if (source == SourceAutomatic) {
            if (!known)
                return SANE_STATUS_IO_ERROR;
            source = inserted ? NegativeSource : PhotoSource;
        } else if (known && inserted != ScanTypes[source].NeedsHolder) {
            Trace("vistrel: %s\n", ScanTypes[source].NeedsHolder
                                       ? "Please insert Backlight holder to change to Film/Slide Mode"
                                       : "Please remove Backlight holder to change to Photo Mode");
            return SANE_STATUS_NO_DOCS;
        }
        if (source != selectedType) {
            if (!device->SelectType(ScanTypes[source].ButtonId))
                return SANE_STATUS_IO_ERROR;
            selectedType = source;
        }
        const ScanValues& v = options.Values();
        if (v.Gains[0] != appliedGains[0] || v.Gains[1] != appliedGains[1] || v.Gains[2] != appliedGains[2]) {
            device->SetColorBalance(v.Gains[0], v.Gains[1], v.Gains[2]);
            std::copy(v.Gains, v.Gains + 3, appliedGains);
        }
    }
    const ScanValues& v = options.Values();
    if (v.BrightnessSet && (!brightnessApplied || v.Brightness != appliedBrightness)) {
        brightnessApplied = device->SetBrightness(v.Brightness);
        appliedBrightness = v.Brightness;
    }
    options.UpdateFrame(false);
    if (cancelled)
        return SANE_STATUS_CANCELLED;

    previewReady = false;
    if (v.Preview) {
        StillPicture frame;
        if (!device->LiveFrame(&frame, 5000))
            return SANE_STATUS_IO_ERROR;
        // The live frame's own window, at its own size.
        ScanLayout plan;
        if (!PlanFor(source, true, &plan))
            return SANE_STATUS_IO_ERROR;
        if (!PlanScan(frame.Width, frame.Height, plan.DeviceMode, plan.Crop, plan.CropKind, 0, false, plan.Area,
                      v.Gray, &layout))
            return SANE_STATUS_IO_ERROR;
        if (!preview.Develop(frame.Pixels.release(), frame.Width, frame.Height, layout))
            return SANE_STATUS_NO_MEM;
        previewReady = true;
    } else {
        if (!PlanFor(source, false, &layout))
            return SANE_STATUS_IO_ERROR;
        if (!device->TriggerStill())
            return SANE_STATUS_IO_ERROR;
        ++stillsTaken;
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return SANE_STATUS_NO_MEM;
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
    const SimulatedSet& sim = device->Scanner().Simulation;
    SANE_Status status = SANE_STATUS_GOOD;
    DevelopedScan still;
    const DevelopedScan* picture = &preview;
    if (!previewReady) {
        picture = &still;
        if (sim.StillDelayMs > 0)
            WaitOrCancelled(-1, sim.StillDelayMs);
        if (sim.UnplugAtStill > 0 && stillsTaken == sim.UnplugAtStill)
            device->SimulateUnplug();
        // The still, or the news that none comes.
        StillPicture developed;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StillTimeoutMs);
        for (;;) {
            if (cancelled) {
                status = SANE_STATUS_CANCELLED;
                break;
            }
            const CScanDevice::StillOutcome outcome = device->TakeStill(&developed);
            if (outcome == CScanDevice::StillOutcome::Picture)
                break;
            if (outcome != CScanDevice::StillOutcome::Waiting || std::chrono::steady_clock::now() > deadline) {
                Trace("vistrel: the scanner gave no picture\n");
                status = SANE_STATUS_IO_ERROR;
                break;
            }
            WaitOrCancelled(device->StillReadyFd(), 200);
        }
        if (status == SANE_STATUS_GOOD &&
            !still.Develop(developed.Pixels.release(), developed.Width, developed.Height, layout)) {
            Trace("vistrel: the still (%dx%d) could not be developed to %dx%d\n", developed.Width, developed.Height,
                  layout.StoredWidth, layout.StoredHeight);
            status = SANE_STATUS_IO_ERROR;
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
    if (data == nullptr || length == nullptr || maxLength < 0)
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
    // Async-signal-safe: an atomic store and a write.
    cancelled.store(true);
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
