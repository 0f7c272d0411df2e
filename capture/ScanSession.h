// CScanSession: the scanner as one object a program drives, with or without the window. It opens
// the scanner (providers, discovery, the capture graph), chooses the film or photo type and the
// scan quality over the scanner's registers, takes a still and hands back the picture developed
// exactly as the window's store develops it, and notices the scanner being pulled out and
// plugged in again.
//
// A program (no window, no toolkit) drives it like this:
//
//     SimCommandLine cameras;                 // Simulate = false: the system's cameras (V4L2)
//     CScanSession session(cameras);          // StillDelivery::ToSession
//     if (FAILED(session.Open())) ...         // E_NO_SCANNER, E_OPEN_FAILED, E_UNEXPECTED
//     session.ChooseType(IDC_NEGATIVE);       // E_HOLDER_NOT_INSERTED, E_TYPE_NOT_APPLIED, ...
//     session.SetQuality(Quality3600);
//     DevelopedPicture picture;
//     HRESULT hr = session.TakeStill(&picture);   // or TriggerStill, then WaitForStill
//     LivePicture frame;
//     session.TakeLiveFrame(&frame);          // the live picture, as it comes (a preview)
//     ...                                     // picture.Pixels(): Width x Height, B, G, R, bottom-up
//     session.Close();                        // also done by the destructor
//
// The window uses the same object with StillDelivery::ToWindow: the window itself is the target
// of the still intake's hand-over (WM_STILL_IMAGE_READY to MainDialogWindow) and develops the
// picture with the same steps that DevelopStill runs for a program (CropSize and CropCenter, then
// the store worker's EnlargeToStoredSize); it reaches the type selection through ScanMode() and
// the camera through Device().
//
// Failure is reported by the results, never by exceptions: S_OK, or an HRESULT naming what
// failed (the codes below, E_HOLDER_* and E_TYPE_NOT_APPLIED of device/ScanModeControl.h, and
// HRESULT_ERROR_DEVICE_NOT_CONNECTED when the scanner is gone). Discovery's own questions and
// messages go to the installed message-box service; without one (a program) they go to the trace
// channel and every question gets the cautious answer (another camera is not used).
//
// Threads. Every call may be made from any thread; the calls are serialised by one lock, so two
// threads may share a session (a client's thread and a worker of its own) as long as no call is
// made after Close has begun or on a destroyed session. Two calls never wait on each other for
// long (ChooseType holds the lock for the 100 ms the device takes to load a type): WaitForStill
// waits without holding the lock, so CheckDevice, CancelStill and Close from
// another thread go ahead while it waits, and end that wait (CancelStill and Close within
// 20 ms). CancelStill and Unplugged only touch atomic flags: they may be called at any moment,
// from any thread, also from a signal handler. In ToSession mode the session runs one thread of
// its own, the hand-over thread: it is the target of the streaming threads' hand-overs (the still
// intake's WM_STILL_IMAGE_READY, the live frames, which it lets go unless one was asked for, and
// WM_PREVIEW_ENDED) and takes the still over under the still lock, and a live frame asked for
// (TakeLiveFrame) under the live lock; Close stops it after the graph has stopped.
// Register access and the graph's start and stop run on the calling thread.
//
// One session drives the device at a time in a process: the still intake's DeviceMode, the crop
// (CropActive, CropKind), the raw settings (GlobalRawUtil) and the message service are
// program-wide. Open in ToSession mode refuses (E_UNEXPECTED) while another message service is
// installed or another target takes the hand-overs (a window).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "capture/DeviceSession.h"
#include "device/ScanModeControl.h"
#include "pictures/StoreImageThread.h"
#include "platform/MessageService.h"
#include "platform/WinTypes.h"

class RawUtil;

// No camera at indexes 0-9 is the scanner (and no other camera was to be used).
constexpr HRESULT E_NO_SCANNER = static_cast<HRESULT>(0x80041020u);
// The camera was found but its capture graph could not be opened (busy, no permission, gone).
constexpr HRESULT E_OPEN_FAILED = static_cast<HRESULT>(0x80041021u);
// The still did not arrive within the time given.
constexpr HRESULT E_STILL_TIMEOUT = static_cast<HRESULT>(0x800705B4u);
// The wait for the still was cancelled (CancelStill, Close).
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);

// A picture developed as the window's store develops it: the still of the device mode, cropped
// to the chosen type's window, enlarged to at least the stored size of its device mode, and to
// twice that at 3600 DPI (the size the save run writes). 24-bit B, G, R rows of 3 x Width bytes
// without padding, bottom row first: the pixels the store's bitmap holds, at that final size.
// Pixels() gives them, Width x Height.
struct DevelopedPicture : EnlargedPicture {
    // What it was taken with.
    int DeviceMode = DeviceModeNone;
    int Quality = Quality1800;
    int TypeId = 0;  // 0: no type had been chosen (another camera): not cropped
};

// A live frame as the live callback hands it over: 24-bit B, G, R rows of 3 x Width bytes
// without padding, bottom row first.
struct LivePicture {
    std::unique_ptr<BYTE[]> Pixels;
    int Width = 0;
    int Height = 0;
};

// Develops a still picture (24-bit, bottom-up, new[] buffer taken over whatever the outcome) with
// the crop of `cropKind` when `cropped`, then the store's enlargement for `deviceMode` and
// `quality`. S_OK; E_FAIL when the crop window does not fit the picture; E_OUTOFMEMORY.
HRESULT DevelopStill(BYTE* pixels, int width, int height, bool cropped, LONG cropKind, int deviceMode, int quality,
                     DevelopedPicture* picture);

// What a window learns of the session while it opens the camera (all on the calling thread).
class IScanSessionObserver {
public:
    // The string resources discovery asks for (the configured ids and its messages' texts).
    // Without an observer: the product ids of the product file, and empty texts.
    virtual std::string LoadString(UINT id) = 0;
    // The control state discovery reached (a ControlState).
    virtual void UpdateControlState(int state) = 0;
    // After a camera was opened and its device mode derived (also when it is opened again).
    virtual void DeviceModeDerived(int deviceMode) = 0;
    // After the control state of an opened camera: the device may be read (colour window).
    virtual void DeviceReady() = 0;

protected:
    ~IScanSessionObserver() = default;
};

class CScanSession {
public:
    // Who takes the stills the still intake hands over.
    enum class StillDelivery {
        ToSession,  // the session's own hand-over thread: TakeStill / WaitForStill deliver them
        ToWindow,  // the window (MainDialogWindow, registered by the window)
    };
    static constexpr DWORD DefaultStillTimeoutMs = 15000;  // as long as the window waits

    // No cameras: nothing is found; a caller may hand a camera over with AttachSource (a
    // window without a camera, tests).
    CScanSession();
    // The cameras of the command line (the system's through V4L2, or the simulated ones).
    explicit CScanSession(const SimCommandLine& cameras, StillDelivery delivery = StillDelivery::ToSession);
    // Close.
    ~CScanSession();
    CScanSession(const CScanSession&) = delete;
    CScanSession& operator=(const CScanSession&) = delete;

    // ---- Opening and closing ----

    // Finds the scanner among the first ten cameras (another camera only when the user agrees),
    // opens its capture graph, reads its device mode and prepares its stills; the raw settings
    // get the defaults of device mode 0 first when none were set (SetRawSettings). S_OK with
    // the camera open; E_NO_SCANNER; E_OPEN_FAILED; E_UNEXPECTED when already open, or (in
    // ToSession mode) when another message service or hand-over target is in place.
    HRESULT Open(IScanSessionObserver* observer = nullptr);
    // Stops the graph (releasing every pending hand-over first), lets go of the camera and, in
    // ToSession mode, ends the hand-over thread and uninstalls its message service. Ends a
    // WaitForStill of another thread with E_ABORT. Idempotent.
    void Close();
    // A camera is open (and was not pulled out).
    bool IsOpen() const;

    // ---- The device ----

    // DeviceModeNone until a scanner was opened and its mode register read.
    int DeviceMode() const;
    // The opened model as its product-id resource (ScannerModelFirst, ...; ScannerModelOther
    // for another camera or none).
    UINT Model() const;
    bool AltRegisterMap() const;
    // Whether the backlight holder is inserted. E_FAIL when the device did not tell.
    HRESULT ReadHolder(bool* inserted);

    // ---- Type and quality ----

    // The type the user chose (IDC_NEGATIVE, IDC_SLIDE, IDC_BW, IDC_PHOTO, IDC_BUSINESS_CARD):
    // the holder check, the type written, then, as the window's timer does, 100 ms for the
    // device to load the type's processing registers and the raw settings reloaded from them.
    // S_OK; E_HOLDER_NOT_INSERTED / E_HOLDER_INSERTED (nothing changed); E_TYPE_NOT_APPLIED
    // (the type is chosen but the device refused it); E_INVALIDARG; VFW_E_WRONG_STATE without
    // a scanner in a known mode (no type is ever written to another camera).
    HRESULT ChooseType(int typeId);
    // The type the holder asks for, chosen as ChooseType does when the holder changed since the
    // last look (the film or photo type chosen last); *typeId gets the type now in use (0 for
    // none). S_FALSE when nothing changed or the holder could not be read.
    HRESULT FollowHolder(int* typeId);
    int CurrentType() const;
    // Quality1800 or Quality3600; E_INVALIDARG otherwise.
    HRESULT SetQuality(int quality);
    int Quality() const;

    // ---- Stills (ToSession mode) ----

    // Asks the device for one still and clears an earlier cancel. S_OK; VFW_E_WRONG_STATE
    // without an open camera or in ToWindow mode, and also when the device is still busy with
    // an earlier still (one cancelled before it came: try again a little later);
    // E_STILL_SIZE_NOT_STREAMED and the device's other refusals as CDXCapture::TriggerStill
    // gives them.
    HRESULT TriggerStill();
    // Waits for the still triggered last and develops it (on the calling thread). S_OK with the
    // picture; E_ABORT when cancelled; E_STILL_TIMEOUT (the still may come yet: a later
    // WaitForStill can take it, CancelStill lets it go); HRESULT_ERROR_DEVICE_NOT_CONNECTED when
    // the scanner was pulled out meanwhile; E_FAIL when the device or the intake gave no
    // picture (or the crop does not fit it); E_OUTOFMEMORY; VFW_E_WRONG_STATE when no still
    // was triggered. The picture is left empty on failure.
    HRESULT WaitForStill(DevelopedPicture* picture, DWORD timeoutMs = DefaultStillTimeoutMs);
    // TriggerStill, then WaitForStill.
    HRESULT TakeStill(DevelopedPicture* picture, DWORD timeoutMs = DefaultStillTimeoutMs);
    // Ends a wait for a still (now or the next one before TriggerStill) with E_ABORT; a still
    // that arrives afterwards is let go. Only sets a flag: any thread, also a signal handler.
    void CancelStill();

    // ---- The live picture (ToSession mode) ----

    // A copy of the next live frame the device sends (not one taken before the call). Waits
    // without holding the session's lock, as WaitForStill does. S_OK with the frame;
    // E_STILL_TIMEOUT when none came within timeoutMs; E_ABORT when Close began meanwhile;
    // E_OUTOFMEMORY; VFW_E_WRONG_STATE without an open camera, after it was pulled out, or in
    // ToWindow mode. The frame is left empty on failure.
    HRESULT TakeLiveFrame(LivePicture* frame, DWORD timeoutMs = DefaultLiveTimeoutMs);
    static constexpr DWORD DefaultLiveTimeoutMs = 5000;

    // ---- Unplug and replug ----

    // Reads the hot-plug events that wait and acts on them: the scanner pulled out lets go of
    // the camera (HRESULT_ERROR_DEVICE_NOT_CONNECTED, now and at every later call until it is
    // back); the same scanner plugged in again is opened again, its mode derived and the type
    // chosen last written again (S_FALSE once, then S_OK). S_OK while nothing changed.
    HRESULT CheckDevice();
    // True from the moment the scanner was found gone until it was opened again.
    bool Unplugged() const { return unplugged.load(); }
    // Readable when hot-plug events wait (then call CheckDevice); -1 when there is nothing to
    // watch (the simulated scanner reached directly).
    int EventFd() const;

    // ---- What the window builds on (its user-interface thread) ----

    // The raw processing the types steer and reload; the scan session's default is
    // GlobalRawUtil.
    void SetRawSettings(RawUtil* settings);
    CScanModeControl& ScanMode() { return mode; }
    CSourceRegisters& Registers() { return registers; }
    CDeviceSession& Device() { return *device; }
    // A camera handed over directly instead of being discovered (an opener of the window's
    // tests): its source (null lets go), its model and register map; the device mode is
    // derived when `deriveMode`.
    void AttachSource(IBaseFilter* source, UINT productResource, bool deriveMode = true);
    // The window found the camera gone (it stops the graph and lets go of the source), or back
    // at `index` (FALSE when it does not open yet: the window tries again later).
    void LoseCamera();
    BOOL ReopenCamera(int index);

private:
    class DiscoveryHost;
    HRESULT ChooseTypeLocked(int typeId);
    void LoseCameraLocked();
    BOOL ReopenCameraLocked(int index);
    HRESULT CheckDeviceLocked();
    HRESULT StartHandOver();
    void StopHandOver();
    LRESULT OnHandOver(UINT message);

    mutable std::mutex callLock;  // serialises the public calls
    std::unique_ptr<CDeviceSession> device;
    CSourceRegisters registers;  // guarded by callLock
    CScanModeControl mode;  // guarded by callLock
    const StillDelivery delivery;
    UINT model = ScannerModelOther;  // guarded by callLock
    bool opened = false;  // guarded by callLock
    std::atomic<bool> unplugged{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> closing{false};

    // The hand-over (ToSession mode).
    CThreadMessageService service;
    IMessageService* previousService = nullptr;  // guarded by callLock
    HWND target = nullptr;  // written under stillLock by the hand-over thread, before the graph runs
    std::thread handOverThread;
    std::atomic<bool> handOverStop{false};
    std::mutex stillLock;
    std::condition_variable stillArrived;
    bool stillWanted = false;  // guarded by stillLock: a still was triggered and not yet taken
    bool stillDelivered = false;  // guarded by stillLock
    BYTE* stillPixels = nullptr;  // guarded by stillLock; new[], taken from the intake
    BITMAPINFOHEADER stillHeader{};  // guarded by stillLock
    std::mutex liveLock;
    std::condition_variable liveArrived;
    bool liveWanted = false;  // guarded by liveLock: TakeLiveFrame waits for a frame
    LivePicture live;  // guarded by liveLock; copied by the hand-over thread
};
