/*
 * Drives one scanner from a private device thread while SANE threads ask for work and collect
 * pictures. Open claims the node, starts the thread and has it run discovery; after that, register
 * and capture work goes through Call, which sends a function to the thread as a message and waits.
 * Pictures come back the other way: OnMessage takes them from the capture layer's globals, stores
 * them under mailboxLock and signals an eventfd for TakeStill or LiveFrame. The destructor closes
 * the graph on that same thread before ending it.
 */
#include "sane/ScanDevice.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "device/ScanTypes.h"
#include "capture/DXCapture.h"
#include "capture/DeviceDiscovery.h"
#include "capture/SampleGrabberCallback.h"
#include "device/ReadWriteASIC.h"
#include "device/ScanModeControl.h"
#include "platform/MessageService.h"
#include "platform/ProductConfig.h"
#include "platform/Trace.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/v4l2/fake/FakeUvcSystem.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"
#include "tuning/ColorMatrixRegisters.h"

namespace {

// A call from a SANE thread, run on the device thread.
constexpr UINT WM_DEVICE_CALL = WM_USER + 40;

// The capture nodes of the one scanner at a USB port.
class PortNodeLister final : public IV4l2NodeLister {
public:
    explicit PortNodeLister(std::string port) : port(std::move(port)) {}
    std::vector<V4l2Node> Nodes() override
    {
        std::vector<V4l2Node> kept;
        for (const V4l2Node& node : all.Nodes()) {
            UsbSysfsInfo info;
            // The port is the bus number and the device path joined, so bus 1 and path 4.2 give
            // 1-4.2, and the whole name must match. A node whose sysfs entry cannot be read, or
            // that is not on USB, is left out.
            if (ReadUsbSysfsInfo(node.SysfsDir, &info) && info.IsUsb() && info.BusNumber + "-" + info.DevPath == port)
                kept.push_back(node);
        }
        return kept;
    }

private:
    UdevNodeLister all;
    const std::string port;
};

// What discovery needs of a window, answered for the backend: the product ids, the device mode
// from the mode register, and no user to ask (another camera is declined).
class BackendDiscoveryHost final : public IDiscoveryHost {
public:
    std::string LoadString(UINT id) override
    {
        const ProductValues ids = CurrentProductValues();
        switch (id) {
        case IDS_VENDOR_ID: return ids.VendorId;
        case IDS_PRODUCT_ID_FIRST: return ids.FirstModelProductId;
        case IDS_PRODUCT_ID_SECOND: return ids.SecondModelProductId;
        case IDS_PRODUCT_ID_THIRD: return ids.ThirdModelProductId;
        case IDS_OPEN_VIDEO_DEVICE_FAILED: return "The scanner could not be opened.";
        default: return {};
        }
    }
    explicit BackendDiscoveryHost(CSourceRegisters& registers, CScanModeControl& mode)
        : Registers(registers), Mode(mode)
    {
    }
    void SetDeviceMode(int deviceMode) override { Mode.SetDeviceMode(deviceMode); }
    void UpdateControlState(int) override {}
    // Has to come before DeriveDeviceMode, which asks the filter kept here for its still settings.
    // No reference is taken, so the pointer is good only while the capture graph holds the filter.
    void DeviceOpened(IBaseFilter* opened, bool alt) override
    {
        Source = opened;
        Registers.SetSource(opened, alt);
    }
    void DeriveDeviceMode(UINT productIdResource) override
    {
        const int deviceMode = Mode.DeriveDeviceMode(productIdResource);
        // A device that takes its stills from the video stream: two half frames in mode 0.
        if (auto* settings = QueryInterfaceAs<IStillCaptureSettings>(Source, IID_IStillCaptureSettings)) {
            settings->SetStillFrames(deviceMode == 0 ? 2 : 1, 0);
            settings->Release();
        }
    }
    void SyncColorDialogFromDevice() override {}

    CSourceRegisters& Registers;
    CScanModeControl& Mode;
    IBaseFilter* Source = nullptr;
};

// Whether another program streams from a video node: it refuses a format while it does.
bool NodeStreamsElsewhere(const std::string& devNode)
{
    const int fd = ::open(devNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Setting the format just read changes nothing on an idle device, but a driver answers EBUSY
    // while a stream holds its buffers. A failed G_FMT, or another error from S_FMT, counts as not
    // busy. errno is looked at before close can overwrite it.
    const bool busy = ::ioctl(fd, VIDIOC_G_FMT, &format) == 0 && ::ioctl(fd, VIDIOC_S_FMT, &format) != 0 &&
                      errno == EBUSY;
    ::close(fd);
    return busy;
}

void Signal(int fd)
{
    const uint64_t one = 1;
    if (fd >= 0)
        (void)!::write(fd, &one, sizeof one);
}

// One read takes the eventfd's whole counter, so two signals (a count of 2) are cleared together.
// The descriptors are non-blocking: with nothing signalled the read returns at once instead of
// hanging while mailboxLock is held.
void Drain(int fd)
{
    uint64_t count;
    if (fd >= 0)
        (void)!::read(fd, &count, sizeof count);
}

}  // namespace

CScanDevice::CScanDevice(ScannerEntry scanner) : scanner(std::move(scanner))
{
    stillFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    liveFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CScanDevice::~CScanDevice()
{
    if (thread.joinable()) {
        // The graph is closed while the thread still dispatches, because Call needs a running
        // loop. With quit set first, this call could wait for a thread that has already ended.
        Call([this] { CloseOnDeviceThread(); });
        quit = true;
        thread.join();
    }
    if (service) {
        SetMessageService(previousService);
        service.reset();
    }
    if (lockFd >= 0)
        ::close(lockFd);
    if (stillFd >= 0)
        ::close(stillFd);
    if (liveFd >= 0)
        ::close(liveFd);
}

DeviceOpenResult CScanDevice::Open()
{
    if (stillFd < 0 || liveFd < 0)
        return DeviceOpenResult::Failed;
    // A plugged-in scanner is claimed for this process with a lock on its node, so a second
    // program using this backend (another saned client, say) is told it is busy.
    if (!scanner.Simulated) {
        lockFd = ::open(scanner.DevNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (lockFd < 0)
            return DeviceOpenResult::Failed;
        // The lock belongs to this one open of the node, not to the process, so a second open in
        // the same program is refused as well. Closing lockFd in the destructor releases it.
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? DeviceOpenResult::Busy : DeviceOpenResult::Failed;
    }
    service = std::make_unique<CThreadMessageService>();
    previousService = SetMessageService(service.get());
    std::promise<HWND> registered;
    thread = std::thread([this, &registered] {
        registered.set_value(service->RegisterTarget(
            [this](UINT message, WPARAM, LPARAM) { return OnMessage(message); }));
        DeviceThread();
    });
    // Waits until the device thread has registered the target, since the first Call below needs it
    // to send to. Registering on that thread is what makes the messages run there.
    target = registered.get_future().get();
    MainDialogWindow = target;
    DeviceOpenResult result = DeviceOpenResult::Failed;
    Call([this, &result] { OpenOnDeviceThread(&result); });
    return result;
}

void CScanDevice::DeviceThread()
{
    while (!quit)
        service->WaitAndDispatch(50);
    service->UnregisterTarget(target);
}

void CScanDevice::Call(const std::function<void()>& work)
{
    if (!thread.joinable())
        return;
    // Work already on the device thread runs directly. Sending it would deadlock, because the
    // outer Call still holds callLock and waits for its own message to finish. SelectType depends
    // on this: the function it sends calls SetColorBalance, which uses Call again.
    if (std::this_thread::get_id() == thread.get_id()) {
        work();
        return;
    }
    std::lock_guard<std::mutex> guard(callLock);
    pendingCall = work;
    // Returns after OnMessage has run the function, so the lambdas may capture the caller's locals
    // by reference and pendingCall can be cleared right away.
    service->SendMessage(target, WM_DEVICE_CALL, 0, 0);
    pendingCall = nullptr;
}

LRESULT CScanDevice::OnMessage(UINT message)
{
    switch (message) {
    case WM_DEVICE_CALL:
        if (pendingCall)
            pendingCall();
        return 0;
    case WM_STILL_IMAGE_READY: {
        StillPicture picture;
        const bool whole = StillFramePixels != nullptr && StillFrameHeader.biWidth > 0 &&
                           StillFrameHeader.biHeight > 0 && StillFrameHeader.biBitCount == 24;
        if (whole) {
            // The buffer passes from the global to the picture; the global is cleared below so
            // that it has a single owner.
            picture.Pixels.reset(StillFramePixels);
            picture.Width = StillFrameHeader.biWidth;
            picture.Height = StillFrameHeader.biHeight;
            StillFramePixels = nullptr;
        }
        // As the window does after every still it takes: the colour balance goes to the device
        // again (and into the processing of the next still).
        if (deviceMode != 3)
            SetColorBalance(colorGains[0], colorGains[1], colorGains[2]);
        // Posted after the balance has been sent, so a thread woken by this still does not
        // overtake the register writes meant for the next one.
        PostOutcome(whole ? StillOutcome::Picture : StillOutcome::NoPicture, std::move(picture));
        return 0;
    }
    case WM_LIVE_FRAME_READY: {
        // A frame is copied only while LiveFrame waits for one, and the first copy clears
        // wantLive, so one request costs one copy. A frame of another format is passed over and
        // the request stays open.
        std::lock_guard<std::mutex> guard(mailboxLock);
        if (!wantLive || LiveFramePixels == nullptr || LiveFrameHeader.biBitCount != 24 || LiveFrameHeader.biWidth <= 0 ||
            LiveFrameHeader.biHeight <= 0)
            return 0;
        const std::size_t size = static_cast<std::size_t>(LiveFrameHeader.biWidth) * LiveFrameHeader.biHeight * 3;
        live.Pixels.reset(new (std::nothrow) BYTE[size]);
        if (!live.Pixels)
            return 0;
        std::memcpy(live.Pixels.get(), LiveFramePixels, size);
        live.Width = LiveFrameHeader.biWidth;
        live.Height = LiveFrameHeader.biHeight;
        wantLive = false;
        Signal(liveFd);
        return 0;
    }
    case WM_PREVIEW_ENDED:
        PostOutcome(StillOutcome::Vanished, {});
        return 0;
    default:
        return 0;
    }
}

void CScanDevice::OpenOnDeviceThread(DeviceOpenResult* result)
{
    if (scanner.Simulated) {
        const SimDeviceSet& set = scanner.Simulation.Devices;
        if (set.ViaV4l2) {
            fake = std::make_shared<FakeUvcSystem>();
            FakeUvcProfile profile = FakeProfileForScanner(set.Scanner);
            profile.DevPath = "2";
            fakeCamera = fake->Plug(profile, [set] { return CreateSetScanner(set, SimCameraKind::Scanner); });
            fake->Monitor().ReadEvents();
            provider = std::make_shared<CV4l2DeviceProvider>(*fake, std::shared_ptr<IV4l2NodeLister>(fake, fake.get()));
        } else {
            provider = std::make_shared<CSimDeviceProvider>(set);
        }
    } else {
        provider = std::make_shared<CV4l2DeviceProvider>(SystemIo(), std::make_shared<PortNodeLister>(scanner.Name));
    }
    // Registered before discovery runs, and unregistered in CloseOnDeviceThread, which the
    // destructor also runs after an open that failed.
    RegisterVideoDeviceProvider(provider);
    // The processing starts from the window's start-up defaults.
    GlobalRawUtil.ApplyDefaultSettings(0);
    capture = std::make_unique<CDXCapture>();
    mode.SetRawSettings(&GlobalRawUtil);
    BackendDiscoveryHost host(registers, mode);
    const DiscoveryResult found = DiscoverAndOpenDevice(*capture, host);
    // A camera that opened but is not one of the scanner models is refused too. On this way out
    // source stays null and the still size stays 0 x 0.
    if (!found.Opened || found.Model == DeviceModel::OtherCamera || found.Model == DeviceModel::None) {
        // The window, or another program, streaming from the scanner: busy rather than broken.
        const bool busy = !scanner.Simulated && NodeStreamsElsewhere(scanner.DevNode);
        Trace("vistrel: %s %s\n", scanner.Name.c_str(),
              busy ? "is in use by another program" : "could not be opened");
        *result = busy ? DeviceOpenResult::Busy : DeviceOpenResult::Failed;
        return;
    }
    source = host.Source;
    altRegisterMap = registers.AltRegisterMap();
    deviceMode = mode.DeviceMode();
    const AM_MEDIA_TYPE& still = capture->StillCallback.MediaType;
    if (still.pbFormat != nullptr && still.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(still.pbFormat);
        const int w = vih->bmiHeader.biWidth;
        const int h = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
        // Mode 0 pairs two half frames into a mosaic twice as wide and high; mode 1 develops one
        // frame of two bytes per pixel into a mosaic twice as wide; the others decode as they are.
        stillWidth = deviceMode == 0 || deviceMode == 1 ? 2 * w : w;
        // For a 1280 x 960 format, mode 0 gives 2560 x 1920, mode 1 gives 2560 x 960 and mode 2
        // stays at 1280 x 960.
        stillHeight = deviceMode == 0 ? 2 * h : h;
    }
    Trace("vistrel: %s opened, device mode %d, still %dx%d\n", scanner.Name.c_str(), deviceMode, stillWidth,
          stillHeight);
    *result = DeviceOpenResult::Opened;
}

void CScanDevice::CloseOnDeviceThread()
{
    if (capture)
        capture->Close();
    // The registers let go of the filter before the capture object is destroyed, since source
    // carries no reference that would keep it alive.
    registers.SetSource(nullptr, false);
    capture.reset();
    source = nullptr;
    if (provider)
        UnregisterVideoDeviceProvider(provider);
    provider.reset();
    fake.reset();
    ResetStillFrame();
    ResetLiveFrame();
    MainDialogWindow = nullptr;
}

void CScanDevice::StillSize(int* width, int* height) const
{
    *width = stillWidth;
    *height = stillHeight;
}

// Bit 0 clear means inserted: a status of 2 reads as inserted, 3 as taken out. After a failed read
// *inserted means nothing, so go by the return value first.
bool CScanDevice::ReadHolder(bool* inserted)
{
    bool ok = false;
    Call([&] {
        DWORD status = 0;
        ok = registers.ReadHolderStatus(&status);
        *inserted = (status & 1) == 0;
    });
    return ok;
}

bool CScanDevice::SelectType(int typeButtonId)
{
    const ScanType* type = FindScanType(typeButtonId);
    if (type == nullptr)
        return false;
    HRESULT selected = E_FAIL;
    // Two separate calls, with the pause between them on the caller's thread: sleeping inside a
    // Call would keep the device thread from dispatching messages for those 100 ms.
    Call([&] { selected = mode.SelectType(typeButtonId); });  // the holder was checked by the caller
    if (selected == E_TYPE_NOT_APPLIED)
        Trace("vistrel: %s\n", type->FailureMessage);
    // The device loads the type's processing registers; the window reloads them 100 ms later.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Call([&] {
        mode.ReloadSettings();
        colorBaseRead = false;  // the type's own matrix is the base from now on
        // With all three steps at zero the type's own matrix is already the wanted one, so nothing
        // is sent.
        if (deviceMode != 3 && (colorGains[0] || colorGains[1] || colorGains[2]))
            SetColorBalance(colorGains[0], colorGains[1], colorGains[2]);
    });
    return selected == S_OK;
}

bool CScanDevice::SetBrightness(int value)
{
    bool ok = false;
    Call([&] {
        auto* procAmp = QueryInterfaceAs<IAMVideoProcAmp>(source, IID_IAMVideoProcAmp);
        if (procAmp == nullptr)
            return;
        ok = SUCCEEDED(procAmp->Set(VideoProcAmp_Brightness, value, VideoProcAmp_Flags_Manual));
        procAmp->Release();
        // The processing takes the value only once the device has accepted it, so the two stay in
        // step.
        if (ok) {
            std::lock_guard<std::mutex> guard(GlobalRawUtil.SettingsLock);
            GlobalRawUtil.Brightness = value;
        }
    });
    return ok;
}

void CScanDevice::SetColorBalance(int r, int g, int b)
{
    Call([&] {
        colorGains[0] = r, colorGains[1] = g, colorGains[2] = b;
        if (source == nullptr)
            return;
        const auto& matrix = ColorMatrixRegisters(altRegisterMap);
        // The base is read once and each balance is worked out from it, not from the registers as
        // they now stand. A step of 2 followed by a step of 3 therefore ends at 3, not 5. An
        // incomplete read leaves the flag false, and the next call tries again.
        if (!colorBaseRead) {
            std::array<BYTE, ColorMatrixRegisterCount> bytes{};
            bool complete = true;
            for (int i = 0; i < ColorMatrixRegisterCount; ++i)
                complete = registers.ReadAsic(matrix[i], &bytes[i]) && complete;
            if (!complete)
                return;  // a device that cannot tell its matrix is left alone
            colorBase = DecodeColorMatrix(bytes, altRegisterMap);
            colorBaseRead = true;
        }
        const ColorMatrix balanced = BalanceColorMatrix(colorBase, r, g, b, altRegisterMap);
        const auto bytes = EncodeColorMatrix(balanced, altRegisterMap);
        for (int i = 0; i < ColorMatrixRegisterCount; ++i)
            registers.WriteAsic(matrix[i], bytes[i]);
        // Comes after the last coefficient, so the commit covers the whole matrix and not a
        // half-written one.
        registers.WriteAsic(ColorMatrixCommitRegister, 1);  // sent to the alternative map's commit there
        std::lock_guard<std::mutex> guard(GlobalRawUtil.SettingsLock);
        std::copy(balanced.begin(), balanced.end(), GlobalRawUtil.OutputColorMatrix);
    });
}

bool CScanDevice::TriggerStill()
{
    {
        // Emptied before the trigger: done afterwards, it could throw away a still that came
        // quickly.
        std::lock_guard<std::mutex> guard(mailboxLock);
        outcome = StillOutcome::Waiting;
        mailbox = {};
        Drain(stillFd);
    }
    bool ok = false;
    Call([&] { ok = capture && capture->TriggerStill(); });
    return ok;
}

// Stores the outcome and signals under one lock, so the descriptor and the mailbox change
// together. A later outcome replaces one not yet taken, except that Vanished stays until the next
// TriggerStill.
void CScanDevice::PostOutcome(StillOutcome posted, StillPicture picture)
{
    std::lock_guard<std::mutex> guard(mailboxLock);
    if (outcome == StillOutcome::Vanished)
        return;  // nothing comes after the scanner has gone
    outcome = posted;
    mailbox = std::move(picture);
    Signal(stillFd);
}

CScanDevice::StillOutcome CScanDevice::TakeStill(StillPicture* picture)
{
    std::lock_guard<std::mutex> guard(mailboxLock);
    StillOutcome taken = outcome;
    // Covers a scanner that was pulled out with no outcome posted. The finding is not stored, so
    // the next call checks again.
    if (taken == StillOutcome::Waiting && Gone())
        taken = StillOutcome::Vanished;
    // Only a picture is used up by taking it. A posted NoPicture or Vanished stays, with the
    // descriptor readable, until TriggerStill clears it.
    if (taken == StillOutcome::Picture) {
        *picture = std::move(mailbox);
        outcome = StillOutcome::Waiting;
        Drain(stillFd);
    }
    return taken;
}

bool CScanDevice::Gone() const
{
    if (fake)
        return fake->Scanner(fakeCamera) == nullptr;
    if (!scanner.Simulated) {
        struct stat st;
        // The node's name goes away with the scanner even while this process holds the node open.
        // Any failure of stat counts as gone.
        return ::stat(scanner.DevNode.c_str(), &st) != 0;
    }
    return false;
}

bool CScanDevice::LiveFrame(StillPicture* frame, int timeoutMs)
{
    {
        // The old frame and its signal are dropped first, so only a frame copied after this point
        // can end the poll.
        std::lock_guard<std::mutex> guard(mailboxLock);
        live = {};
        wantLive = true;
        Drain(liveFd);
    }
    pollfd wait{liveFd, POLLIN, 0};
    // Waits without the lock, because OnMessage needs it to store the frame. An interrupted poll
    // counts as no frame, and a negative timeout waits without limit.
    const bool came = ::poll(&wait, 1, timeoutMs) == 1;
    std::lock_guard<std::mutex> guard(mailboxLock);
    wantLive = false;
    if (!came || !live.Pixels)
        return false;
    *frame = std::move(live);
    Drain(liveFd);
    return true;
}

void CScanDevice::SimulateUnplug()
{
    // A real scanner matches neither branch, having no fake system and another kind of provider,
    // so the call leaves it alone.
    Call([this] {
        if (fake && fake->Scanner(fakeCamera) != nullptr)
            fake->Unplug(fakeCamera);
        else if (auto* sim = dynamic_cast<CSimDeviceProvider*>(provider.get()); sim && sim->Scanner(0))
            sim->Scanner(0)->Vanish();
    });
}

void CScanDevice::SimulateHolderOut()
{
    Call([this] {
        SimScanner* sim = nullptr;
        if (fake)
            sim = fake->Scanner(fakeCamera);
        else if (auto* direct = dynamic_cast<CSimDeviceProvider*>(provider.get()))
            sim = direct->Scanner(0);
        if (sim)
            sim->SetHolderInserted(false);
    });
}
