/*
 * Connects one listed scanner to a scan session and finds out whether someone else is using it.
 * CamerasOf turns the list entry into the session's camera choice, while the two Elsewhere checks
 * probe the video node or the USB interface and give back what they took. CScannerClaim instead
 * holds its lock until it is destroyed. The remaining functions need a session: they read picture
 * sizes from its media types, or write a setting to the device and then to GlobalRawUtil under its
 * SettingsLock.
 */
#include "sane/ScannerAccess.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "capture/SampleGrabberCallback.h"
#include "platform/usb/UsbDeviceProvider.h"
#include "platform/v4l2/fake/FakeUvcSystem.h"
#include "processing/RawUtil.h"
#include "tuning/ColorMatrixRegisters.h"

SimCommandLine CamerasOf(const ScannerEntry& scanner)
{
    SimCommandLine cameras;
    if (scanner.Simulated) {
        cameras.Simulate = true;
        cameras.Devices = scanner.Simulation.Devices;
    } else {
        // The backend the window would choose: the kernel's driver, or the program's own USB
        // driver for a still the driver cannot take.
        cameras.Backend = "auto";
        // The name doubles as the USB port, in the bus-and-port form that UsbHeldElsewhere
        // compares.
        cameras.Port = scanner.Name;
    }
    return cameras;
}

bool StreamsElsewhere(const std::string& devNode)
{
    const int fd = ::open(devNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Only EBUSY counts as use by another; a missing node or a lack of permission gives false.
    if (fd < 0)
        return errno == EBUSY;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The current format is read and the same one set again, so the probe asks for no change.
    // errno is evaluated before close, which could overwrite it.
    const bool busy = ::ioctl(fd, VIDIOC_G_FMT, &format) == 0 && ::ioctl(fd, VIDIOC_S_FMT, &format) != 0 &&
                      errno == EBUSY;
    ::close(fd);
    return busy;
}

CScannerClaim::~CScannerClaim()
{
    if (fd >= 0)
        ::close(fd);
}

bool UsbHeldElsewhere(const ScannerEntry& scanner)
{
    if (scanner.Simulated)
        return false;
    IUsbIo& io = SystemUsbIo();
    CUsbDeviceProvider bus(io, BackendPreference::Automatic);
    for (const UsbCamera& camera : bus.Scanners()) {
        // Bus 1 with port path 2.4 gives the name 1-2.4.
        if (std::to_string(camera.Device.Bus) + "-" + camera.Device.PortPath != scanner.Name)
            continue;
        const int handle = io.Open(camera.Device);
        if (handle < 0)
            return handle == -EBUSY;
        const int control = camera.Layout.ControlInterface;
        bool held = false;
        // The claim is tried only when no kernel driver is bound; with one bound, the answer is
        // false. A claim that succeeds is released at once, or the probe itself would keep the
        // scanner busy.
        if (io.KernelDriverActive(handle, control) == 0) {
            const int r = io.ClaimInterface(handle, control);
            held = r == -EBUSY;
            if (r == 0)
                io.ReleaseInterface(handle, control);
        }
        io.Close(handle);
        return held;
    }
    return false;
}

CScannerClaim::Result CScannerClaim::Claim(const ScannerEntry& scanner)
{
    if (scanner.Simulated)
        return Result::Claimed;
    // The USB device node stays while the scanner is plugged in, whichever backend drives it
    // (the video node goes while the USB-level backend holds the scanner).
    for (const std::string* node : {&scanner.UsbNode, &scanner.DevNode})
        if (fd < 0 && !node->empty())
            fd = ::open(node->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Result::Failed;
    // flock belongs to the open file description, so a second handle in the same program is
    // refused as well, and the lock ends when the descriptor closes, even after a crash. LOCK_NB
    // makes a held lock return at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Result::Busy : Result::Failed;
    return Result::Claimed;
}

void StillSizeOf(CScanSession& session, int* width, int* height)
{
    *width = *height = 0;
    const AM_MEDIA_TYPE& still = session.Device().Capture().StillCallback.MediaType;
    // The format block must be large enough for the header before it is read as one.
    if (still.pbFormat == nullptr || still.cbFormat < sizeof(VIDEOINFOHEADER))
        return;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(still.pbFormat);
    const int w = vih->bmiHeader.biWidth;
    // A negative height marks a picture stored top row first; only its size matters here. A raw
    // pair of 1000 x -500 gives 2000 x 1000.
    const int h = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    // Mode 0 pairs two half frames into a mosaic twice as wide and high; mode 1 develops one
    // frame of two bytes per pixel into a mosaic twice as wide; the others decode as they are.
    const int mode = session.DeviceMode();
    *width = mode == DeviceModeRawPair || mode == DeviceModeRawFrame ? 2 * w : w;
    *height = mode == DeviceModeRawPair ? 2 * h : h;
}

// The live format's size is taken as it stands in every device mode, without the doubling
// StillSizeOf applies.
void LiveSizeOf(CScanSession& session, int* width, int* height)
{
    *width = *height = 0;
    const AM_MEDIA_TYPE& live = session.Device().Capture().LiveCallback.MediaType;
    if (live.pbFormat == nullptr || live.cbFormat < sizeof(VIDEOINFOHEADER))
        return;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(live.pbFormat);
    *width = vih->bmiHeader.biWidth;
    *height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
}

bool CScanAdjustments::SetBrightness(CScanSession& session, int value)
{
    auto* procAmp = QueryInterfaceAs<IAMVideoProcAmp>(session.Registers().Source(), IID_IAMVideoProcAmp);
    if (procAmp == nullptr)
        return false;
    const bool ok = SUCCEEDED(procAmp->Set(VideoProcAmp_Brightness, value, VideoProcAmp_Flags_Manual));
    procAmp->Release();
    // The processing takes the value only once the device has accepted it, so the two do not drift
    // apart on a refusal.
    if (ok) {
        std::lock_guard<std::mutex> guard(GlobalRawUtil.SettingsLock);
        GlobalRawUtil.Brightness = value;
    }
    return ok;
}

bool CScanAdjustments::SetColorBalance(CScanSession& session, int red, int green, int blue)
{
    CSourceRegisters& registers = session.Registers();
    if (registers.Source() == nullptr)
        return false;
    const bool alt = registers.AltRegisterMap();
    const auto& matrix = ColorMatrixRegisters(alt);
    // Steps count from the stored base, not from the last result: red 2 followed by red 3 gives 3
    // steps. Reading the registers again after a write would return the balanced matrix, so
    // TypeChosen must be called when the type changes and only then.
    if (!baseRead) {
        std::array<BYTE, ColorMatrixRegisterCount> bytes{};
        bool complete = true;
        for (int i = 0; i < ColorMatrixRegisterCount; ++i)
            complete = registers.ReadAsic(matrix[i], &bytes[i]) && complete;
        // baseRead stays false after a failed read, so the next call tries again, and nothing has
        // been written yet.
        if (!complete)
            return false;
        base = DecodeColorMatrix(bytes, alt);
        baseRead = true;
    }
    const ColorMatrix balanced = BalanceColorMatrix(base, red, green, blue, alt);
    const auto bytes = EncodeColorMatrix(balanced, alt);
    for (int i = 0; i < ColorMatrixRegisterCount; ++i)
        registers.WriteAsic(matrix[i], bytes[i]);
    // The commit comes after the whole matrix is written, so a half-written one is not put into
    // effect.
    registers.WriteAsic(ColorMatrixCommitRegister, 1);  // sent to the alternative map's commit there
    std::lock_guard<std::mutex> guard(GlobalRawUtil.SettingsLock);
    std::copy(balanced.begin(), balanced.end(), GlobalRawUtil.OutputColorMatrix);
    return true;
}

void SimulateHolderOut(CScanSession& session)
{
    // Without a simulated scanner the pointer is null and nothing happens.
    if (SimScanner* scanner = session.Device().SimulatedScanner(session.Device().Result().DeviceIndex))
        scanner->SetHolderInserted(false);
}

void SimulateUnplug(CScanSession& session)
{
    // The call below is a toggle, so the Unplugged check keeps a second call from plugging the
    // scanner back in.
    if (session.Device().FakeCameras() != nullptr && !session.Unplugged())
        session.Device().ToggleSimulatedPlug();
}
