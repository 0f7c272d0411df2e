// What the backend adds to the scan session (capture/ScanSession.h) for one scanner: the cameras
// a listed scanner stands for (the backend chosen as the window chooses it), a claim on a plugged-in scanner that tells
// a second program using this backend that it is busy, whether another program streams from it, the brightness and
// colour balance the window's colour window sets, and the test switches of simulated scanners.
//
// Threads: the thread that drives the session (the program's SANE thread), never while a scan's
// worker waits on it; StreamsElsewhere any thread.
#pragma once

#include <array>
#include <string>

#include "capture/ScanSession.h"
#include "sane/ScannerList.h"

// The cameras the session registers for `scanner`: its simulated set, or the system's camera at
// its USB port through V4L2.
SimCommandLine CamerasOf(const ScannerEntry& scanner);

// Whether another program streams from a video node: it refuses a format while it does.
bool StreamsElsewhere(const std::string& devNode);

// Whether another program holds a plugged-in scanner through the USB-level backend (its
// interface is claimed and no kernel driver has it).
bool UsbHeldElsewhere(const ScannerEntry& scanner);

// An advisory lock on a plugged-in scanner's node for as long as a handle has it open.
class CScannerClaim {
public:
    enum class Result { Claimed, Busy, Failed };
    CScannerClaim() = default;
    ~CScannerClaim();
    CScannerClaim(const CScannerClaim&) = delete;
    CScannerClaim& operator=(const CScannerClaim&) = delete;
    // Simulated scanners are always claimed.
    Result Claim(const ScannerEntry& scanner);

private:
    int fd = -1;
};

// The size of the picture one still gives before any crop (0 x 0 when unknown), from the still
// format the session's graph committed.
void StillSizeOf(CScanSession& session, int* width, int* height);
// The size of the live picture (0 x 0 when unknown), from the live format the graph committed.
void LiveSizeOf(CScanSession& session, int* width, int* height);

// Brightness and colour balance as the window's colour window applies them: to the device, and
// into the processing of the next still.
class CScanAdjustments {
public:
    // False when the device refused it.
    bool SetBrightness(CScanSession& session, int value);
    // Steps -6..6 on the matrix the device holds for its type (read once per type). False when
    // the device could not tell its matrix (it is then left alone).
    bool SetColorBalance(CScanSession& session, int red, int green, int blue);
    // A type was chosen: its own matrix is the base from now on.
    void TypeChosen() { baseRead = false; }

private:
    bool baseRead = false;
    std::array<int, 9> base{};
};

// Test switches of a simulated scanner: the holder taken out; the scanner pulled out (through
// the fake UVC driver only: a scanner reached directly cannot be seen going).
void SimulateHolderOut(CScanSession& session);
void SimulateUnplug(CScanSession& session);
