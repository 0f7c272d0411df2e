// The simulated scanner: a camera behind the capture-source interfaces that behaves like the
// film and photo scanner the program is made for (or, as a fourth model, like any other camera).
//
// It offers the extension unit on node 1 (node 2 on request) and both vendor property sets over
// one register file (SimRegisters), brightness with manual and automatic flags, a capture pin
// with MJPG preview frames (640 x 480 among other sizes) and a still pin whose frames follow the
// still mode exactly: mode 0 two half frames per picture (the second with its rows reversed),
// mode 1 one raw frame, mode 2 one decoded YUY2 frame. Raw frames carry the 8-bit mosaic packed
// into a 16-bit-per-pixel format: a frame of w x h is w x h x 2 bytes of mosaic.
//
// Threads: each running pin delivers on a streaming thread of its own; every interface call
// and every control below may come from any thread. Faults can be switched on and off while it
// runs: a route that fails, dropped, short or corrupt frames, the device vanishing.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "SimRegisters.h"
#include "platform/CaptureSource.h"

enum class SimModel { FirstModel, SecondModel, ThirdModel, OtherCamera };

// Whether a real scanner of this model reports this value in its mode register: the first model
// 1 or 2, the second and third 0, another camera none.
bool SimModelReportsMode(SimModel model, int mode);

struct SimOptions {
    SimModel Model = SimModel::SecondModel;
    int Mode = -1;               // still mode 0, 1 or 2; -1: the model's own (first 1, others 0)
    // What the mode register holds; -1: Mode. A value the model does not report makes the
    // device deliver decoded stills, as the program then treats it as another camera.
    int ModeRegisterValue = -1;
    SimMedia Film = SimMedia::NegativeFilm;  // in the holder
    SimMedia Print = SimMedia::Photo;        // on the glass when the holder is out
    bool HolderInserted = true;
    bool ExtensionUnitNode2 = false;
    bool VendorSets = true;
    bool BrightnessAuto = false;
    int PreviewFramesPerSecond = 15;
    // The sensor's noise in the raw stills: a standard deviation in mosaic levels (0: none),
    // drawn afresh for each still from a generator seeded with NoiseSeed and the still's number,
    // so that two stills differ and a run is the same every time.
    int SensorNoise = 0;
    unsigned NoiseSeed = 1;
};

// Switches for failing routes and missing interfaces; each may be flipped at any time.
struct SimFaults {
    std::atomic<bool> NoKsControl{false};
    std::atomic<bool> NoKsPropertySet{false};
    std::atomic<bool> NoVideoProcAmp{false};
    std::atomic<bool> XuSetFails{false};
    std::atomic<bool> XuGetFails{false};
    std::atomic<bool> XuNode1Fails{false};
    std::atomic<bool> VendorSet1Fails{false};
    std::atomic<bool> VendorSet2Fails{false};
};

enum class SimFrameFault { None, Drop, Short, Corrupt };

class SimPin;

class SimScanner final : public IBaseFilter,
                         public IKsControl,
                         public IKsPropertySet,
                         public IAMVideoControl,
                         public IAMVideoProcAmp {
public:
    // A new scanner with one reference, owned by the caller.
    static SimScanner* Create(const SimOptions& options);

    // The moniker-style display name with vid_XXXX&pid_XXXX, and the name a user sees.
    std::string DisplayName() const;
    std::string FriendlyName() const;
    const SimOptions& Options() const { return options; }
    int StillMode() const { return stillMode; }

    SimFaults& Faults() { return faults; }
    SimRegisterFile& Registers() { return *registers; }
    SimMedia CurrentMedia() const;
    void SetHolderInserted(bool inserted);
    // The next `count` frames of the pin of `category` get `fault` (each half frame counts).
    void InjectFrameFault(const GUID& category, SimFrameFault fault, int count);
    // The device is unplugged: streams end without another sample, every call fails.
    void Vanish();
    bool Vanished() const { return vanished.load(); }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IBaseFilter
    int GetPinCount() override;
    HRESULT GetPin(int index, IPin** pin) override;
    // IKsControl
    HRESULT KsProperty(KSPROPERTY* property, ULONG propertyLength, void* propertyData, ULONG dataLength,
                       ULONG* bytesReturned) override;
    // IKsPropertySet
    HRESULT Set(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength) override;
    HRESULT Get(REFGUID propSet, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength, DWORD* bytesReturned) override;
    HRESULT QuerySupported(REFGUID propSet, DWORD id, DWORD* typeSupport) override;
    // IAMVideoControl
    HRESULT GetCaps(IPin* pin, LONG* capsFlags) override;
    HRESULT SetMode(IPin* pin, LONG mode) override;
    HRESULT GetMode(IPin* pin, LONG* mode) override;
    // IAMVideoProcAmp
    HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* steppingDelta, LONG* defaultValue,
                     LONG* capsFlags) override;
    HRESULT Set(LONG property, LONG value, LONG flags) override;
    HRESULT Get(LONG property, LONG* value, LONG* flags) override;

    // Frame building for the pins (streaming threads).
    std::vector<std::vector<BYTE>> StillFrames(const GUID& subtype, int width, int height);
    std::vector<BYTE> PreviewFrame(const GUID& subtype, int width, int height);
    SimFrameFault NextFrameFault(const GUID& category);

private:
    explicit SimScanner(const SimOptions& options);
    ~SimScanner();
    bool IsScanner() const { return options.Model != SimModel::OtherCamera; }
    const RgbImage& Scene(SimMedia media, int width, int height);  // scene lock held
    SimIsp CurrentIsp() const;
    // Why a vendor property-set request is refused (S_OK: it is not): an unknown set, a set
    // failing on request, or a record shorter than its 40 bytes.
    HRESULT VendorRequestRefusal(REFGUID propSet, const void* propertyData, DWORD dataLength) const;

    const SimOptions options;
    int stillMode;
    int sensorNoise = 0;
    unsigned noiseSeed = 1;
    std::atomic<unsigned> stillsTaken{0};
    std::atomic<ULONG> refs{1};
    std::unique_ptr<SimRegisterFile> registers;
    SimFaults faults;
    std::atomic<bool> vanished{false};
    std::atomic<bool> holderInserted;
    std::atomic<WORD> latchedAddress{0};        // the chip's read latch, shared by all routes
    std::atomic<LONG> brightness{0};
    std::atomic<bool> brightnessAuto;
    std::unique_ptr<SimPin> capturePin;
    std::unique_ptr<SimPin> stillPin;

    std::mutex faultLock;
    std::map<int, std::deque<SimFrameFault>> frameFaults;  // by pin (0 capture, 1 still); faultLock

    std::mutex sceneLock;
    std::map<std::tuple<int, int, int>, RgbImage> scenes;  // by medium and size; sceneLock
    std::vector<BYTE> previewCache;                          // sceneLock
    std::tuple<int, int, int, unsigned, LONG, bool, GUID> previewKey{};  // sceneLock
    bool previewCached = false;                              // sceneLock
};
