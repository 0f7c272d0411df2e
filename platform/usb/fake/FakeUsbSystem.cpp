/*
 * Simulates USB video cameras on an in-memory bus, with handles, interface claims, a kernel driver
 * flag, control requests and payload reads. Plugging builds a camera from a profile, and its
 * descriptor bytes go through ParseUvcUsbLayout, whose layout then steers the answers. A client
 * opens a handle, detaches the driver, claims interfaces, sends probe and commit requests and then
 * reads; control requests change the negotiation state from which reads make frames and cut them
 * into payloads. One mutex guards cameras, handles and settings, and a condition variable wakes
 * waiting reads. Calls are logged before they take effect, so a hook can change the bus in
 * between.
 */
#include "FakeUsbSystem.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/ProductConfig.h"
#include "platform/v4l2/V4l2Formats.h"

namespace {

// Only announced in probe answers, for bulk video and for stills. ReadPayloads cuts frames by the
// size its caller passes.
constexpr int kBulkPayload = 16384;
constexpr BYTE kVideoEndpoint = UvcVideoEndpoint, kStillEndpoint = UvcStillEndpoint;
// Beyond this many entries, Log drops the oldest one for each new one.
constexpr std::size_t kMaxLog = 4096;

// The layout spells this format YUY2, as the format GUID does, while the pixel format lookup is
// asked for YUYV; other codes pass unchanged.
GUID SubtypeOfUvc(DWORD fourcc)
{
    return SubtypeOfPixelFormat(fourcc == MakeFourCC('Y', 'U', 'Y', '2') ? MakeFourCC('Y', 'U', 'Y', 'V') : fourcc);
}

const char* SelectorName(int selector)
{
    // Indexed by the VideoStreaming selector, so the order must follow the VS_ constants. Slot 0
    // also stands for selectors out of range.
    static const char* names[] = {"?", "PROBE", "COMMIT", "STILL_PROBE", "STILL_COMMIT", "TRIGGER", "ERROR"};
    return selector >= 1 && selector <= 6 ? names[selector] : names[0];
}

}  // namespace

// One plugged camera with its device-side state, guarded by the system's lock. Unplugging only
// clears Plugged: the entry stays in the map, so old handles still find it and get -ENODEV rather
// than -EBADF.
struct FakeUsbSystem::Camera {
    int Id = 0;
    FakeUvcProfile Profile;
    SimOptions Options;
    bool Isochronous = false;
    SimScanner* Scanner = nullptr;  // one reference
    FakeUsbFaults Faults;
    std::vector<BYTE> Descriptors;
    UvcUsbLayout Layout;
    // Taken from a counter at each plug, so a replugged camera has a new one and entries listed
    // earlier no longer match it.
    int Address = 0;
    bool Plugged = true;
    // One flag for the whole camera, not one per interface.
    bool DriverBound = true;
    std::map<int, int> Claims;  // interface -> handle
    int Alternate = 0;
    // The last accepted probe or commit; both selectors write it. Its indexes are 0 until the
    // first one.
    UvcProbe Probe;
    // Video frames are made only while this is set. A commit sets it; clearing the halt of the
    // video endpoint, alternate 0 on an isochronous camera, or reattaching the driver clears it.
    bool Committed = false;
    UvcStillProbe StillProbe;
    bool StillCommitted = false;
    // Nonzero from an accepted trigger until QueueFrames has queued the still, or until an abort.
    BYTE Trigger = 0;
    BYTE ErrorCode = 0;
    std::deque<Frame> Video, Still;
    // Bytes of the front frame already sent, one per queue. Whoever drops the front frame must set
    // its offset back to 0.
    std::size_t VideoOffset = 0, StillOffset = 0;
    int StillPayloads = 0;  // of the still that is being sent
    // The FID bit for the next payload, toggled after the last payload of a frame. Each endpoint
    // has its own, so a still on its own endpoint doesn't disturb the video sequence.
    BYTE VideoFid = 0, StillFid = 0;
    std::chrono::steady_clock::time_point NextFrame;
};

// ---- Profiles ----

FakeUvcProfile StillOnlyProfileForScanner(const SimOptions& options)
{
    // Keeps only those formats of the scanner's profile that the simulated capture pin also
    // streams. A temporary scanner is created to list them and released again. If the pin isn't
    // found, the list stays empty and no format is kept.
    FakeUvcProfile profile = FakeProfileForScanner(options);
    SimScanner* scanner = SimScanner::Create(options);
    std::vector<V4l2Format> streamed;
    IPin* pin = nullptr;
    if (SUCCEEDED(FindPin(scanner, PIN_CATEGORY_CAPTURE, 0, &pin))) {
        ForEachStreamCap(pin, [&](int, const AM_MEDIA_TYPE& mt) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
            streamed.push_back({PixelFormatOfSubtype(mt.subtype), vih->bmiHeader.biWidth, vih->bmiHeader.biHeight});
        });
        pin->Release();
    }
    scanner->Release();
    std::erase_if(profile.Formats, [&](const V4l2Format& f) {
        return std::none_of(streamed.begin(), streamed.end(), [&](const V4l2Format& s) { return s.SameFrame(f); });
    });
    return profile;
}

// ---- Plugging ----

FakeUsbSystem::FakeUsbSystem() = default;

FakeUsbSystem::~FakeUsbSystem()
{
    // Covers unplugged cameras too, as their entries and scanner references are kept until here.
    for (auto& [id, c] : cameras)
        if (c->Scanner != nullptr)
            c->Scanner->Release();
}

int FakeUsbSystem::Plug(const FakeUvcProfile& profile, const SimOptions& options)
{
    // The camera is built completely before the lock is taken, so other threads see it only when
    // finished.
    auto c = std::make_unique<Camera>();
    c->Profile = profile;
    c->Options = options;
    c->Scanner = SimScanner::Create(options);
    c->Isochronous = profile.Isochronous;
    c->Descriptors = ProfileDescriptors(profile);
    c->Layout = ParseUvcUsbLayout(c->Descriptors.data(), c->Descriptors.size());
    std::lock_guard<std::mutex> guard(lock);
    c->Id = nextCamera++;
    c->Address = nextAddress++;
    // Read before the move, which leaves c empty.
    const int id = c->Id;
    cameras[id] = std::move(c);
    return id;
}

// Open handles remain and get -ENODEV from then on. Waiting reads are woken so that they notice at
// once instead of at their deadline. A second call does nothing.
void FakeUsbSystem::Unplug(int camera)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = cameras.find(camera);
    if (it == cameras.end() || !it->second->Plugged)
        return;
    it->second->Plugged = false;
    if (it->second->Scanner != nullptr)
        it->second->Scanner->Vanish();
    changed.notify_all();
}

// Plugs the same profile in again as a new camera, with a new id, a new address and no faults set.
// Returns -1 for an unknown id. Handles of the old camera stay dead.
int FakeUsbSystem::Replug(int camera)
{
    FakeUvcProfile profile;
    SimOptions options;
    {
        // Held only while copying: Unplug and Plug lock the same mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(lock);
        auto it = cameras.find(camera);
        if (it == cameras.end())
            return -1;
        profile = it->second->Profile;
        options = it->second->Options;
    }
    Unplug(camera);
    const int id = Plug(profile, options);
    std::lock_guard<std::mutex> guard(lock);
    successors[camera] = id;
    return id;
}

// Throws std::out_of_range for an unknown id. The reference outlives the lock and stays valid
// after an unplug, since the entry is kept.
FakeUsbFaults& FakeUsbSystem::Faults(int camera)
{
    std::lock_guard<std::mutex> guard(lock);
    return cameras.at(camera)->Faults;
}

// The pointer is borrowed, with no reference added for the caller; null for an unknown or
// unplugged camera.
SimScanner* FakeUsbSystem::Scanner(int camera)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = cameras.find(camera);
    return it == cameras.end() || !it->second->Plugged ? nullptr : it->second->Scanner;
}

bool FakeUsbSystem::KernelDriverBound(int camera)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = cameras.find(camera);
    return it != cameras.end() && it->second->Plugged && it->second->DriverBound;
}

// Counts handles until they are closed, including those whose camera is gone.
int FakeUsbSystem::OpenHandles()
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(handles.size());
}

// Takes effect when the next frame is scheduled; a due time already set stays as it is.
void FakeUsbSystem::SetFrameInterval(std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> guard(lock);
    frameInterval = interval;
}

// A rate of 0 or less turns the delay off. With `elapse` set, reads hand it the transfer time
// instead of sleeping, so a simulated clock can be used.
void FakeUsbSystem::SetSlowLink(int bytesPerSecond, std::function<void(std::chrono::microseconds)> elapse)
{
    std::lock_guard<std::mutex> guard(lock);
    linkBytesPerSecond = bytesPerSecond;
    linkElapse = std::move(elapse);
}

std::vector<std::string> FakeUsbSystem::CallLog()
{
    std::lock_guard<std::mutex> guard(lock);
    return {log.begin(), log.end()};
}

void FakeUsbSystem::SetCallHook(std::function<void(const std::string&)> h)
{
    std::lock_guard<std::mutex> guard(lock);
    hook = std::move(h);
}

// Takes the lock itself, so callers must not hold it. The hook is copied under the lock and called
// outside it, which lets it call back into this object. For example, a hook that unplugs the
// camera on "CLAIM 1" makes that same claim return -ENODEV.
void FakeUsbSystem::Log(const std::string& entry)
{
    std::function<void(const std::string&)> h;
    {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(entry);
        if (log.size() > kMaxLog)
            log.pop_front();
        h = hook;
    }
    if (h)
        h(entry);
}

// The caller must hold the lock, and the pointer should not be used once it is released without
// looking it up again. Unplugged cameras are returned too.
FakeUsbSystem::Camera* FakeUsbSystem::CameraOf(int handle)
{
    auto h = handles.find(handle);
    if (h == handles.end())
        return nullptr;
    auto c = cameras.find(h->second);
    return c == cameras.end() ? nullptr : c->second.get();
}

// Tells an unknown handle (-EBADF) from one whose camera was unplugged (-ENODEV). The caller must
// hold the lock.
FakeUsbSystem::Camera* FakeUsbSystem::Live(int handle, int* error)
{
    Camera* c = CameraOf(handle);
    *error = c == nullptr ? -EBADF : !c->Plugged ? -ENODEV : 0;
    return *error == 0 ? c : nullptr;
}

// ---- IUsbIo: the bus ----

std::vector<UsbDeviceEntry> FakeUsbSystem::Devices()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<UsbDeviceEntry> out;
    // An empty bus in the profile counts as bus 1; other text must start with a number, or stoi
    // throws.
    for (const auto& [id, c] : cameras)
        if (c->Plugged)
            out.push_back({std::stoi(c->Profile.Bus.empty() ? "1" : c->Profile.Bus), c->Address, c->Profile.DevPath,
                           c->Layout.VendorId, c->Layout.ProductId, c->Profile.Serial, c->Profile.Name});
    return out;
}

// Needs no open handle and finds the camera by address alone. Returns the byte count, or -ENOENT
// once it is unplugged.
int FakeUsbSystem::Descriptors(const UsbDeviceEntry& device, std::vector<BYTE>* bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [id, c] : cameras)
        if (c->Plugged && c->Address == device.Address) {
            *bytes = c->Descriptors;
            return static_cast<int>(bytes->size());
        }
    return -ENOENT;
}

// A camera can be opened several times; rivals only collide when they claim the same interface. An
// entry listed before a replug gives -ENODEV, as its address is gone.
int FakeUsbSystem::Open(const UsbDeviceEntry& device)
{
    Log("OPEN " + std::to_string(device.Address));
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [id, c] : cameras) {
        if (!c->Plugged || c->Address != device.Address)
            continue;
        // Faults hold positive errno values, which are negated here as in the other calls.
        if (const int e = c->Faults.OpenErrno.load(); e != 0)
            return -e;
        const int h = nextHandle++;
        handles[h] = id;
        return h;
    }
    return -ENODEV;
}

// Drops the claims of this handle but doesn't bind the kernel driver again; that takes
// AttachKernelDriver. An unknown handle is harmless.
void FakeUsbSystem::Close(int handle)
{
    Log("CLOSE");
    std::lock_guard<std::mutex> guard(lock);
    // Must come before the handle is erased, since the camera is found through it.
    if (Camera* c = CameraOf(handle))
        std::erase_if(c->Claims, [&](const auto& claim) { return claim.second == handle; });
    handles.erase(handle);
    changed.notify_all();
}

int FakeUsbSystem::KernelDriverActive(int handle, int interfaceNumber)
{
    std::lock_guard<std::mutex> guard(lock);
    int error = 0;
    Camera* c = Live(handle, &error);
    if (c == nullptr)
        return error;
    if (interfaceNumber != c->Layout.ControlInterface && interfaceNumber != c->Layout.StreamingInterface)
        return -ENOENT;
    return c->DriverBound ? 1 : 0;
}

// Frees both interfaces at once: after detaching interface 0, detaching 1 gives -ENOENT and
// KernelDriverActive reports 0 for both.
int FakeUsbSystem::DetachKernelDriver(int handle, int interfaceNumber)
{
    Log("DETACH " + std::to_string(interfaceNumber));
    std::lock_guard<std::mutex> guard(lock);
    int error = 0;
    Camera* c = Live(handle, &error);
    if (c == nullptr)
        return error;
    if (const int e = c->Faults.DetachErrno.load(); e != 0)
        return -e;
    if (!c->DriverBound)
        return -ENOENT;
    c->DriverBound = false;  // the driver lets go of the whole function
    return 0;
}

// Succeeds only for the control interface, and only once no handle has a claim left on the camera.
// So release the streaming interface first as well.
int FakeUsbSystem::AttachKernelDriver(int handle, int interfaceNumber)
{
    Log("ATTACH " + std::to_string(interfaceNumber));
    std::lock_guard<std::mutex> guard(lock);
    int error = 0;
    Camera* c = Live(handle, &error);
    if (c == nullptr)
        return error;
    if (c->DriverBound || c->Claims.count(interfaceNumber))
        return -EBUSY;
    if (interfaceNumber != c->Layout.ControlInterface)
        return -EBUSY;  // the driver binds through its VideoControl interface
    if (!c->Claims.empty())
        return -EBUSY;
    c->DriverBound = true;
    // The negotiated state doesn't survive the driver's return; a later client must commit again.
    c->Committed = c->StillCommitted = false;
    return 0;
}

// Refused while the kernel driver is bound. Claiming again with the same handle succeeds; a claim
// held by another handle gives -EBUSY.
int FakeUsbSystem::ClaimInterface(int handle, int interfaceNumber)
{
    Log("CLAIM " + std::to_string(interfaceNumber));
    std::lock_guard<std::mutex> guard(lock);
    int error = 0;
    Camera* c = Live(handle, &error);
    if (c == nullptr)
        return error;
    if (const int e = c->Faults.ClaimErrno.load(); e != 0)
        return -e;
    if (c->DriverBound)
        return -EBUSY;
    auto it = c->Claims.find(interfaceNumber);
    if (it != c->Claims.end() && it->second != handle)
        return -EBUSY;
    c->Claims[interfaceNumber] = handle;
    return 0;
}

// Only the handle that made the claim can release it; otherwise -ENOENT.
int FakeUsbSystem::ReleaseInterface(int handle, int interfaceNumber)
{
    Log("RELEASE " + std::to_string(interfaceNumber));
    std::lock_guard<std::mutex> guard(lock);
    int error = 0;
    Camera* c = Live(handle, &error);
    if (c == nullptr)
        return error;
    auto it = c->Claims.find(interfaceNumber);
    if (it == c->Claims.end() || it->second != handle)
        return -ENOENT;
    c->Claims.erase(it);
    return 0;
}

int FakeUsbSystem::SetAltSetting(int handle, int interfaceNumber, int alternate)
{
    Log("ALT " + std::to_string(interfaceNumber) + " " + std::to_string(alternate));
    std::lock_guard<std::mutex> guard(lock);
    int error = 0;
    Camera* c = Live(handle, &error);
    if (c == nullptr)
        return error;
    if (!c->Claims.count(interfaceNumber))
        return -ENOENT;
    if (interfaceNumber == c->Layout.StreamingInterface) {
        c->Alternate = alternate;
        // Frames of the old setting are dropped together with the offset into the front one.
        c->Video.clear();
        c->VideoOffset = 0;
        if (c->Isochronous && alternate == 0)
            c->Committed = false;  // no bandwidth: the stream ends
    }
    return 0;
}

// For other endpoints this only checks that the handle is live.
int FakeUsbSystem::ClearHalt(int handle, BYTE endpoint)
{
    Log("CLEAR_HALT " + std::to_string(endpoint));
    std::lock_guard<std::mutex> guard(lock);
    int error = 0;
    Camera* c = Live(handle, &error);
    if (c == nullptr)
        return error;
    // How a host ends a bulk stream: the camera stops sending.
    if (endpoint == kVideoEndpoint) {
        c->Committed = false;
        c->Video.clear();
        c->VideoOffset = 0;
    }
    return 0;
}

// ---- Control requests ----

int FakeUsbSystem::Control(int handle, BYTE requestType, BYTE request, WORD value, WORD index, BYTE* data, WORD length,
                           int)
{
    // The entry holds the whole index, then the selector. A probe set on interface 1 reads
    // "SET_CUR 1 1 PROBE"; a read of selector 2 from unit 2 on interface 0 reads "GET 512 2", as 2
    // * 256 is 512.
    std::string entry = request == uvc::SET_CUR ? "SET_CUR " : "GET ";
    entry.append(std::to_string(index)).append(" ").append(std::to_string(value >> 8));
    if ((index & 0xFF) == 1)
        entry.append(" ").append(SelectorName(value >> 8));
    // One-byte values are logged too, which tells a trigger ("SET_CUR 1 5 TRIGGER 1") from an
    // abort (ending in 3).
    if (request == uvc::SET_CUR && length == 1 && data != nullptr)
        entry.append(" ").append(std::to_string(data[0]));
    Log(entry);
    std::lock_guard<std::mutex> guard(lock);
    int error = 0;
    Camera* c = Live(handle, &error);
    if (c == nullptr)
        return error;
    // The mask drops the direction bit, so both 0x21 and 0xA1 pass. Refusing null data with a
    // length lets the handlers below check only the length before they touch data.
    if ((requestType & 0x7F) != 0x21 || (data == nullptr && length > 0))
        return -EPIPE;
    return Serve(*c, requestType, request, value, index, data, length);
}

int FakeUsbSystem::Serve(Camera& c, BYTE, BYTE request, WORD value, WORD index, BYTE* data, WORD length)
{
    // With index 0x0300 and value 0x0200, the request is for selector 2 of unit 3 on interface 0.
    // The caller holds the lock.
    const int interfaceNumber = index & 0xFF;
    const int unit = index >> 8;
    const int selector = value >> 8;
    if (!c.Claims.count(interfaceNumber))
        return -EPIPE;  // a request the kernel would not pass on for an unclaimed interface
    if (interfaceNumber == c.Layout.StreamingInterface)
        return StreamingRequest(c, request, selector, data, length);
    if (interfaceNumber != c.Layout.ControlInterface)
        return -EPIPE;
    // Writes the low byte first and sends negative values as two's complement: -10 becomes F6 FF.
    auto answer16 = [&](int v) {
        if (length < 2)
            return -EPIPE;
        data[0] = static_cast<BYTE>(v & 0xFF);
        data[1] = static_cast<BYTE>((v >> 8) & 0xFF);
        return 2;
    };
    if (unit == c.Layout.ProcessingUnit && selector == uvc::PU_BRIGHTNESS_CONTROL) {
        const FakeUvcProfile& p = c.Profile;
        switch (request) {
        case uvc::GET_MIN: return answer16(p.BrightnessMin);
        case uvc::GET_MAX: return answer16(p.BrightnessMax);
        case uvc::GET_RES: return answer16(p.BrightnessStep);
        case uvc::GET_DEF: return answer16(p.BrightnessDefault);
        case uvc::GET_INFO:
            if (length < 1)
                return -EPIPE;
            // Bit 0 says the control can be read, bit 1 that it can be set.
            data[0] = 0x03;
            return 1;
        // The current value comes from the scanner, while the limits and default come from the
        // profile.
        case uvc::GET_CUR: {
            LONG v = 0, flags = 0;
            if (FAILED(c.Scanner->Get(VideoProcAmp_Brightness, &v, &flags)))
                return -EPIPE;
            return answer16(v);
        }
        case uvc::SET_CUR: {
            if (length != 2)
                return -EPIPE;
            // The cast restores the sign: F6 FF is 65526 as a plain number but -10 here, which the
            // range check needs.
            const LONG v = static_cast<int16_t>(data[0] | (data[1] << 8));
            if (v < p.BrightnessMin || v > p.BrightnessMax ||
                FAILED(c.Scanner->Set(VideoProcAmp_Brightness, v, VideoProcAmp_Flags_Manual)))
                return -EPIPE;
            return 2;
        }
        default: return -EPIPE;
        }
    }
    // The extension control answers only if the unit is in the profile, the selector is 1, bit 0
    // of XuControls is set and no stall is injected. Otherwise the result is -EPIPE, as for a
    // stalled request.
    const bool xu = std::any_of(c.Profile.ExtensionUnits.begin(), c.Profile.ExtensionUnits.end(),
                                [&](const auto& u) { return u.first == unit; });
    if (!xu || selector != 1 || !(c.Profile.XuControls & 1) || c.Faults.XuStall)
        return -EPIPE;
    switch (request) {
    case uvc::GET_LEN: return answer16(c.Profile.XuLength);
    case uvc::GET_INFO:
        if (length < 1)
            return -EPIPE;
        data[0] = static_cast<BYTE>(c.Profile.XuInfo);
        return 1;
    case uvc::SET_CUR:
    case uvc::GET_CUR: {
        const bool set = request == uvc::SET_CUR;
        // Transfers need exactly 4 bytes, both in the profile and in the request. A profile with
        // another length still reports it through GET_LEN but has its transfers refused.
        if (length != c.Profile.XuLength || c.Profile.XuLength != 4)
            return -EPIPE;
        // Passes the request to the scanner as a kernel streaming property on a node, with `data`
        // as the value buffer. The topology flag marks the property as addressed to a node.
        KSP_NODE node{};
        node.Property.Set = PROPSETID_ASIC_XU;
        node.Property.Id = 1;
        node.Property.Flags = (set ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET) | KSPROPERTY_TYPE_TOPOLOGY;
        node.NodeId = 1;
        return SUCCEEDED(c.Scanner->KsProperty(&node.Property, sizeof(node), data, length, nullptr)) ? length : -EPIPE;
    }
    default: return -EPIPE;
    }
}

int FakeUsbSystem::StreamingRequest(Camera& c, BYTE request, int selector, BYTE* data, WORD length)
{
    const UvcUsbLayout& l = c.Layout;
    // Indexes count from 1 by position: format 2, frame 1 is Formats[1].Frames[0]. Null when out
    // of range.
    auto frameOf = [&](int format, int frame) -> const UvcFrameSize* {
        if (format < 1 || format > static_cast<int>(l.Formats.size()))
            return nullptr;
        const auto& frames = l.Formats[static_cast<std::size_t>(format - 1)].Frames;
        return frame < 1 || frame > static_cast<int>(frames.size()) ? nullptr
                                                                    : &frames[static_cast<std::size_t>(frame - 1)];
    };
    auto stillOf = [&](int format, int frame) -> const std::pair<int, int>* {
        if (format < 1 || format > static_cast<int>(l.Formats.size()))
            return nullptr;
        const auto& sizes = l.Formats[static_cast<std::size_t>(format - 1)].StillSizes;
        return frame < 1 || frame > static_cast<int>(sizes.size()) ? nullptr
                                                                   : &sizes[static_cast<std::size_t>(frame - 1)];
    };
    // Cuts the record to the length asked for and returns the bytes written.
    auto reply = [&](const std::vector<BYTE>& bytes) {
        const std::size_t n = std::min<std::size_t>(length, bytes.size());
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), data);
        return static_cast<int>(n);
    };
    const int payload = c.Isochronous ? UvcIsoPacketSize : kBulkPayload;
    switch (selector) {
    case uvc::VS_PROBE_CONTROL:
    case uvc::VS_COMMIT_CONTROL: {
        if (request == uvc::SET_CUR) {
            UvcProbe asked;
            if (!DecodeProbe(data, length, &asked))
                return -EPIPE;
            // An index out of range is moved to the nearest valid one, not refused: with 3
            // formats, 7 becomes 3. The host must read the probe back to learn what it got.
            asked.FormatIndex = std::clamp(asked.FormatIndex, 1, static_cast<int>(l.Formats.size()));
            const auto& frames = l.Formats[static_cast<std::size_t>(asked.FormatIndex - 1)].Frames;
            asked.FrameIndex = std::clamp(asked.FrameIndex, 1, static_cast<int>(frames.size()));
            const UvcFrameSize* f = frameOf(asked.FormatIndex, asked.FrameIndex);
            if (f == nullptr)
                return -EPIPE;
            // Only 0 is replaced; another interval is kept without comparing it to the frame's
            // range.
            if (asked.FrameInterval == 0)
                asked.FrameInterval = f->DefaultInterval;
            // Two bytes per pixel whatever the format, so 640x480 gives 614400, for MJPEG too.
            asked.MaxVideoFrameSize = static_cast<DWORD>(f->Width * f->Height * 2);
            asked.MaxPayloadTransferSize = static_cast<DWORD>(payload);
            // Checked before the probe is stored, so a refused commit leaves the running stream
            // and its settings as they were.
            if (selector == uvc::VS_COMMIT_CONTROL && c.Faults.CommitStall)
                return -EPIPE;
            c.Probe = asked;
            if (selector == uvc::VS_COMMIT_CONTROL) {
                // These two faults count commits: with Stall at 2, the first commit still gives no
                // preview and the second brings it back.
                for (std::atomic<int>* fault : {&c.Faults.Stall, &c.Faults.BrokenPreview})
                    if (*fault > 0)
                        --*fault;
                c.Committed = true;
                // Frames of the previous format must not reach the new stream. Setting the due
                // time to now lets the first read get a frame without waiting.
                c.Video.clear();
                c.VideoOffset = 0;
                c.NextFrame = std::chrono::steady_clock::now();
            }
            return length;
        }
        // Requests other than SET_CUR get the same record, so minimum, maximum and current values
        // don't differ.
        return reply(EncodeProbe(c.Probe, length));
    }
    case uvc::VS_STILL_PROBE_CONTROL:
    case uvc::VS_STILL_COMMIT_CONTROL: {
        if (request == uvc::SET_CUR) {
            UvcStillProbe asked;
            if (!DecodeStillProbe(data, length, &asked))
                return -EPIPE;
            // A commit is stricter than a probe: with 3 still sizes, probing size 5 gives 3, but
            // committing 5 is refused.
            if (selector == uvc::VS_STILL_COMMIT_CONTROL && stillOf(asked.FormatIndex, asked.FrameIndex) == nullptr)
                return -EPIPE;
            asked.FormatIndex = std::clamp(asked.FormatIndex, 1, static_cast<int>(l.Formats.size()));
            const auto& sizes = l.Formats[static_cast<std::size_t>(asked.FormatIndex - 1)].StillSizes;
            // The format has no stills. This also keeps the bounds of the clamp below in order.
            if (sizes.empty())
                return -EPIPE;
            asked.FrameIndex = std::clamp(asked.FrameIndex, 1, static_cast<int>(sizes.size()));
            const auto* s = stillOf(asked.FormatIndex, asked.FrameIndex);
            asked.CompressionIndex = 1;
            asked.MaxVideoFrameSize = static_cast<DWORD>(s->first * s->second * 2);
            asked.MaxPayloadTransferSize = kBulkPayload;
            c.StillProbe = asked;
            if (selector == uvc::VS_STILL_COMMIT_CONTROL)
                c.StillCommitted = true;
            return length;
        }
        return reply(EncodeStillProbe(c.StillProbe));
    }
    case uvc::VS_STILL_IMAGE_TRIGGER_CONTROL:
        if (request == uvc::GET_CUR)
            return reply({c.Trigger});
        if (request != uvc::SET_CUR || length != 1)
            return -EPIPE;
        // Withdraws a trigger that is still pending; still frames already queued go on being sent.
        if (data[0] == 0 || data[0] == uvc::TriggerAbort) {
            c.Trigger = 0;
            return 1;
        }
        // A trigger needs an earlier still commit, and the bulk trigger also needs still method 3.
        // A refusal can be looked up through the error code request.
        if (!c.StillCommitted || c.Faults.TriggerStall || (data[0] == uvc::TriggerTransmitBulk && l.StillMethod != 3) ||
            data[0] > uvc::TriggerTransmitBulk) {
            c.ErrorCode = 2;  // wrong state
            return -EPIPE;
        }
        // The bulk trigger queues its still at once on the still endpoint. The plain one waits
        // until a video read finds its queue empty and a frame due, so it needs a committed
        // stream.
        c.Trigger = data[0];
        if (c.Trigger == uvc::TriggerTransmitBulk)
            QueueFrames(c, true);
        return 1;
    case uvc::VS_STREAM_ERROR_CODE_CONTROL:
        if (request != uvc::GET_CUR)
            return -EPIPE;
        return reply({c.ErrorCode});
    default: return -EPIPE;
    }
}

// ---- Streams ----

void FakeUsbSystem::QueueFrames(Camera& c, bool stillEndpoint)
{
    // Queues one preview, or the frames of a triggered still. The caller holds the lock. The lower
    // bound of 1 covers a bulk still triggered before any probe, when both indexes are 0; the
    // layout must have at least one format with a frame.
    const UvcFormat& format = c.Layout.Formats[static_cast<std::size_t>(std::max(1, c.Probe.FormatIndex) - 1)];
    const UvcFrameSize& size = format.Frames[static_cast<std::size_t>(std::max(1, c.Probe.FrameIndex) - 1)];
    auto preview = [&] {
        // A broken preview has ERR on each of its payloads, not just the first.
        const bool broken = c.Faults.BrokenPreview > 0;
        return Frame{c.Scanner->PreviewFrame(SubtypeOfUvc(format.FourCC), size.Width, size.Height), false, broken,
                     broken};
    };
    // A stall holds back previews only; a triggered still gets through.
    if (c.Trigger == 0) {
        if (c.Faults.Stall == 0)
            c.Video.push_back(preview());
        return;
    }
    const UvcFormat& stillFormat = c.Layout.Formats[static_cast<std::size_t>(c.StillProbe.FormatIndex - 1)];
    const auto [w, h] = stillFormat.StillSizes[static_cast<std::size_t>(c.StillProbe.FrameIndex - 1)];
    std::deque<Frame>& queue = stillEndpoint ? c.Still : c.Video;
    // Puts a preview before each still frame in the video queue: two still frames give preview,
    // still, preview, still.
    const bool interleave = c.Faults.InterleavePreview && !stillEndpoint;
    if (interleave)
        queue.push_back(preview());
    auto frames = c.Scanner->StillFrames(SubtypeOfUvc(stillFormat.FourCC), w, h);
    // Restarts the count that StillStopsAfter is compared with.
    c.StillPayloads = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (interleave && i > 0)
            queue.push_back(preview());
        Frame f{std::move(frames[i]), true, false, false};
        // Halves only the last still frame, which still ends with EOF, so the loss shows in its
        // size alone.
        if (i + 1 == frames.size() && c.Faults.ShortStill)
            f.Bytes.resize(f.Bytes.size() / 2);
        if (i == 0 && c.Faults.ErrorPayload)
            f.Error = true;
        queue.push_back(std::move(f));
    }
    // Later calls return to previews, and reading the trigger gives 0.
    c.Trigger = 0;
}

// Returns the number of payloads, 0 at the timeout, or a negative errno. The camera is looked up
// on each pass, because the handle may be closed or the camera unplugged while the lock is
// released for waiting.
int FakeUsbSystem::ReadPayloads(int handle, BYTE endpoint, bool isochronous, int payloadSize, int packets,
                                int timeoutMs, std::vector<std::vector<BYTE>>* payloads)
{
    payloads->clear();
    ++reads;
    std::unique_lock<std::mutex> guard(lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Camera* c = CameraOf(handle);
        if (c == nullptr)
            return -EBADF;
        if (!c->Plugged)
            return -ENODEV;
        // Two bytes go to the header, so at least 3 are needed to carry data; with 2, a frame
        // would never get any further.
        if (!c->Claims.count(c->Layout.StreamingInterface) || payloadSize < 3)
            return -EINVAL;
        const bool still = endpoint == kStillEndpoint;
        if (!still && endpoint != kVideoEndpoint)
            return -EINVAL;
        if (!still && isochronous != c->Isochronous)
            return -EINVAL;
        std::deque<Frame>& queue = still ? c->Still : c->Video;
        std::size_t& offset = still ? c->StillOffset : c->VideoOffset;
        BYTE& fid = still ? c->StillFid : c->VideoFid;
        const auto now = std::chrono::steady_clock::now();
        // A frame is made only when the queue is empty and its time has come, so a slow reader
        // finds no backlog.
        if (!still && c->Committed && queue.empty() && now >= c->NextFrame) {
            QueueFrames(*c, false);
            // Counted from now, not from the missed due time. It advances even if a stall queued
            // nothing; otherwise the wait below would return at once, over and over.
            c->NextFrame = now + frameInterval;
        }
        // An isochronous read collects up to `packets` payloads, across frames if need be; a bulk
        // read returns one.
        const int wanted = isochronous ? packets : 1;
        bool unplug = false, stillBegins = false, stillStops = false;
        while (!queue.empty() && static_cast<int>(payloads->size()) < wanted) {
            // Cuts a still off in mid-stream: with a limit of 2, a still of five payloads sends
            // two and never its EOF. Previews queued between the still frames stay and are sent.
            if (queue.front().Still && c->Faults.StillStopsAfter > 0 && c->StillPayloads >= c->Faults.StillStopsAfter) {
                std::erase_if(queue, [](const Frame& f) { return f.Still; });
                offset = 0;  // the front frame was the still's, cut where it stopped
                stillStops = true;
                continue;
            }
            Frame& f = queue.front();
            // With a payload size of 1024, 1022 bytes of data fit, so a frame of 2500 goes out as
            // 1022, 1022 and 456, the last with EOF. An empty frame gives a single payload of just
            // the header.
            const std::size_t room = static_cast<std::size_t>(payloadSize) - 2;
            const std::size_t n = std::min(room, f.Bytes.size() - offset);
            const bool last = offset + n >= f.Bytes.size();
            BYTE flags = fid;
            if (last)
                flags |= uvc::EOF_;
            if (f.Still)
                flags |= uvc::STI;
            if ((f.Error && offset == 0) || f.AllError)
                flags |= uvc::ERR;
            // The shortest header: its own length, then the flags.
            std::vector<BYTE> p = {2, flags};
            p.insert(p.end(), f.Bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     f.Bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
            // The still's first payload is delivered by this call; the next call gets -ENODEV.
            unplug |= f.Still && offset == 0 && c->Faults.UnplugDuringStill;
            stillBegins |= f.Still && offset == 0;
            if (f.Still)
                ++c->StillPayloads;
            payloads->push_back(std::move(p));
            offset += n;
            if (last) {
                queue.pop_front();
                offset = 0;
                fid ^= uvc::FID;
            }
            if (unplug)
                break;
        }
        // Done in place, as Unplug would lock the mutex already held here.
        if (unplug) {
            c->Plugged = false;
            c->Scanner->Vanish();
            changed.notify_all();
        }
        if (!payloads->empty()) {
            std::size_t bytes = 0;
            for (const std::vector<BYTE>& p : *payloads)
                bytes += p.size();
            // Copied while locked. The lock is then released because Log takes it, and so that
            // other calls can run during the transfer time.
            const int rate = linkBytesPerSecond;
            const auto elapse = linkElapse;
            guard.unlock();
            if (stillBegins)
                Log("STILL");
            if (stillStops)
                Log("STILL STOPPED");
            if (rate > 0) {
                // At 1000000 bytes per second, 16384 bytes take 16384 microseconds. The product
                // passes 32 bits, hence the wider type.
                const std::chrono::microseconds took(static_cast<long long>(bytes) * 1000000 / rate);
                if (elapse)
                    elapse(took);
                else
                    std::this_thread::sleep_for(took);
            }
            return static_cast<int>(payloads->size());
        }
        // The cut left nothing to send, so the wait goes on with the same deadline. The next pass
        // checks the camera again, as the log hook may have changed it.
        if (stillStops) {
            guard.unlock();
            Log("STILL STOPPED");
            guard.lock();
            continue;
        }
        // Tested after the queue, so a timeout of 0 still returns what is ready.
        if (now >= deadline)
            return 0;
        // Without a committed video stream no frame comes due by time, so only a notification or
        // the deadline ends the wait. Waking early does no harm, as the loop checks everything
        // again.
        const auto wake = still || !c->Committed ? deadline : std::min(deadline, c->NextFrame);
        changed.wait_until(guard, wake);
    }
}
