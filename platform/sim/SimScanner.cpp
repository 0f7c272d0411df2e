/*
 * Simulates a scanner, or another USB camera, as a DirectShow filter with a capture pin and a
 * still pin. Each running pin has a streaming thread that waits for its schedule or a trigger,
 * asks the scanner for frames, applies a queued fault and hands the bytes to the callback.
 * Register requests arrive by two routes, KsProperty and the vendor property sets, which share one
 * latched address and one register file; decoded frames are developed from that file's state. The
 * pins call back into their owner, so they must stop before its other members go.
 */
#include "SimScanner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "SimFrames.h"
#include "platform/OutputPin.h"
#include "platform/ProductConfig.h"

namespace {

struct Capability {
    GUID subtype;
    int width, height;
};

constexpr LONG kBrightnessMin = -64;
constexpr LONG kBrightnessMax = 64;

const char* kOtherVendorId = "5E7D";
const char* kOtherProductId = "0A01";

// The other camera leaves the switch and gets the id returned at the end.
const char* ProductIdOf(SimModel model)
{
    switch (model) {
    case SimModel::FirstModel:
        return FirstModelProductIdText;
    case SimModel::SecondModel:
        return SecondModelProductIdText;
    case SimModel::ThirdModel:
        return ThirdModelProductIdText;
    case SimModel::OtherCamera:
        break;
    }
    return kOtherProductId;
}

// Returns a newly built type that the caller must free with DeleteMediaType, or null. The sample
// size is exact for YUY2, 640 x 480 x 2 = 614400 bytes; for MJPG three bytes per pixel serve as
// the nominal size.
AM_MEDIA_TYPE* MediaTypeOf(const Capability& c)
{
    const bool mjpg = c.subtype == MEDIASUBTYPE_MJPG;
    const DWORD bytes = static_cast<DWORD>(c.width) * static_cast<DWORD>(c.height) * (mjpg ? 3u : 2u);
    AM_MEDIA_TYPE* mt = CreateVideoInfoMediaType(c.subtype, c.width, c.height, mjpg ? 24 : 16, c.subtype.Data1, bytes);
    if (mt != nullptr && mjpg) {
        // JPEG frames differ in length, and each one decodes without its neighbours.
        mt->bFixedSizeSamples = FALSE;
        mt->bTemporalCompression = FALSE;
    }
    return mt;
}

// Checks the format tag and block size before the cast, and gives null for anything else, a null
// type included. The result points into `mt` and lives only as long as it does.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE* mt)
{
    if (mt == nullptr || mt->formattype != FORMAT_VideoInfo || mt->pbFormat == nullptr ||
        mt->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Changes bytes in place and keeps the length, so the damage shows only in the content, unlike a
// short frame.
void Corrupt(std::vector<BYTE>& frame, bool jpeg)
{
    if (jpeg) {
        // Wipe the markers after the start of image: no decoder finds a picture in it.
        for (size_t i = 2; i < frame.size() && i < 2 + 256; ++i)
            frame[i] = 0;
        return;
    }
    // A band of garbage across the middle of a raw or decoded frame.
    for (size_t i = frame.size() / 3; i < frame.size() / 2; ++i)
        frame[i] = static_cast<BYTE>((i * 37) ^ 0xA5);
}

}  // namespace

// One output pin: its capabilities, the format in effect, and the streaming thread.
class SimPin final : public COutputPin {
public:
    SimPin(SimScanner& owner, const GUID& category, std::vector<Capability> caps, int defaultIndex)
        : COutputPin(static_cast<IBaseFilter&>(owner), category), owner(owner), caps(std::move(caps))
    {
        // Reads the member, since the parameter of the same name was moved from. at() throws if
        // the default index is outside the list.
        format = MediaTypeOf(this->caps.at(static_cast<size_t>(defaultIndex)));
    }
    ~SimPin()
    {
        // The stream must end before the format is freed, because the streaming thread reads it.
        Stop();  // on the pin's own thread (the last reference went away in its callback) it is let go
        DeleteMediaType(format);
    }

    // A still trigger; false when the pin does not run.
    bool Trigger()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running)
            return false;
        // Triggers are counted, not flagged: two that arrive while a still is being drawn give two
        // further stills.
        ++triggers;
        wake.notify_all();
        return true;
    }
    void Wake()
    {
        // The vanished flag is not guarded by this lock. Taking it here keeps the notification
        // from falling between the streaming thread's test of the flag and its wait, where it
        // would be lost.
        std::lock_guard<std::mutex> guard(lock);
        wake.notify_all();
    }

    // IPin
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mediaType) override
    {
        if (mediaType == nullptr)
            return E_POINTER;
        // The lock keeps SetFormat from freeing the format during the copy.
        std::lock_guard<std::mutex> guard(lock);
        return CopyMediaType(mediaType, format);
    }
    HRESULT Run(SampleCallback callback) override
    {
        if (owner.Vanished())
            return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
        if (!callback)
            return E_POINTER;
        std::unique_lock<std::mutex> guard(lock);
        // `running` is cleared by the streaming thread itself as it ends, so a new Run is refused
        // until the old stream has left its loop.
        if (running)
            return VFW_E_WRONG_STATE;
        // Set before the thread starts, so a trigger sent right after Run returns is accepted.
        // Triggers left over from an earlier run are dropped.
        running = true;
        stopping = false;
        triggers = 0;
        thread.Start(guard, [this, cb = std::move(callback)]() { Stream(cb); });
        return S_OK;
    }
    HRESULT Stop() override
    {
        std::unique_lock<std::mutex> guard(lock);
        // Set under the lock, so the streaming thread sees it either in its test before waiting or
        // through the notification.
        stopping = true;
        wake.notify_all();
        return thread.Join(guard);  // S_FALSE from the callback: the stream ends after it returns
    }

    // IAMStreamConfig
    HRESULT SetFormat(AM_MEDIA_TYPE* mediaType) override
    {
        if (owner.Vanished())
            return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
        // A null media type also gives a null header, so the subtype and major type are read only
        // from an existing one.
        const VIDEOINFOHEADER* vih = VideoInfo(mediaType);
        if (vih == nullptr || mediaType->majortype != MEDIATYPE_Video)
            return VFW_E_INVALIDMEDIATYPE;
        // Subtype, width and height must match a capability exactly. The rest of the request, such
        // as its frame interval, is ignored because the new format is built from the capability.
        for (const Capability& c : caps) {
            if (c.subtype == mediaType->subtype && c.width == vih->bmiHeader.biWidth &&
                c.height == vih->bmiHeader.biHeight) {
                std::lock_guard<std::mutex> guard(lock);
                // The format is fixed while streaming; the pin must be stopped first.
                if (running)
                    return VFW_E_WRONG_STATE;
                // Built before the old format is freed, so a failed allocation leaves the pin with
                // a valid one.
                AM_MEDIA_TYPE* copy = MediaTypeOf(c);
                if (copy == nullptr)
                    return E_OUTOFMEMORY;
                DeleteMediaType(format);
                format = copy;
                return S_OK;
            }
        }
        return VFW_E_INVALIDMEDIATYPE;
    }
    HRESULT GetFormat(AM_MEDIA_TYPE** mediaType) override
    {
        if (mediaType == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(lock);
        *mediaType = CreateMediaType(format);
        return *mediaType != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* streamCaps) override
    {
        if (mediaType == nullptr || streamCaps == nullptr)
            return E_POINTER;
        *mediaType = nullptr;
        // S_FALSE rather than an error tells a caller counting upwards that the list has ended.
        if (index < 0 || index >= static_cast<int>(caps.size()))
            return S_FALSE;
        const Capability& c = caps[static_cast<size_t>(index)];
        *mediaType = MediaTypeOf(c);
        if (*mediaType == nullptr)
            return E_OUTOFMEMORY;
        // Minimum and maximum are equal because each capability has a single size. The interval is
        // in units of 100 ns, so 333333 means about 30 frames a second, whatever preview rate the
        // options set.
        VIDEO_STREAM_CONFIG_CAPS vscc{};
        vscc.guid = FORMAT_VideoInfo;
        vscc.InputSize = {c.width, c.height};
        vscc.MinCroppingSize = vscc.MaxCroppingSize = {c.width, c.height};
        vscc.MinOutputSize = vscc.MaxOutputSize = {c.width, c.height};
        vscc.MinFrameInterval = vscc.MaxFrameInterval = 333333;
        // The caller's buffer must hold a whole VIDEO_STREAM_CONFIG_CAPS; its size is not passed
        // in.
        std::memcpy(streamCaps, &vscc, sizeof(vscc));
        return S_OK;
    }

protected:
    int CapabilityCount() const override { return static_cast<int>(caps.size()); }

private:
    // The streaming thread: preview frames at the frame rate, still frames per trigger.
    void Stream(const SampleCallback& callback)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool still = Category() == PIN_CATEGORY_STILL;
        // Whole milliseconds: 15 frames a second give 1000 / 15 = 66 ms. The lower bound of 1
        // prevents a division by zero.
        const auto period = std::chrono::milliseconds(1000 / std::max(1, owner.Options().PreviewFramesPerSecond));
        // The first preview frame is due at once.
        auto next = start;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            // A still pin sleeps without a time limit until a trigger comes. A preview pin
            // normally wakes by timeout, with its predicate still false, and that is its signal to
            // draw.
            if (still)
                wake.wait(guard, [&] { return stopping || triggers > 0 || owner.Vanished(); });
            else
                wake.wait_until(guard, next, [&] { return stopping || owner.Vanished(); });
            // Tested before the triggers, so stopping discards those still pending.
            if (stopping || owner.Vanished())
                break;
            if (still)
                --triggers;
            // A late frame (a slow callback) moves the schedule instead of bursting to catch up.
            next = std::max(next + period, std::chrono::steady_clock::now());
            // Copied under the lock, because the format may be used only while it is held.
            const GUID subtype = format->subtype;
            const VIDEOINFOHEADER* vih = VideoInfo(format);
            const int width = vih->bmiHeader.biWidth;
            const int height = vih->bmiHeader.biHeight;
            // Drawing and the callback run without the lock, so a callback may call Trigger or
            // Stop on this pin without blocking on it.
            guard.unlock();

            std::vector<std::vector<BYTE>> frames;
            if (still)
                frames = owner.StillFrames(subtype, width, height);
            else
                frames.push_back(owner.PreviewFrame(subtype, width, height));
            for (std::vector<BYTE>& frame : frames) {
                // Tested again for each frame, since the scanner may vanish during the drawing or
                // an earlier callback.
                if (owner.Vanished())
                    break;
                // Faults are used up per frame, not per trigger: in the two-frame raw mode a
                // single Drop loses one half frame and the other is still delivered.
                const SimFrameFault fault = owner.NextFrameFault(Category());
                if (fault == SimFrameFault::Drop)
                    continue;
                LONG length = static_cast<LONG>(frame.size());
                // Only the reported length shrinks, for example from 614400 to 460800 bytes; the
                // buffer stays whole.
                if (fault == SimFrameFault::Short)
                    length = length * 3 / 4;
                else if (fault == SimFrameFault::Corrupt)
                    Corrupt(frame, subtype == MEDIASUBTYPE_MJPG);
                // Seconds since this stream began, so the time starts anew with each Run.
                const double time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                callback(time, frame.data(), length);
            }
            guard.lock();
        }
        // Reached with the lock held, as both ways out of the loop come straight after the wait.
        running = false;
    }

    SimScanner& owner;
    // Never changes after construction, which is why it is read without the lock.
    const std::vector<Capability> caps;
    std::mutex lock;
    std::condition_variable wake;
    AM_MEDIA_TYPE* format = nullptr;  // guarded by lock
    bool running = false;             // guarded by lock
    bool stopping = false;            // guarded by lock
    int triggers = 0;                 // guarded by lock
    CPinThread thread;  // started and joined under the rules of Run and Stop
};

// Tells whether the mode register's value is one that the model can hold; the other camera has
// none.
bool SimModelReportsMode(SimModel model, int mode)
{
    switch (model) {
    case SimModel::FirstModel:
        return mode == 1 || mode == 2;
    case SimModel::SecondModel:
    case SimModel::ThirdModel:
        return mode == 0;
    default:
        return false;
    }
}

// Must come from new, because Release() deletes the object.
SimScanner* SimScanner::Create(const SimOptions& options) { return new SimScanner(options); }

SimScanner::SimScanner(const SimOptions& options)
    : options(options), holderInserted(options.HolderInserted), brightnessAuto(options.BrightnessAuto)
{
    // A negative Mode means that none was chosen: the first model then starts in mode 1, the
    // others in mode 0.
    stillMode = options.Mode >= 0 ? options.Mode : (options.Model == SimModel::FirstModel ? 1 : 0);
    sensorNoise = options.SensorNoise;
    noiseSeed = options.NoiseSeed;
    // An explicit register value may differ from the still mode, so the register can report one
    // mode while the frames follow another.
    const int modeValue = options.ModeRegisterValue >= 0 ? options.ModeRegisterValue : stillMode;
    // Another camera, and a scanner whose mode register holds none of its model's modes (which
    // the program then runs as another camera), deliver decoded frames.
    if (!SimModelReportsMode(options.Model, modeValue))
        stillMode = 2;
    const SimRegisterMap& map =
        options.Model == SimModel::ThirdModel ? AlternativeRegisterMap() : StandardRegisterMap();
    // Decides the type loaded at the start, 0 (Negative) with the holder in and 3 (Photo) without.
    // Another camera counts as having no holder.
    const bool film = IsScanner() && options.HolderInserted;
    registers = std::make_unique<SimRegisterFile>(map, static_cast<BYTE>(modeValue), film ? 0 : 3, film);

    std::vector<Capability> capture;
    std::vector<Capability> still;
    if (IsScanner()) {
        // The order matters: the pins below take their starting format by index, 1 for capture
        // (MJPG 640 x 480) and 0 for still.
        capture = {{MEDIASUBTYPE_MJPG, 1280, 1024}, {MEDIASUBTYPE_MJPG, 640, 480}, {MEDIASUBTYPE_MJPG, 320, 240},
                   {MEDIASUBTYPE_YUY2, 640, 480}};
        switch (stillMode) {
        case 0:
            still = {{MEDIASUBTYPE_YUY2, 640, 480}, {MEDIASUBTYPE_YUY2, 1600, 1056}};
            break;
        case 1:
            still = {{MEDIASUBTYPE_YUY2, 640, 480}, {MEDIASUBTYPE_YUY2, 1184, 1576}};
            break;
        default:
            still = {{MEDIASUBTYPE_MJPG, 1600, 1200}, {MEDIASUBTYPE_YUY2, 640, 480}, {MEDIASUBTYPE_YUY2, 1600, 1200}};
            break;
        }
    } else {
        capture = {{MEDIASUBTYPE_MJPG, 1280, 720}, {MEDIASUBTYPE_MJPG, 640, 480}, {MEDIASUBTYPE_YUY2, 640, 480}};
        still = {{MEDIASUBTYPE_YUY2, 640, 480}, {MEDIASUBTYPE_YUY2, 1280, 960}};
    }
    capturePin = std::make_unique<SimPin>(*this, PIN_CATEGORY_CAPTURE, capture, 1);
    stillPin = std::make_unique<SimPin>(*this, PIN_CATEGORY_STILL, still, 0);
}

SimScanner::~SimScanner()
{
    // Done explicitly before the members are destroyed, because the streaming threads use the
    // registers, the scene cache and the fault queues until they end.
    capturePin.reset();  // each pin joins its streaming thread
    stillPin.reset();
}

std::string SimScanner::DisplayName() const
{
    // Builds a name in the form of a Windows USB device path, with the vendor and product ids in
    // lower case after vid_ and pid_.
    const std::string vid = Lower(IsScanner() ? ScannerVendorIdText : kOtherVendorId);
    const std::string pid = Lower(ProductIdOf(options.Model));
    return "@device:pnp:\\\\?\\usb#vid_" + vid + "&pid_" + pid +
           "&mi_00#sim&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
}

std::string SimScanner::FriendlyName() const
{
    return IsScanner() ? "Vistrel Film Scanner (simulated)" : "USB Camera (simulated)";
}

SimMedia SimScanner::CurrentMedia() const
{
    if (!IsScanner())
        return SimMedia::Photo;
    // Evaluated for each frame, so moving the holder changes the medium from the next frame on
    // without restarting a stream.
    return holderInserted.load() ? options.Film : options.Print;
}

void SimScanner::SetHolderInserted(bool inserted)
{
    // The state is kept twice: here for choosing the medium, and in the register file for the
    // status bit. Both must be set together.
    holderInserted = inserted;
    registers->SetHolderInserted(inserted);
}

void SimScanner::InjectFrameFault(const GUID& category, SimFrameFault fault, int count)
{
    std::lock_guard<std::mutex> guard(faultLock);
    // Any category other than still goes to the capture queue. Faults queue up in order, and a
    // count of zero or less adds nothing.
    auto& queue = frameFaults[category == PIN_CATEGORY_STILL ? 1 : 0];
    for (int i = 0; i < count; ++i)
        queue.push_back(fault);
}

SimFrameFault SimScanner::NextFrameFault(const GUID& category)
{
    std::lock_guard<std::mutex> guard(faultLock);
    auto& queue = frameFaults[category == PIN_CATEGORY_STILL ? 1 : 0];
    if (queue.empty())
        return SimFrameFault::None;
    const SimFrameFault fault = queue.front();
    queue.pop_front();
    return fault;
}

void SimScanner::Vanish()
{
    // Set before the pins are woken, because their waits test it. The streaming threads then leave
    // their loops, and later register requests fail as disconnected.
    vanished = true;
    capturePin->Wake();
    stillPin->Wake();
}

// ---- IUnknown, IBaseFilter ----

HRESULT SimScanner::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown is always answered through IBaseFilter, so the object keeps one identity. The casts
    // are needed because each base interface has its own pointer value.
    if (riid == IID_IUnknown || riid == IID_IBaseFilter)
        *ppv = static_cast<IBaseFilter*>(this);
    else if (riid == IID_IKsControl && IsScanner() && !faults.NoKsControl)
        *ppv = static_cast<IKsControl*>(this);
    else if (riid == IID_IKsPropertySet && IsScanner() && options.VendorSets && !faults.NoKsPropertySet)
        *ppv = static_cast<IKsPropertySet*>(this);
    else if (riid == IID_IAMVideoControl)
        *ppv = static_cast<IAMVideoControl*>(this);
    else if (riid == IID_IAMVideoProcAmp && !faults.NoVideoProcAmp)
        *ppv = static_cast<IAMVideoProcAmp*>(this);
    // The count is raised only on success, so a refused request leaves nothing to release.
    if (*ppv == nullptr)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG SimScanner::AddRef() { return ++refs; }

ULONG SimScanner::Release()
{
    // The new count is kept in a local because the member is gone after the delete.
    const ULONG left = --refs;
    if (left == 0)
        delete this;
    return left;
}

int SimScanner::GetPinCount() { return 2; }

HRESULT SimScanner::GetPin(int index, IPin** pin)
{
    if (pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    // Index 0 is the capture pin and 1 the still pin. The pin is handed out with a reference
    // added, which the caller must release.
    if (index < 0 || index > 1)
        return VFW_E_NOT_FOUND;
    *pin = index == 0 ? capturePin.get() : stillPin.get();
    (*pin)->AddRef();
    return S_OK;
}

// ---- Register routes ----

HRESULT SimScanner::KsProperty(KSPROPERTY* property, ULONG propertyLength, void* propertyData, ULONG dataLength,
                               ULONG* bytesReturned)
{
    // Reading a register takes two calls: a set with 0xFF in the fourth byte latches the address,
    // then a get returns the value. To read 0x1005, set 05 10 00 FF; the get then gives 05 10, the
    // value and 00. A set with 00 in the fourth byte writes the third byte at once.
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (vanished)
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    // The length must cover a KSP_NODE before the cast below reads its node id.
    if (property == nullptr || propertyLength < sizeof(KSP_NODE) || !(property->Flags & KSPROPERTY_TYPE_TOPOLOGY))
        return E_INVALIDARG;
    if (property->Set != PROPSETID_ASIC_XU)
        return HRESULT_ERROR_SET_NOT_FOUND;
    const auto* node = reinterpret_cast<const KSP_NODE*>(property);
    if (property->Id != 1 || !(node->NodeId == 1 || (node->NodeId == 2 && options.ExtensionUnitNode2)))
        return HRESULT_ERROR_NOT_FOUND;
    // This fault affects node 1 only; node 2, where the options provide it, still answers.
    if (node->NodeId == 1 && faults.XuNode1Fails)
        return HRESULT_ERROR_GEN_FAILURE;
    if (propertyData == nullptr || dataLength < 4)
        return E_INVALIDARG;
    auto* data = static_cast<BYTE*>(propertyData);

    if (property->Flags & KSPROPERTY_TYPE_SET) {
        if (faults.XuSetFails)
            return HRESULT_ERROR_GEN_FAILURE;
        // The address comes low byte first.
        const WORD address = static_cast<WORD>(data[0] | (data[1] << 8));
        if (data[3] == 0xFF)
            latchedAddress = address;  // the set step of a read
        else if (data[3] == 0x00)
            registers->Write(address, data[2]);
        else
            return E_INVALIDARG;
    } else if (property->Flags & KSPROPERTY_TYPE_GET) {
        if (faults.XuGetFails)
            return HRESULT_ERROR_GEN_FAILURE;
        // The latched address stays in place, so repeated gets read the same register until
        // another address is latched by either route.
        const WORD address = latchedAddress;
        data[0] = static_cast<BYTE>(address & 0xFF);
        data[1] = static_cast<BYTE>(address >> 8);
        data[2] = registers->Read(address);
        data[3] = 0;
    } else {
        return E_INVALIDARG;
    }
    if (bytesReturned != nullptr)
        *bytesReturned = 4;
    return S_OK;
}

// Holds the checks shared by the vendor Set and Get; S_OK means carry on. The set is judged before
// the buffer, so an unknown set is reported as such even with a null buffer. The 40 bytes are the
// ten DWORDs of a request.
HRESULT SimScanner::VendorRequestRefusal(REFGUID propSet, const void* propertyData, DWORD dataLength) const
{
    if (propSet == PROPSETID_ASIC_REG_1) {
        if (faults.VendorSet1Fails)
            return HRESULT_ERROR_GEN_FAILURE;
    } else if (propSet == PROPSETID_ASIC_REG_2) {
        if (faults.VendorSet2Fails)
            return HRESULT_ERROR_GEN_FAILURE;
    } else {
        return HRESULT_ERROR_SET_NOT_FOUND;
    }
    if (propertyData == nullptr || dataLength < 40)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT SimScanner::Set(REFGUID propSet, DWORD id, void*, DWORD, void* propertyData, DWORD dataLength)
{
    if (vanished)
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (const HRESULT hr = VendorRequestRefusal(propSet, propertyData, dataLength); FAILED(hr))
        return hr;
    // Copied out because the caller's buffer need not be aligned for DWORD access.
    DWORD words[10];
    std::memcpy(words, propertyData, sizeof(words));
    // Word 5 must be 2 for a set and 1 for a get. Word 6 carries the address and word 7 the value,
    // of which the low byte is written.
    if (words[5] != 2)
        return E_INVALIDARG;
    // Property 0 only latches an address for a later Get; property 1 writes a register directly.
    if (id == 0)
        latchedAddress = static_cast<WORD>(words[6]);
    else if (id == 1)
        registers->Write(static_cast<WORD>(words[6]), static_cast<BYTE>(words[7]));
    else
        return HRESULT_ERROR_NOT_FOUND;
    return S_OK;
}

HRESULT SimScanner::Get(REFGUID propSet, DWORD id, void*, DWORD, void* propertyData, DWORD dataLength,
                        DWORD* bytesReturned)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (vanished)
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (const HRESULT hr = VendorRequestRefusal(propSet, propertyData, dataLength); FAILED(hr))
        return hr;
    if (id != 0)
        return HRESULT_ERROR_NOT_FOUND;
    DWORD words[10];
    std::memcpy(words, propertyData, sizeof(words));
    if (words[5] != 1)
        return E_INVALIDARG;
    // Reads the address latched earlier and ignores word 6 of this request. Only word 7 changes in
    // the block handed back.
    words[7] = registers->Read(latchedAddress);
    std::memcpy(propertyData, words, sizeof(words));
    if (bytesReturned != nullptr)
        *bytesReturned = 40;
    return S_OK;
}

HRESULT SimScanner::QuerySupported(REFGUID propSet, DWORD id, DWORD* typeSupport)
{
    if (typeSupport == nullptr)
        return E_POINTER;
    if (propSet != PROPSETID_ASIC_REG_1 && propSet != PROPSETID_ASIC_REG_2)
        return HRESULT_ERROR_SET_NOT_FOUND;
    // Mirrors Set and Get above: property 0 works both ways, property 1 can only be set.
    if (id > 1)
        return HRESULT_ERROR_NOT_FOUND;
    *typeSupport = id == 0 ? 3u : 2u;  // KSPROPERTY_SUPPORT_GET | _SET, or _SET only
    return S_OK;
}

// ---- Still trigger ----

HRESULT SimScanner::GetCaps(IPin* pin, LONG* capsFlags)
{
    if (capsFlags == nullptr)
        return E_POINTER;
    *capsFlags = pin == stillPin.get() ? VideoControlFlag_Trigger : 0;
    return S_OK;
}

HRESULT SimScanner::SetMode(IPin* pin, LONG mode)
{
    if (vanished)
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (pin == nullptr)
        return E_POINTER;
    // Only the still pin accepts a mode; even the capture pin is refused.
    if (pin != static_cast<IPin*>(stillPin.get()))
        return E_INVALIDARG;
    // Each call with the trigger flag asks for one still and fails if the pin is not running. A
    // mode without the flag is accepted and does nothing.
    if (mode & VideoControlFlag_Trigger)
        return stillPin->Trigger() ? S_OK : VFW_E_NOT_RUNNING;
    return S_OK;
}

HRESULT SimScanner::GetMode(IPin* pin, LONG* mode)
{
    if (pin == nullptr || mode == nullptr)
        return E_POINTER;
    *mode = 0;
    return S_OK;
}

// ---- Brightness ----

HRESULT SimScanner::GetRange(LONG property, LONG* min, LONG* max, LONG* steppingDelta, LONG* defaultValue,
                             LONG* capsFlags)
{
    if (!min || !max || !steppingDelta || !defaultValue || !capsFlags)
        return E_POINTER;
    if (property != VideoProcAmp_Brightness)
        return HRESULT_ERROR_NOT_FOUND;
    *min = kBrightnessMin;
    *max = kBrightnessMax;
    *steppingDelta = 1;
    *defaultValue = 0;
    *capsFlags = VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual;
    return S_OK;
}

HRESULT SimScanner::Set(LONG property, LONG value, LONG flags)
{
    if (vanished)
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (property != VideoProcAmp_Brightness)
        return HRESULT_ERROR_NOT_FOUND;
    // The value is ignored in automatic mode, and the last manual brightness stays stored. The
    // flags are compared whole, so automatic and manual combined are refused below.
    if (flags == VideoProcAmp_Flags_Auto) {
        brightnessAuto = true;
        return S_OK;
    }
    if (flags != VideoProcAmp_Flags_Manual || value < kBrightnessMin || value > kBrightnessMax)
        return E_INVALIDARG;
    // Stored before automatic mode is switched off, so a frame drawn in between does not pick up
    // the old manual value.
    brightness = value;
    brightnessAuto = false;
    return S_OK;
}

HRESULT SimScanner::Get(LONG property, LONG* value, LONG* flags)
{
    if (value == nullptr || flags == nullptr)
        return E_POINTER;
    if (vanished)
        return HRESULT_ERROR_DEVICE_NOT_CONNECTED;
    if (property != VideoProcAmp_Brightness)
        return HRESULT_ERROR_NOT_FOUND;
    *value = brightness;
    *flags = brightnessAuto ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual;
    return S_OK;
}

// ---- Frames ----

SimIsp SimScanner::CurrentIsp() const
{
    SimIsp isp = registers->Isp();
    // The brightness is not a register, so it is added to the register state here. Automatic mode
    // counts as no correction.
    isp.Brightness = brightnessAuto ? 0 : brightness.load();
    return isp;
}

// The caller must hold sceneLock and finish with the reference before releasing it, because a
// later call may clear the cache and destroy the picture.
const RgbImage& SimScanner::Scene(SimMedia media, int width, int height)
{
    const auto key = std::make_tuple(static_cast<int>(media), width, height);
    auto it = scenes.find(key);
    if (it == scenes.end()) {
        if (scenes.size() >= 4)
            scenes.clear();  // a handful of sizes are in use at a time
        it = scenes.emplace(key, DrawScene(media, width, height)).first;
    }
    return it->second;
}

std::vector<BYTE> SimScanner::PreviewFrame(const GUID& subtype, int width, int height)
{
    const SimMedia media = CurrentMedia();
    const SimIsp isp = CurrentIsp();
    std::lock_guard<std::mutex> guard(sceneLock);
    // The key gathers what the frame depends on: medium, size, register version, brightness and
    // format. The register version stands in for the whole processing state, so the settings need
    // not be compared one by one.
    const auto key = std::make_tuple(static_cast<int>(media), width, height, registers->Version(), isp.Brightness,
                                     brightnessAuto.load(), subtype);
    // The scene is still, so an unchanged key lets the stored bytes be sent again without
    // developing and encoding them. Only the latest frame is kept.
    if (previewCached && key == previewKey)
        return previewCache;
    const YuvImage developed = DevelopLikeDevice(Scene(media, width, height), media, isp);
    std::vector<BYTE> frame;
    if (subtype == MEDIASUBTYPE_MJPG)
        EncodeJpeg(YuvToRgb(developed), 85, frame);
    else
        frame = PackYuy2(developed);
    previewCache = frame;
    previewKey = key;
    previewCached = true;
    return frame;
}

std::vector<std::vector<BYTE>> SimScanner::StillFrames(const GUID& subtype, int width, int height)
{
    const SimMedia media = CurrentMedia();
    std::vector<std::vector<BYTE>> frames;
    if (stillMode == 0 || stillMode == 1) {
        // The raw modes: a frame of w x h carries 2w x h bytes of mosaic.
        const int mosaicWidth = 2 * width;
        const int mosaicHeight = stillMode == 0 ? 2 * height : height;
        std::vector<BYTE> mosaic;
        {
            // Only the drawing needs the lock; the mosaic is a separate buffer, so noise and
            // splitting do not hold up the preview.
            std::lock_guard<std::mutex> guard(sceneLock);
            mosaic = BuildMosaic(Scene(media, mosaicWidth, mosaicHeight), media);
        }
        // The counter gives each still different noise, while the same seed repeats the same
        // series in another run. It advances only when noise is on.
        if (sensorNoise > 0)
            AddSensorNoise(mosaic, sensorNoise, noiseSeed, stillsTaken++);
        if (stillMode == 1) {
            frames.push_back(std::move(mosaic));
        } else {
            // Split after the noise was added, so both halves belong to one noisy mosaic. The
            // upper rows go out first.
            frames.resize(2);
            SplitHalfFrames(mosaic, mosaicWidth, mosaicHeight, frames[0], frames[1]);
        }
        return frames;
    }
    // Only the decoded mode uses the processing registers and the brightness; the raw modes above
    // return before they are read.
    const SimIsp isp = CurrentIsp();
    YuvImage developed;
    {
        std::lock_guard<std::mutex> guard(sceneLock);
        developed = DevelopLikeDevice(Scene(media, width, height), media, isp);
    }
    frames.emplace_back();
    if (subtype == MEDIASUBTYPE_MJPG)
        EncodeJpeg(YuvToRgb(developed), 90, frames.back());
    else
        frames.back() = PackYuy2(developed);
    return frames;
}
