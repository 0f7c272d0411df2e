/*
 * Runs a camera session from discovery to developed stills and live frames. Open finds the camera
 * through a discovery host and, when the session takes the pictures itself, starts a hand-over
 * thread that answers the messages of the streaming threads. TriggerStill asks for a still, that
 * thread stores it, and WaitForStill collects, crops and enlarges it. Calls on the device and its
 * modes go through callLock, while stillLock and liveLock guard the two pictures. Where locks
 * nest, callLock is taken first, and the hand-over thread must never need it.
 */
#include "capture/ScanSession.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "capture/SampleGrabberCallback.h"
#include "platform/ProductConfig.h"
#include "platform/Trace.h"
#include "processing/RawUtil.h"
#include "processing/StillFrame.h"

namespace {

// Flags such as cancelled are set without waking anyone, so waits sleep in slices of this length
// and look again; the hand-over thread does the same with handOverStop.
constexpr auto WaitSlice = std::chrono::milliseconds(20);
// How often a wait for a still looks whether the scanner is still there.
constexpr auto PresenceInterval = std::chrono::milliseconds(200);
// The time the device takes to load a type's processing registers (the window's timer 1).
constexpr auto TypeLoadDelay = std::chrono::milliseconds(100);

std::string ProductIdText(UINT id)
{
    switch (id) {
    case ScannerModelSecond: return SecondModelProductIdText;
    case ScannerModelFirst: return FirstModelProductIdText;
    case ScannerModelThird: return ThirdModelProductIdText;
    case IDS_VENDOR_ID: return ScannerVendorIdText;
    default: return {};
    }
}

}  // namespace

HRESULT DevelopStill(BYTE* pixels, int width, int height, bool cropped, LONG cropKind, int deviceMode, int quality,
                     DevelopedPicture* picture)
{
    // Ownership is taken before the first check, so the caller's pixels are released on every
    // failing path, even when picture is null.
    EnlargedPicture developing;
    developing.Own.reset(pixels);
    if (picture == nullptr)
        return E_POINTER;
    *picture = DevelopedPicture{};
    if (!pixels || width <= 0 || height <= 0)
        return E_FAIL;
    developing.Width = width;
    developing.Height = height;
    if (cropped) {
        SIZE crop{};
        if (!CropWindow(cropKind, width, height, &crop))
            return E_FAIL;
        // In place, as the window crops: each row moves towards the start of the buffer.
        CropCenter(pixels, width, height, pixels, crop.cx, crop.cy);
        developing.Width = crop.cx;
        developing.Height = crop.cy;
    }
    if (!EnlargeToStoredSize(developing, deviceMode, quality))
        return E_OUTOFMEMORY;
    static_cast<EnlargedPicture&>(*picture) = std::move(developing);
    picture->DeviceMode = deviceMode;
    picture->Quality = quality;
    return S_OK;
}

// Discovery's host: the session takes the camera, the observer (a window) hears of it.
class CScanSession::DiscoveryHost final : public IDiscoveryHost {
public:
    // The host lives on Open's stack and works on the session's members without locking, because
    // Open holds callLock throughout.
    DiscoveryHost(CScanSession& session, IScanSessionObserver* observer) : session(session), observer(observer) { }

    std::string LoadString(UINT id) override { return observer ? observer->LoadString(id) : ProductIdText(id); }
    void SetDeviceMode(int value) override { session.mode.SetDeviceMode(value); }
    void UpdateControlState(int state) override
    {
        if (observer)
            observer->UpdateControlState(state);
    }
    void DeviceOpened(IBaseFilter* source, bool altRegisterMap) override
    {
        session.registers.SetSource(source, altRegisterMap);
    }
    // The model is kept because a reopen derives the mode again without this host. DeviceOpened
    // has to come first: the still frames are applied to the source it stored.
    void DeriveDeviceMode(UINT productIdResource) override
    {
        session.model = productIdResource;
        const int derived = session.mode.DeriveDeviceMode(productIdResource);
        ApplyStillFrames(session.registers.Source(), derived);
        if (observer)
            observer->DeviceModeDerived(derived);
    }
    void SyncColorDialogFromDevice() override
    {
        if (observer)
            observer->DeviceReady();
    }

private:
    CScanSession& session;
    IScanSessionObserver* observer;
};

CScanSession::CScanSession()
    : device(std::make_unique<CDeviceSession>()), mode(registers), delivery(StillDelivery::ToWindow)
{
}

CScanSession::CScanSession(const SimCommandLine& cameras, StillDelivery delivery)
    : device(std::make_unique<CDeviceSession>(cameras)), mode(registers), delivery(delivery)
{
    if (delivery == StillDelivery::ToSession)
        mode.SetRawSettings(&GlobalRawUtil);
}

CScanSession::~CScanSession()
{
    Close();
    device.reset();
}

void CScanSession::SetRawSettings(RawUtil* settings)
{
    std::lock_guard guard(callLock);
    mode.SetRawSettings(settings);
}

HRESULT CScanSession::Open(IScanSessionObserver* observer)
{
    std::lock_guard guard(callLock);
    // A pulled-out camera leaves opened set, so Open refuses then too; CheckDevice brings such a
    // camera back, or Close has to come first.
    if (opened)
        return E_UNEXPECTED;
    closing = false;
    // The message target has to stand before the device opens, because pictures may be handed over
    // as soon as the graph runs.
    if (delivery == StillDelivery::ToSession) {
        const HRESULT hr = StartHandOver();
        if (FAILED(hr))
            return hr;
        if (RawUtil* raw = mode.RawSettings())
            raw->ApplyDefaultSettings(DeviceModeRawPair);  // the window's start-up defaults
    }
    DiscoveryHost host(*this, observer);
    const DiscoveryResult& result = device->Open(host);
    if (!result.Opened) {
        registers.SetSource(nullptr, false);
        StopHandOver();
        return result.Model == DeviceModel::None ? E_NO_SCANNER : E_OPEN_FAILED;
    }
    opened = true;
    unplugged = false;
    return S_OK;
}

void CScanSession::Close()
{
    // Both flags are set before callLock is asked for, so that waits in other threads give up even
    // while another call holds the lock.
    closing = true;
    cancelled = true;
    std::lock_guard guard(callLock);
    // A streaming thread may be waiting in SendMessage, and stopping the device could wait for
    // that thread in turn, so senders are let go first. StopHandOver has to follow the stop, when
    // nobody sends any more.
    if (target)
        service.ReleaseSenders(target);
    device->Stop();
    registers.SetSource(nullptr, registers.AltRegisterMap());
    opened = false;
    StopHandOver();
}

bool CScanSession::IsOpen() const
{
    std::lock_guard guard(callLock);
    return opened && !unplugged;
}

HRESULT CScanSession::StartHandOver()
{
    if (target)
        return S_OK;
    // The message service and MainDialogWindow are shared by the process, so a session of this
    // kind cannot run beside a main window or a second such session.
    if (GetMessageService() != nullptr || MainDialogWindow.load() != nullptr)
        return E_UNEXPECTED;
    handOverStop = false;
    handOverThread = std::thread([this] {
        // This thread owns the target: the streaming threads' hand-overs run here.
        const HWND registered =
            service.RegisterTarget([this](UINT message, WPARAM, LPARAM) { return OnHandOver(message); });
        {
            std::lock_guard still(stillLock);
            target = registered;
        }
        stillArrived.notify_all();
        while (!handOverStop.load())
            service.WaitAndDispatch(static_cast<int>(WaitSlice.count()));
    });
    {
        std::unique_lock still(stillLock);
        // The target is registered on the new thread, and MainDialogWindow must not be set before
        // it exists. The condition variable for stills serves as the signal here as well.
        stillArrived.wait(still, [this] { return target != nullptr; });
    }
    previousService = SetMessageService(&service);
    MainDialogWindow = target;
    return S_OK;
}

void CScanSession::StopHandOver()
{
    if (!target)
        return;
    // The graph has stopped (or never ran): no streaming thread sends any more.
    service.UnregisterTarget(target);
    if (MainDialogWindow.load() == target)
        MainDialogWindow = nullptr;
    SetMessageService(previousService);
    previousService = nullptr;
    handOverStop = true;
    if (handOverThread.joinable())
        handOverThread.join();
    // After the join no hand-over can run any more, so leftover stills and frames can be freed.
    target = nullptr;
    {
        std::lock_guard still(stillLock);
        delete[] stillPixels;
        stillPixels = nullptr;
        stillWanted = stillDelivered = false;
    }
    {
        std::lock_guard frame(liveLock);
        live = LivePicture{};
        liveWanted = false;
    }
    ResetLiveFrame();
    ResetStillFrame();
}

LRESULT CScanSession::OnHandOver(UINT message)
{
    if (message == WM_LIVE_FRAME_READY) {
        // The live callback waits in its hand-over: its frame stays published (and whole) until
        // this returns. It is copied only when asked for; the callback keeps its buffer.
        std::lock_guard frame(liveLock);
        // One request copies one frame: a copy already held, or a header that is not 24-bit with
        // positive sizes, leaves everything as it is and lets the callback go on.
        if (!liveWanted || live.Pixels || LiveFramePixels == nullptr || LiveFrameHeader.biBitCount != 24 ||
            LiveFrameHeader.biWidth <= 0 || LiveFrameHeader.biHeight <= 0)
            return 0;
        const std::size_t size = static_cast<std::size_t>(LiveFrameHeader.biWidth) * LiveFrameHeader.biHeight * 3;
        live.Pixels.reset(new (std::nothrow) BYTE[size]);
        if (live.Pixels) {
            std::memcpy(live.Pixels.get(), LiveFramePixels, size);
            live.Width = LiveFrameHeader.biWidth;
            live.Height = LiveFrameHeader.biHeight;
        }
        liveWanted = false;  // an empty picture now says memory ran out
        liveArrived.notify_all();
        return 0;
    }
    if (message != WM_STILL_IMAGE_READY)
        return 0;  // a preview that ended shows in the still's wait
    // The still intake waits in its hand-over: its picture is ours to take or let go.
    std::lock_guard still(stillLock);
    // The pointer is taken over, not copied. A null picture counts as delivered too, so that
    // WaitForStill can report the failure at once instead of running into its timeout.
    if (stillWanted && !stillDelivered && !cancelled.load()) {
        stillPixels = StillFramePixels;
        stillHeader = StillFrameHeader;
        stillDelivered = true;
    } else {
        delete[] StillFramePixels;
    }
    StillFramePixels = nullptr;
    StillFrameHeader = BITMAPINFOHEADER{};
    stillArrived.notify_all();
    return 0;
}

int CScanSession::DeviceMode() const
{
    std::lock_guard guard(callLock);
    return mode.DeviceMode();
}

UINT CScanSession::Model() const
{
    std::lock_guard guard(callLock);
    return model;
}

bool CScanSession::AltRegisterMap() const
{
    std::lock_guard guard(callLock);
    return registers.AltRegisterMap();
}

HRESULT CScanSession::ReadHolder(bool* inserted)
{
    if (inserted == nullptr)
        return E_POINTER;
    std::lock_guard guard(callLock);
    // Bit 0 clear means inserted: a status of 2 gives true, 3 gives false. When the read fails,
    // *inserted keeps its old value.
    DWORD status = 0;
    if (!registers.ReadHolderStatus(&status))
        return E_FAIL;
    *inserted = (status & 1) == 0;
    return S_OK;
}

HRESULT CScanSession::ChooseType(int typeId)
{
    std::lock_guard guard(callLock);
    return ChooseTypeLocked(typeId);
}

// The caller must hold callLock. It stays held through the delay, so no other locked call reaches
// the device while a type loads.
HRESULT CScanSession::ChooseTypeLocked(int typeId)
{
    if (!FindScanType(typeId))
        return E_INVALIDARG;
    if (!opened || unplugged || mode.DeviceMode() == DeviceModeNone)
        return VFW_E_WRONG_STATE;
    const HRESULT hr = mode.ChooseType(typeId);
    // Only these two refusals return at once; any other result, failures included, passes through
    // the delay and the reload before hr goes back.
    if (hr == E_HOLDER_NOT_INSERTED || hr == E_HOLDER_INSERTED)
        return hr;
    std::this_thread::sleep_for(TypeLoadDelay);
    mode.ReloadSettings();
    return hr;
}

HRESULT CScanSession::FollowHolder(int* typeId)
{
    std::lock_guard guard(callLock);
    // S_FALSE stands for nothing to do: PollHolder gave 0, or the session is in no state to choose
    // a type.
    HRESULT hr = S_FALSE;
    if (opened && !unplugged && mode.DeviceMode() != DeviceModeNone)
        if (const int wanted = mode.PollHolder())
            hr = ChooseTypeLocked(wanted);
    // Read after the choice, so it names the type now in force, or 0 while no crop is active.
    if (typeId)
        *typeId = CropActive ? mode.CurrentType() : 0;
    return hr;
}

int CScanSession::CurrentType() const
{
    std::lock_guard guard(callLock);
    return mode.CurrentType();
}

HRESULT CScanSession::SetQuality(int quality)
{
    std::lock_guard guard(callLock);
    return mode.SetQuality(quality);
}

int CScanSession::Quality() const
{
    std::lock_guard guard(callLock);
    return mode.Quality();
}

HRESULT CScanSession::TriggerStill()
{
    std::lock_guard guard(callLock);
    if (delivery != StillDelivery::ToSession || !opened || unplugged)
        return VFW_E_WRONG_STATE;
    {
        // The state is reset before the trigger, because the still can reach the hand-over thread
        // before this call returns. A still nobody collected is dropped, and an earlier
        // CancelStill no longer counts.
        std::lock_guard still(stillLock);
        delete[] stillPixels;
        stillPixels = nullptr;
        stillWanted = true;
        stillDelivered = false;
        cancelled = false;
    }
    HRESULT hr = E_FAIL;
    if (!device->Capture().TriggerStill(&hr)) {
        std::lock_guard still(stillLock);
        stillWanted = false;
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

HRESULT CScanSession::WaitForStill(DevelopedPicture* picture, DWORD timeoutMs)
{
    if (picture == nullptr)
        return E_POINTER;
    *picture = DevelopedPicture{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto nextLook = std::chrono::steady_clock::now() + PresenceInterval;
    std::unique_lock still(stillLock);
    if (!stillWanted)
        return VFW_E_WRONG_STATE;
    HRESULT failure = S_OK;
    // The order of the checks matters: with a timeout of 0 a still already delivered is returned,
    // and a missing one gives E_STILL_TIMEOUT at once. That return alone leaves the loop with
    // stillWanted set.
    for (;;) {
        // A cancel wins over a still that came meanwhile.
        if (cancelled.load() || closing.load())
            failure = E_ABORT;
        else if (stillDelivered)
            break;
        else if (std::chrono::steady_clock::now() >= deadline)
            return E_STILL_TIMEOUT;  // the still may come yet: a later wait can take it
        else if (std::chrono::steady_clock::now() >= nextLook) {
            // The hand-over thread takes the still under stillLock only, never callLock.
            still.unlock();
            // TriggerStill takes stillLock while it holds callLock, so asking for callLock here
            // with stillLock held could deadlock.
            const bool gone = CheckDevice() == HRESULT_ERROR_DEVICE_NOT_CONNECTED;
            still.lock();
            nextLook = std::chrono::steady_clock::now() + PresenceInterval;
            if (gone && !stillDelivered)
                failure = HRESULT_ERROR_DEVICE_NOT_CONNECTED;
        }
        if (FAILED(failure)) {
            delete[] stillPixels;
            stillPixels = nullptr;
            stillWanted = stillDelivered = false;
            return failure;
        }
        stillArrived.wait_for(still, WaitSlice);
    }
    // The still is moved out and the state cleared before unlocking, so a new trigger can start
    // while this one is developed.
    BYTE* pixels = stillPixels;
    const BITMAPINFOHEADER header = stillHeader;
    stillPixels = nullptr;
    stillWanted = stillDelivered = false;
    still.unlock();

    // A notification without a picture: the device or the intake could not give one, or the
    // device has just been pulled out.
    if (!pixels || header.biWidth <= 0 || header.biHeight <= 0 || header.biBitCount != 24) {
        delete[] pixels;
        return CheckDevice() == HRESULT_ERROR_DEVICE_NOT_CONNECTED ? HRESULT_ERROR_DEVICE_NOT_CONNECTED : E_FAIL;
    }
    int deviceMode, quality, type;
    bool cropped;
    LONG kind;
    {
        // Mode, quality and crop are read together under callLock, so they belong to one state:
        // the one at collection, not at the trigger.
        std::lock_guard guard(callLock);
        deviceMode = mode.DeviceMode();
        quality = mode.Quality();
        type = CropActive ? mode.CurrentType() : 0;
        cropped = CropActive != 0;
        kind = CropKind;
    }
    // DevelopStill owns the pixels from here on, whether it succeeds or not.
    const HRESULT hr =
        DevelopStill(pixels, header.biWidth, header.biHeight, cropped, kind, deviceMode, quality, picture);
    if (SUCCEEDED(hr))
        picture->TypeId = type;
    return hr;
}

HRESULT CScanSession::TakeStill(DevelopedPicture* picture, DWORD timeoutMs)
{
    const HRESULT hr = TriggerStill();
    return FAILED(hr) ? hr : WaitForStill(picture, timeoutMs);
}

HRESULT CScanSession::TakeLiveFrame(LivePicture* frame, DWORD timeoutMs)
{
    if (frame == nullptr)
        return E_POINTER;
    *frame = LivePicture{};
    {
        // The lock is let go before the wait; held on, it would keep other calls out until a frame
        // came.
        std::lock_guard guard(callLock);
        if (delivery != StillDelivery::ToSession || !opened || unplugged)
            return VFW_E_WRONG_STATE;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock wait(liveLock);
    // An older copy is dropped, since OnHandOver copies only while live is empty.
    live = LivePicture{};
    liveWanted = true;
    HRESULT hr = S_OK;
    while (liveWanted) {
        // CancelStill has no effect here: only closing or an unplugged camera aborts.
        if (closing.load() || unplugged.load()) {
            hr = E_ABORT;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            hr = E_STILL_TIMEOUT;
            break;
        }
        liveArrived.wait_for(wait, WaitSlice);
    }
    liveWanted = false;
    if (SUCCEEDED(hr) && !live.Pixels)
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        *frame = std::move(live);
    live = LivePicture{};
    return hr;
}

void CScanSession::CancelStill()
{
    cancelled = true;
}

HRESULT CScanSession::CheckDevice()
{
    std::lock_guard guard(callLock);
    return CheckDeviceLocked();
}

// The caller must hold callLock. The result is S_OK with the camera present, the not-connected
// error when it has gone or stays away, and S_FALSE once it has been reopened. Without a monitor
// its presence cannot be looked up, and the answer is S_OK.
HRESULT CScanSession::CheckDeviceLocked()
{
    if (!opened)
        return VFW_E_WRONG_STATE;
    if (device->Monitor() == nullptr)
        return S_OK;
    device->ReadEvents();
    const int found = device->FindOpenedCamera();
    if (!unplugged) {
        if (found >= 0)
            return S_OK;
        Trace("Camera %s disconnected\n", device->Identity().c_str());
        LoseCameraLocked();
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    }
    if (found < 0 || !ReopenCameraLocked(found))
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    // A camera plugged in again starts from its own defaults: the type chosen last goes again.
    if (CropActive && mode.CurrentType() != 0 && mode.DeviceMode() != DeviceModeNone) {
        mode.SelectType(mode.CurrentType());
        std::this_thread::sleep_for(TypeLoadDelay);
        mode.ReloadSettings();
    }
    return S_FALSE;
}

int CScanSession::EventFd() const
{
    std::lock_guard guard(callLock);
    return device->EventFd();
}

// Puts a ready source into the session without discovery. The model alone decides the register
// map, and a null source leaves the session not open.
void CScanSession::AttachSource(IBaseFilter* source, UINT productResource, bool deriveMode)
{
    std::lock_guard guard(callLock);
    model = productResource;
    registers.SetSource(source, productResource == ScannerModelThird);
    opened = source != nullptr;
    if (deriveMode)
        mode.DeriveDeviceMode(productResource);
}

void CScanSession::LoseCamera()
{
    std::lock_guard guard(callLock);
    LoseCameraLocked();
}

void CScanSession::LoseCameraLocked()
{
    // Set before the stop, so a wait for a live frame ends; opened stays true, which is what lets
    // CheckDevice go on to reopen.
    unplugged = true;
    {
        // The lock is released before the device stops: the hand-over thread needs it to answer a
        // streaming thread that waits in SendMessage.
        std::lock_guard still(stillLock);
        stillArrived.notify_all();
    }
    device->Stop();
    registers.SetSource(nullptr, registers.AltRegisterMap());
}

BOOL CScanSession::ReopenCamera(int index)
{
    std::lock_guard guard(callLock);
    return ReopenCameraLocked(index);
}

BOOL CScanSession::ReopenCameraLocked(int index)
{
    if (!device->Reopen(index)) {
        Trace("Camera %s is back but does not open\n", device->Identity().c_str());
        return FALSE;
    }
    // The register map kept at the loss is used again. The source has to be in place before the
    // mode is derived, since mode was built on registers.
    registers.SetSource(device->Capture().Source, registers.AltRegisterMap());
    ApplyStillFrames(device->Capture().Source, mode.DeriveDeviceMode(model));
    // Cleared last: a failed reopen leaves the camera marked as lost, and the next CheckDevice
    // tries again.
    unplugged = false;
    return TRUE;
}
