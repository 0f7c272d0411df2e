// CScanHandle: one open scanner behind a SANE handle. It holds the scanner, the option table and
// the scan in progress.
//
// A scan: Start selects the type (when it differs from the scanner's), asks for a still and
// works out the exact parameters; a worker thread waits for the still, develops it as the
// window's store does and writes its rows into a pipe, whose read end Read reads and programs
// may select on. Cancel only sets a flag and wakes the worker through an eventfd, so it is safe
// from a signal handler and from another thread; the worker is joined by Read, Start, Close.
//
// Threads: every call but Cancel comes from the program's one SANE thread at a time (the SANE
// standard's rule); Cancel from anywhere.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <memory>
#include <thread>

#include "sane/ScanDevice.h"
#include "sane/ScanOptions.h"
#include "sane/ScanPicture.h"

class CScanHandle {
public:
    explicit CScanHandle(std::unique_ptr<CScanDevice> device);
    // Cancels and joins a scan in progress; the scanner closes with the device.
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

    CScanDevice& Device() { return *device; }

private:
    int HolderSource();
    bool PlanFor(int source, bool preview, ScanLayout* layout);
    // The area the geometry options choose, as fractions of `frame`.
    ScanArea AreaOf(const ScanFrame& frame) const;
    void Worker();
    void Finish();  // joins the worker and closes the pipe
    bool WaitOrCancelled(int fd, int timeoutMs);

    std::unique_ptr<CScanDevice> device;
    CScanOptions options;
    int selectedType = -1;      // the scan-type table's index the scanner holds, -1 none yet
    int appliedBrightness = 0;
    bool brightnessApplied = false;
    int appliedGains[3] = {0, 0, 0};
    int scansDone = 0;
    int stillsTaken = 0;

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
