// CScanDevice: one scanner as the backend drives it, over the capture, device and processing
// layers, the way the main window drives it: discovery opens it in a capture graph, the device
// mode comes from its mode register, a type selection writes the type registers and reloads the
// processing parameters 100 ms later, and a still arrives developed by the still intake.
//
// Threads. The capture layers expect a window thread: a thread that owns the target of the still
// and live-frame hand-overs and makes every register access. The object runs one such thread of
// its own (the device thread); Call() runs a function there and waits for it. The pictures the
// hand-overs deliver are kept in a mailbox that any thread may wait on; StillReadyFd() is
// readable while a still (or the news that none will come) waits there.
//
// The capture layers keep program-wide state (the still intake's device mode, the processing
// object, the hand-over target), so a process has at most one open CScanDevice.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/ScanModeControl.h"
#include "platform/WinTypes.h"
#include "sane/ScannerList.h"

class CDXCapture;
class CThreadMessageService;
class FakeUvcSystem;
class IMessageService;
class IVideoDeviceProvider;
struct IBaseFilter;
struct HWND__;

// A developed picture: 24-bit B, G, R rows of 3 x width bytes, bottom row first (new[] buffer).
struct StillPicture {
    std::unique_ptr<BYTE[]> Pixels;
    int Width = 0;
    int Height = 0;
};

enum class DeviceOpenResult { Opened, Busy, Failed };

class CScanDevice {
public:
    explicit CScanDevice(ScannerEntry scanner);
    // Closes the graph and ends the device thread.
    ~CScanDevice();
    CScanDevice(const CScanDevice&) = delete;
    CScanDevice& operator=(const CScanDevice&) = delete;

    // Opens the scanner: Busy when it is streaming for another program (or another handle of
    // this one), Failed when it cannot be opened or is no scanner after all.
    DeviceOpenResult Open();
    const ScannerEntry& Scanner() const { return scanner; }
    // The device mode read when it was opened (3: no film or photo control).
    int DeviceMode() const { return deviceMode; }
    bool AltRegisterMap() const { return altRegisterMap; }
    // The size of the picture one still gives before any crop (0 x 0 when unknown).
    void StillSize(int* width, int* height) const;

    // Bit 0 of the holder-status register: false when the device did not answer.
    bool ReadHolder(bool* inserted);
    // Selects a type (a button id of the scan-type table): the processing flags, the type
    // registers, and after 100 ms the processing parameters the device then holds. False when
    // the device did not take the type.
    bool SelectType(int typeButtonId);
    // Brightness to the device and the processing; false when the device refused it.
    bool SetBrightness(int value);
    // The colour balance steps (-6..6) applied to the device's matrix and the processing.
    void SetColorBalance(int r, int g, int b);

    // Asks for a still; false when the device refused. Any still or notice left in the mailbox
    // from before is dropped first.
    bool TriggerStill();
    // Readable while the mailbox holds an outcome.
    int StillReadyFd() const { return stillFd; }
    enum class StillOutcome { Waiting, Picture, NoPicture, Vanished };
    // Takes the mailbox's outcome (the picture goes to *picture).
    StillOutcome TakeStill(StillPicture* picture);

    // The current live frame, copied (false when none has come within timeoutMs).
    bool LiveFrame(StillPicture* frame, int timeoutMs);

    // Takes the scanner out from under the capture graph (simulated scanners only): for the
    // unplug-at-still switch and the tests.
    void SimulateUnplug();
    // Takes the film holder out (simulated scanners only).
    void SimulateHolderOut();

    // Runs `work` on the device thread and waits for it.
    void Call(const std::function<void()>& work);

private:
    void DeviceThread();
    LRESULT OnMessage(UINT message);
    void OpenOnDeviceThread(DeviceOpenResult* result);
    void CloseOnDeviceThread();
    void PostOutcome(StillOutcome outcome, StillPicture picture);
    // The scanner has been pulled out (checked without the device thread).
    bool Gone() const;

    ScannerEntry scanner;
    std::unique_ptr<CDXCapture> capture;           // device thread
    std::unique_ptr<CThreadMessageService> service;
    IMessageService* previousService = nullptr;
    HWND__* target = nullptr;
    std::shared_ptr<IVideoDeviceProvider> provider;  // device thread
    std::shared_ptr<FakeUvcSystem> fake;             // with via=v4l2
    int fakeCamera = -1;
    IBaseFilter* source = nullptr;                   // device thread, no own reference
    CSourceRegisters registers;                      // device thread: the scanner's registers
    CScanModeControl mode{registers};                // device thread: type selection, device mode
    int deviceMode = 3;
    bool altRegisterMap = false;
    int stillWidth = 0, stillHeight = 0;
    int lockFd = -1;                                 // the node's lock, real scanners only
    int colorGains[3] = {0, 0, 0};                   // device thread
    bool colorBaseRead = false;
    std::array<int, 9> colorBase{};

    std::thread thread;
    std::mutex callLock;                             // one Call at a time
    std::function<void()> pendingCall;               // guarded by callLock
    std::atomic<bool> quit{false};

    std::mutex mailboxLock;
    StillOutcome outcome = StillOutcome::Waiting;    // guarded by mailboxLock
    StillPicture mailbox;                            // guarded by mailboxLock
    bool wantLive = false;                           // guarded by mailboxLock
    StillPicture live;                               // guarded by mailboxLock
    int stillFd = -1;                                // an eventfd, set while an outcome waits
    int liveFd = -1;
};
