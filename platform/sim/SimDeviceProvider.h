// The simulated cameras as a device provider, and the `--simulate` command-line option that
// describes them.
//
//   --simulate                 one simulated scanner (second model, its own still mode, holder in)
//   --simulate=ITEMS           the same with options (also `--simulate ITEMS` as two arguments)
//
// ITEMS is a comma-separated list. Every item of the simulated scanner's own option text applies
// to each scanner of the set (model=first|second|third|other, mode=0|1|2, holder=in|out,
// film=negative|slide|bw, print=photo|card, node2, no-vendor-sets, auto-brightness, fps=N), and:
//   cameras=A+B+...   the video input category in order; each of scanner (the simulated scanner
//                     with the options above), other (another USB camera, not a scanner) and gap
//                     (an empty position). Default: scanner. At most 16 positions.
//   faults=F+F+...    switched on in every scanner: xu-set, xu-get, xu-node1, vendor-set1,
//                     vendor-set2, no-ks-control, no-ks-property-set, no-proc-amp
//   drop-frames=N, corrupt-frames=N   the first N preview frames are dropped / corrupt (0..1000)
//   via=v4l2|direct   v4l2: the program reaches the cameras through its V4L2 backend, as it
//                     reaches a real camera, with the simulated scanners behind a fake UVC
//                     driver (gaps are left out); direct (default): through their own interfaces
//
// Example: --simulate=model=first,mode=2,holder=out,cameras=other+scanner
//
// Threads: parsing is pure; the provider is made and asked on the user-interface thread, the
// scanners it holds stream on their own threads.
#pragma once

#include <string>
#include <vector>

#include "SimScanner.h"
#include "platform/DeviceEnumerator.h"

enum class SimCameraKind { Scanner, Other, Gap };

struct SimDeviceSet {
    SimOptions Scanner;  // options of every scanner position
    std::vector<SimCameraKind> Cameras{SimCameraKind::Scanner};
    std::vector<std::string> Faults;  // switch names as given, each known
    int DropPreviewFrames = 0;
    int CorruptPreviewFrames = 0;
    bool ViaV4l2 = false;
    bool ViaUsb = false;  // through the USB-level backend on a fake bus, the still sizes being stills only
};

struct SimCommandLine {
    bool Simulate = false;  // `--simulate` was given
    SimDeviceSet Devices;
    // The capture backend for the system's scanners (--backend): "auto", "v4l2" or "usb".
    std::string Backend = "auto";
    // Only the system's camera at this USB port ("<bus>-<port path>", as sysfs names it), for a
    // program that was told which scanner to open; empty: every camera.
    std::string Port;
};

// Reads `--simulate` and its options from the program's arguments (argv[0] excluded or not:
// arguments that are not `--simulate` are passed over, so the toolkit's own stay untouched).
// FALSE with a message in `error` for a malformed option; `commandLine` is then unchanged.
bool ParseSimulateArguments(const std::vector<std::string>& arguments, SimCommandLine& commandLine,
                            std::string* error);

// Applies the option list of `--simulate=ITEMS` to `set`. FALSE with the offending item in
// `error`; `set` is then unchanged.
bool ParseSimDeviceSet(const std::string& items, SimDeviceSet& set, std::string* error);

// A scanner for a position of the set that is not a gap, with the set's faults switched on and
// its preview frame faults queued; one reference for the caller.
SimScanner* CreateSetScanner(const SimDeviceSet& set, SimCameraKind kind);

// The simulated cameras of a set, made once and listed in its order. Each bind hands out the
// same device with a new reference, so a test (or the running program) can reach the device the
// capture graph holds.
class CSimDeviceProvider final : public IVideoDeviceProvider {
public:
    explicit CSimDeviceProvider(const SimDeviceSet& set);
    ~CSimDeviceProvider() override;
    CSimDeviceProvider(const CSimDeviceProvider&) = delete;
    CSimDeviceProvider& operator=(const CSimDeviceProvider&) = delete;

    std::vector<VideoInputDevice> Devices() override;

    // The device at this provider's position (no reference added), null for a gap.
    SimScanner* Scanner(int position) const;
    int Count() const { return static_cast<int>(scanners.size()); }

private:
    std::vector<SimScanner*> scanners;  // one reference each; null for a gap
};
