// CScanHandle: one open scanner behind a SANE handle. It holds the scanner's scan session (the
// window's own, capture/ScanSession.h), the option table and the scan in progress.
//
// A scan: Start chooses the type (when it differs from the session's; automatic follows the
// holder as the window's holder poll does), sets the quality, asks for a still and works out the
// exact parameters; a worker thread waits for the session's still, developed as the window's
// store develops it, and writes its rows into a pipe, whose read end Read reads and programs may
// select on. A preview is the session's next live frame, taken in Start. Cancel only sets flags
// (the session's CancelStill among them) and wakes the worker through an eventfd, so it is safe
// from a signal handler and from another thread; the worker is joined by Read, Start, Close.
//
// Threads: every call but Cancel comes from the program's one SANE thread at a time (the SANE
// standard's rule); Cancel from anywhere. The worker calls only the session's WaitForStill and
// its own pipe; the SANE thread drives the session's registers only while no worker runs.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <memory>
#include <thread>

#include "capture/ScanSession.h"
#include "sane/ScanOptions.h"
#include "sane/ScanPicture.h"
#include "sane/ScannerAccess.h"

class CScanHandle {
public:
    // Opens `scanner`: GOOD with *handle set; DEVICE_BUSY when another program (the window, or
    // another one using this backend) has it; IO_ERROR when it cannot be opened or is no
    // scanner after all.
    static SANE_Status Open(const ScannerEntry& scanner, std::unique_ptr<CScanHandle>* handle);
    // Cancels and joins a scan in progress, then closes the session.
    ~CScanHandle();
    CScanHandle(const CScanHandle&) = delete;
    CScanHandle& operator=(const CScanHandle&) = delete;

    const SANE_Option_Descriptor* Descriptor(SANE_Int option) const { return options.Descriptor(option); }
    SANE_Status Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);
    SANE_Status Parameters(SANE_Parameters* parameters);
    SANE_Status Start();
    SANE_Status Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
    void Cancel();
    SANE_Status SetIoMode(SANE_Bool nonBlocking);
    SANE_Status SelectFd(SANE_Int* fd);
    // The scan started last is a preview.
    bool Previewing() const { return previewReady; }

private:
    CScanHandle(const ScannerEntry& scanner, std::unique_ptr<CScanSession> session,
                std::unique_ptr<CScannerClaim> claim);
    int HolderSource();
    bool ReadHolder(bool* inserted);
    SANE_Status ChooseSource(int source);
    SANE_Status TakePreview(int source);
    SANE_Status TriggerStill();
    bool PlanFor(int source, bool preview, ScanLayout* layout);
    // The frame of a source with the densities of its still and of the live picture.
    ScanFrame FrameFor(int source);
    // A preview of the live picture of width x height (the live format's size when 0).
    bool PlanPreview(int source, int width, int height, ScanLayout* layout);
    // The area the geometry options choose, as fractions of `frame`.
    ScanArea AreaOf(const ScanFrame& frame) const;
    void Worker();
    void Finish();  // joins the worker and closes the pipe
    bool WaitOrCancelled(int fd, int timeoutMs);

    const ScannerEntry scanner;
    std::unique_ptr<CScannerClaim> claim;
    std::unique_ptr<CScanSession> session;
    int deviceMode = DeviceModeNone;
    int stillWidth = 0, stillHeight = 0;  // the still before any crop
    CScanOptions options;
    CScanAdjustments adjustments;
    int appliedBrightness = 0;
    bool brightnessApplied = false;
    int appliedGains[3] = {0, 0, 0};
    int scansDone = 0;
    int stillsTaken = 0;
    // Under automatic source: whether the scans since the program last set an option were of
    // film (the holder in), -1 before the first. A batch stays on its side: the holder taken
    // out of a film batch ends it rather than turning it into photos.
    int automaticSide = -1;
    // The negative source the last still was developed from as a positive film (the option
    // invert off), -1 when it was not.
    int developedAsPositive = -1;
    SANE_Fixed appliedGamma = SANE_FIX(1.0);  // the gamma the raw settings were read with

    // The scan in progress.
    bool scanning = false;
    bool nonBlocking = false;
    ScanLayout layout;
    DevelopedScan preview;      // a preview's picture, developed by Start
    bool previewReady = false;
    int pipeRead = -1, pipeWrite = -1;
    int cancelFd = -1;          // an eventfd written by Cancel
    std::atomic<bool> cancelled{false};
    std::thread worker;
    SANE_Status workerStatus = SANE_STATUS_GOOD;  // written by the worker before it closes the pipe
};
