/*
 * Simulates a UVC camera whose pictures and register answers come from a SimScanner. Control sorts
 * the requests and passes class requests to ClassRequest, which hands them to StreamingRequest or
 * UnitRequest; what these store decides what Ready and Payload do later. Video needs a commit, and
 * on an isochronous profile a non-zero alternate setting, before it flows; a still needs a still
 * commit and then a trigger. Payload cuts frames into pieces behind a two-byte header and keeps
 * its place between calls. A refused class request leaves its reason in lastError.
 */
#include "UvcCameraModel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/MediaTypes.h"
#include "platform/ProductConfig.h"
#include "platform/usb/UvcProtocol.h"

namespace {

using uvc::GET_CUR, uvc::GET_DEF, uvc::GET_INFO, uvc::GET_LEN, uvc::GET_MAX, uvc::GET_MIN, uvc::GET_RES, uvc::SET_CUR;
constexpr int VS_PROBE = uvc::VS_PROBE_CONTROL, VS_COMMIT = uvc::VS_COMMIT_CONTROL,
              VS_STILL_PROBE = uvc::VS_STILL_PROBE_CONTROL, VS_STILL_COMMIT = uvc::VS_STILL_COMMIT_CONTROL,
              VS_STILL_TRIGGER = uvc::VS_STILL_IMAGE_TRIGGER_CONTROL, VS_STREAM_ERROR_CODE = uvc::VS_STREAM_ERROR_CODE_CONTROL,
              PU_BRIGHTNESS = uvc::PU_BRIGHTNESS_CONTROL;
constexpr int VC_REQUEST_ERROR_CODE = 2;
// Error codes of VS_STREAM_ERROR_CODE / VC_REQUEST_ERROR_CODE.
enum : BYTE { ErrNone = 0, ErrWrongState = 2, ErrOutOfRange = 4, ErrInvalidControl = 6, ErrInvalidRequest = 7 };
const std::size_t ProbeBytes = ProbeLength(0x0110);  // the camera is UVC 1.1
constexpr std::size_t StillLength = StillProbeLength;
constexpr int BulkPayload = 32 * UvcBulkPacketSize;  // the driver's largest bulk transfer: one payload each
constexpr DWORD ClockFrequency = 48000000;

// Little-endian, as UVC blocks are: 333333 is stored as 15 16 05 00 in hex. d must already be at
// least at + 4 bytes long.
void Put32(std::vector<BYTE>& d, std::size_t at, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<BYTE>(v >> (8 * i));
}

DWORD Get32(const std::vector<BYTE>& d, std::size_t at)
{
    DWORD v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (at + i < d.size() ? d[at + i] : 0);
    return v;
}

std::vector<BYTE> Le16(int v)
{
    return {static_cast<BYTE>(v & 0xFF), static_cast<BYTE>((v >> 8) & 0xFF)};
}

std::vector<BYTE> StringDescriptor(const std::string& text)
{
    std::vector<BYTE> d = {0, 3};
    // 126 characters make 2 + 252 = 254 bytes, the most the one-byte length can hold at two bytes
    // per character. Each byte becomes a UTF-16 unit with a zero high half, which suits ASCII
    // text.
    for (char c : text.substr(0, 126)) {
        d.push_back(static_cast<BYTE>(c));
        d.push_back(0);
    }
    d[0] = static_cast<BYTE>(d.size());
    return d;
}

GUID SubtypeOf(DWORD fourcc)
{
    return fourcc == MakeFourCC('M', 'J', 'P', 'G') ? MEDIASUBTYPE_MJPG : FourCCGuid(fourcc);
}

}  // namespace

UvcCameraModel::UvcCameraModel(const FakeUvcProfile& profile, SimScanner* scanner, bool stillPattern)
    : profile(profile), layout(ProfileLayout(profile)), scanner(scanner), stillPattern(stillPattern)
{
    descriptors = BuildUvcDescriptors(layout);
    processingUnit = UvcProcessingUnitId(layout);
    videoInterface = profile.InterfaceNumber + 1;
    // These are what a host reads before it sets anything: first format, first size, shortest
    // interval. stillProbe is all zeros if format 1 has no stills, and stillCommit stays empty,
    // which marks that no still has been committed.
    probe = commit = Probe(1, 1, 0);
    stillProbe = StillBlob(1, 1);
    scanner->Set(VideoProcAmp_Brightness, profile.BrightnessDefault, VideoProcAmp_Flags_Manual);
}

UvcCameraModel::~UvcCameraModel()
{
    // The constructor adds no reference, so this gives up the one the caller passed in.
    scanner->Release();
}

void UvcCameraModel::Log(const std::string& text) const
{
    if (log)
        log(text);
}

// Makes a YUY2 picture whose contents show where a byte belongs: its value is the offset in the
// row plus the row number, modulo 256, so row 1 begins with 1. The first 16 bytes are overwritten
// by a stamp with width, height and size in little-endian; 640x480 has the size 614400, stored as
// 00 60 09 00.
std::vector<BYTE> UvcCameraModel::StillPattern(int width, int height)
{
    const std::size_t row = static_cast<std::size_t>(width) * 2;
    std::vector<BYTE> picture(row * static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
        for (std::size_t o = 0; o < row; ++o)
            picture[y * row + o] = static_cast<BYTE>((o + y) & 0xFF);
    const DWORD bytes = static_cast<DWORD>(picture.size());
    const BYTE stamp[16] = {'S', 'T', 'I', 'L', static_cast<BYTE>(width), static_cast<BYTE>(width >> 8),
                            static_cast<BYTE>(height), static_cast<BYTE>(height >> 8), static_cast<BYTE>(bytes),
                            static_cast<BYTE>(bytes >> 8), static_cast<BYTE>(bytes >> 16),
                            static_cast<BYTE>(bytes >> 24), 'Y', 'U', 'Y', '2'};
    std::memcpy(picture.data(), stamp, std::min(sizeof stamp, picture.size()));
    return picture;
}

// The same figure is promised to the host in the probe blocks and used by Payload as its upper
// limit, so the two cannot drift apart.
int UvcCameraModel::PayloadSize() const
{
    return profile.Isochronous ? UvcIsoPacketSize : BulkPayload;
}

// ---- Control transfers ----

int UvcCameraModel::Control(const UsbSetup& s, const std::vector<BYTE>& out, std::vector<BYTE>* in)
{
    // Returns 0 or a negative errno that becomes the transfer's status; -EPIPE stands for a stall.
    // The reply is emptied first so that nothing from an earlier request remains in it.
    in->clear();
    auto answer = [&](std::vector<BYTE> d) {
        // A reply is cut to the length the host asked for: hosts commonly read the first 9 bytes
        // of the configuration to learn its total length, then ask again for all of it.
        d.resize(std::min<std::size_t>(d.size(), s.Length));
        *in = std::move(d);
        return 0;
    };
    const int type = s.Value >> 8, index = s.Value & 0xFF;
    if (s.RequestType == 0x80 && s.Request == 6) {  // GET_DESCRIPTOR
        // descriptors holds the device descriptor followed by the configuration. The first byte is
        // the device descriptor's own length, so it marks where the second begins.
        const std::size_t deviceLength = descriptors.empty() ? 0 : descriptors[0];
        if (type == 1)
            return answer({descriptors.begin(), descriptors.begin() + deviceLength});
        if (type == 2)
            return answer({descriptors.begin() + deviceLength, descriptors.end()});
        if (type == 3) {
            if (index == 0)
                return answer({4, 3, 0x09, 0x04});
            if (index == UvcManufacturerString)
                return answer(StringDescriptor("Vistrel test rig"));
            if (index == UvcProductString)
                return answer(StringDescriptor(profile.Name));
            if (index == UvcSerialString)
                return answer(StringDescriptor(profile.Serial));
            if (index == UvcFunctionString && !profile.FunctionName.empty())
                return answer(StringDescriptor(profile.FunctionName));
        }
        return -EPIPE;
    }
    // The mask drops the two low recipient bits, so device, interface and endpoint (0x80, 0x81,
    // 0x82) all match.
    if ((s.RequestType & 0xFC) == 0x80 && s.Request == 0)  // GET_STATUS
        return answer({0, 0});
    if (s.RequestType == 0x80 && s.Request == 8)  // GET_CONFIGURATION
        return answer({1});
    if (s.RequestType == 0x00 && s.Request == 9)  // SET_CONFIGURATION
        return 0;
    if (s.RequestType == 0x01 && s.Request == 11) {  // SET_INTERFACE
        if (s.Index == videoInterface) {
            alternate = s.Value;
            Log("SET_INTERFACE " + std::to_string(s.Index) + " alternate " + std::to_string(s.Value));
            // On an isochronous profile the host selects alternate 0 to stop the stream, and the
            // unsent rest of the frame is dropped. Fid is carried over, so the frame bit does not
            // start afresh.
            if (profile.Isochronous && alternate == 0)
                video = Sending{{}, 0, false, video.Fid};
        }
        return 0;
    }
    if (s.RequestType == 0x81 && s.Request == 10)  // GET_INTERFACE
        return answer({static_cast<BYTE>(s.Index == videoInterface ? alternate : 0)});
    if ((s.RequestType & 0xFC) == 0x00 && (s.Request == 1 || s.Request == 3)) {  // CLEAR/SET_FEATURE
        if (s.RequestType == 0x02 && s.Request == 1) {
            // The driver ends a bulk stream by clearing the endpoint's halt.
            Log("CLEAR_FEATURE(HALT) endpoint " + std::to_string(s.Index) + ": stream stopped");
            // Only the frames in progress are dropped. streamSet stays true, so a later bulk
            // transfer gets a new frame from its first byte without another commit.
            if ((s.Index & 0xFF) == UvcVideoEndpoint)
                video = Sending{{}, 0, false, video.Fid};
            if ((s.Index & 0xFF) == UvcStillEndpoint)
                still = Sending{};
        }
        return 0;
    }
    if (s.RequestType == 0x21 || s.RequestType == 0xA1) {
        const int status = ClassRequest(s, out, in);
        if (status == 0)
            in->resize(std::min<std::size_t>(in->size(), s.Length));
        return status;
    }
    return -EPIPE;
}

// wIndex holds the entity in its high byte and the interface in its low one; entity 0 means the
// interface itself. An index of 0x0201 thus addresses unit 2 through interface 1 and goes to
// UnitRequest.
int UvcCameraModel::ClassRequest(const UsbSetup& s, const std::vector<BYTE>& out, std::vector<BYTE>* in)
{
    const int entity = s.Index >> 8, iface = s.Index & 0xFF, selector = s.Value >> 8;
    if (iface == videoInterface && entity == 0)
        return StreamingRequest(s, out, in);
    if (iface == profile.InterfaceNumber && entity == 0) {
        if (selector == VC_REQUEST_ERROR_CODE && s.Request == GET_CUR) {
            *in = {lastError};
            return 0;
        }
        lastError = ErrInvalidControl;
        return -EPIPE;
    }
    return UnitRequest(s, out, in);
}

// Serves the brightness control and the extension units. lastError is cleared at entry and set
// again on a refusal, so it tells about the latest request.
int UvcCameraModel::UnitRequest(const UsbSetup& s, const std::vector<BYTE>& out, std::vector<BYTE>* in)
{
    const int entity = s.Index >> 8, selector = s.Value >> 8;
    lastError = ErrNone;
    if (entity == processingUnit && selector == PU_BRIGHTNESS) {
        switch (s.Request) {
        case SET_CUR: {
            if (out.size() != 2)
                break;
            // The cast to int16_t restores the sign: the bytes F6 FF are 65526 as an int and -10
            // after it.
            const int value = static_cast<int16_t>(out[0] | (out[1] << 8));
            if (value < profile.BrightnessMin || value > profile.BrightnessMax)
                break;
            scanner->Set(VideoProcAmp_Brightness, value, VideoProcAmp_Flags_Manual);
            Log("brightness " + std::to_string(value));
            return 0;
        }
        case GET_CUR: {
            LONG value = 0, flags = 0;
            scanner->Get(VideoProcAmp_Brightness, &value, &flags);
            *in = Le16(value);
            return 0;
        }
        case GET_MIN: *in = Le16(profile.BrightnessMin); return 0;
        case GET_MAX: *in = Le16(profile.BrightnessMax); return 0;
        case GET_RES: *in = Le16(profile.BrightnessStep); return 0;
        case GET_DEF: *in = Le16(profile.BrightnessDefault); return 0;
        case GET_LEN: *in = Le16(2); return 0;
        case GET_INFO: *in = {0x03}; return 0;
        default: break;
        }
        lastError = ErrOutOfRange;
        return -EPIPE;
    }
    const bool xu = std::any_of(profile.ExtensionUnits.begin(), profile.ExtensionUnits.end(),
                                [&](const auto& u) { return u.first == entity; });
    if (!xu || selector != 1) {
        lastError = ErrInvalidControl;
        return -EPIPE;
    }
    const std::size_t length = static_cast<std::size_t>(profile.XuLength);
    switch (s.Request) {
    case GET_LEN: *in = Le16(profile.XuLength); return 0;
    case GET_INFO: *in = {static_cast<BYTE>(profile.XuInfo)}; return 0;
    case GET_MIN: case GET_DEF: *in = std::vector<BYTE>(length, 0); return 0;
    case GET_MAX: *in = std::vector<BYTE>(length, 0xFF); return 0;
    case GET_RES: *in = std::vector<BYTE>(length, 0); (*in)[0] = 1; return 0;
    case SET_CUR:
    case GET_CUR: {
        const bool set = s.Request == SET_CUR;
        // The sleep holds up the calling thread; under UsbipServe that delays the streaming
        // payloads as well.
        if (profile.XuDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(profile.XuDelayMs));  // a slow unit
        // A SET is judged by the data that came, a GET by the length asked for; both must equal
        // XuLength exactly.
        if ((set ? out.size() : s.Length) != length) {
            lastError = ErrOutOfRange;
            return -EPIPE;
        }
        if (length != 4) {
            // Not the scanner's request: the unit keeps what it is given.
            std::vector<BYTE>& value = xuValues[entity];
            value.resize(length);
            if (set)
                value = out;
            else
                *in = value;
            return 0;
        }
        // The scanner's register request, as its extension unit takes it.
        KSP_NODE node{};
        node.Property.Set = PROPSETID_ASIC_XU;
        node.Property.Id = 1;
        node.Property.Flags = (set ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET) | KSPROPERTY_TYPE_TOPOLOGY;
        node.NodeId = 1;
        // One 4-byte buffer serves both ways: for a SET it carries the host's bytes, for a GET it
        // is handed back as the answer.
        std::vector<BYTE> data = set ? out : std::vector<BYTE>(4, 0);
        if (FAILED(scanner->KsProperty(&node.Property, sizeof node, data.data(), 4, nullptr))) {
            lastError = ErrInvalidRequest;
            return -EPIPE;
        }
        if (!set)
            *in = data;
        return 0;
    }
    default:
        lastError = ErrInvalidRequest;
        return -EPIPE;
    }
}

// ---- Streaming parameters ----

std::vector<BYTE> UvcCameraModel::Probe(int format, int frame, DWORD interval) const
{
    // Builds the block a host is offered for its wish by moving each part to something the layout
    // has. Format and frame count from 1 and are clamped, so format 9 of 2 becomes 2. Commit
    // relies on this when it uses them as indexes.
    if (layout.Formats.empty())
        return std::vector<BYTE>(ProbeBytes, 0);
    format = std::clamp(format, 1, static_cast<int>(layout.Formats.size()));
    const UvcDeviceLayout::Format& f = layout.Formats[format - 1];
    frame = std::clamp(frame, 1, static_cast<int>(f.Sizes.size()));
    // Intervals are in 100 ns units, so 333333 is about 30 frames per second. It is the only
    // choice when the size has no range of its own.
    DWORD lo = 333333, hi = 333333;
    if (static_cast<std::size_t>(frame) <= f.Intervals.size() && f.Intervals[frame - 1].first > 0)
        lo = f.Intervals[frame - 1].first, hi = std::max(lo, f.Intervals[frame - 1].second);
    // Anything outside the range becomes the shortest interval, not the nearest: with 333333 to
    // 2000000, both 0 and 5000000 give 333333. Callers pass 0 to get this default.
    if (interval < lo || interval > hi)
        interval = lo;
    const auto [w, h] = f.Sizes[frame - 1];
    UvcProbe probe;
    probe.FormatIndex = format;
    probe.FrameIndex = frame;
    probe.FrameInterval = interval;
    probe.MaxVideoFrameSize = static_cast<DWORD>(w) * static_cast<DWORD>(h) * 2;
    probe.MaxPayloadTransferSize = static_cast<DWORD>(PayloadSize());
    std::vector<BYTE> p = EncodeProbe(probe, ProbeBytes);
    Put32(p, 26, ClockFrequency);
    p[30] = 3;  // bmFramingInfo: FID and EOF are used
    p[31] = p[32] = p[33] = 1;
    return p;
}

// An index pair that names no still gives an all-zero block. In other blocks bytes 0 and 1 are a
// valid format and frame index, which StreamingRequest and Payload read back.
std::vector<BYTE> UvcCameraModel::StillBlob(int format, int frame) const
{
    if (!StillIndexes(format, frame))
        return std::vector<BYTE>(StillLength, 0);
    const auto [w, h] = layout.Formats[format - 1].StillSizes[frame - 1];
    UvcStillProbe still;  // no compression patterns: the index is ignored
    still.FormatIndex = format;
    still.FrameIndex = frame;
    still.MaxVideoFrameSize = static_cast<DWORD>(w) * static_cast<DWORD>(h) * 2;
    still.MaxPayloadTransferSize = static_cast<DWORD>(PayloadSize());
    return EncodeStillProbe(still);
}

// Each field is a maximum taken by itself, so the block need not name an existing still. With
// three stills in format 1 and one in format 2, it says format 2, frame 3.
std::vector<BYTE> UvcCameraModel::StillMax() const
{
    UvcStillProbe most;
    for (std::size_t i = 0; i < layout.Formats.size(); ++i) {
        const auto& sizes = layout.Formats[i].StillSizes;
        if (sizes.empty())
            continue;
        most.FormatIndex = static_cast<int>(i + 1);
        most.FrameIndex = std::max(most.FrameIndex, static_cast<int>(sizes.size()));
        for (const auto& [w, h] : sizes)
            most.MaxVideoFrameSize = std::max(most.MaxVideoFrameSize, static_cast<DWORD>(w) * static_cast<DWORD>(h) * 2);
    }
    most.MaxPayloadTransferSize = static_cast<DWORD>(PayloadSize());
    return EncodeStillProbe(most);
}

bool UvcCameraModel::StillIndexes(int format, int frame) const
{
    return format >= 1 && static_cast<std::size_t>(format) <= layout.Formats.size() && frame >= 1 &&
           static_cast<std::size_t>(frame) <= layout.Formats[format - 1].StillSizes.size();
}

// Makes a probe block the running stream setting. p must come from Probe for a layout with
// formats; bytes 2 and 3 then hold format and frame indexes that exist.
void UvcCameraModel::Commit(const std::vector<BYTE>& p)
{
    const UvcDeviceLayout::Format& f = layout.Formats[p[2] - 1];
    stream.FourCC = f.FourCC;
    std::tie(stream.Width, stream.Height) = f.Sizes[p[3] - 1];
    stream.Interval = std::max<DWORD>(Get32(p, 4), 1);
    // Opens the way for video in Ready. The frame being sent is dropped below, since its size and
    // format may no longer match.
    streamSet = true;
    video = Sending{{}, 0, false, video.Fid};
    Log("commit: format " + std::to_string(p[2]) + " (" + FourccText(f.FourCC) + ") frame " + std::to_string(p[3]) +
        " " + std::to_string(stream.Width) + "x" + std::to_string(stream.Height) + " interval " +
        std::to_string(stream.Interval));
}

int UvcCameraModel::StreamingRequest(const UsbSetup& s, const std::vector<BYTE>& out, std::vector<BYTE>* in)
{
    const int selector = s.Value >> 8;
    // Answered before lastError is cleared below; otherwise the host would always read ErrNone.
    if (selector == VS_STREAM_ERROR_CODE && s.Request == GET_CUR) {
        *in = {lastError};
        return 0;
    }
    lastError = ErrNone;
    if (selector == VS_PROBE || selector == VS_COMMIT) {
        switch (s.Request) {
        case SET_CUR: {
            std::vector<BYTE> d = out;
            // A short block is padded with zeros to 26 bytes, the length of the UVC 1.0 form; a
            // zero index or interval is then turned into a valid one by Probe.
            d.resize(std::max<std::size_t>(d.size(), 26), 0);
            UvcProbe asked;
            DecodeProbe(d.data(), d.size(), &asked);
            const std::vector<BYTE> p = Probe(asked.FormatIndex, asked.FrameIndex, asked.FrameInterval);
            if (selector == VS_PROBE) {
                probe = p;
            } else {
                commit = p;
                Commit(p);
            }
            return 0;
        }
        case GET_CUR: *in = selector == VS_PROBE ? probe : commit; return 0;
        case GET_MIN: case GET_DEF: *in = Probe(1, 1, 0); return 0;
        case GET_MAX: *in = Probe(static_cast<int>(layout.Formats.size()), 255, 0); return 0;
        case GET_LEN: *in = Le16(ProbeBytes); return 0;
        case GET_INFO: *in = {0x03}; return 0;
        default: lastError = ErrInvalidRequest; return -EPIPE;
        }
    }
    // Beyond deciding whether the controls exist, this guarantees that at least one format has
    // stills, which the searches below need to come to an end.
    const bool stillControls = profile.StillMethod >= 2 && std::any_of(layout.Formats.begin(), layout.Formats.end(),
                                                                       [](const auto& f) { return !f.StillSizes.empty(); });
    if ((selector == VS_STILL_PROBE || selector == VS_STILL_COMMIT || selector == VS_STILL_TRIGGER) && !stillControls) {
        lastError = ErrInvalidControl;
        return -EPIPE;
    }
    if (selector == VS_STILL_PROBE || selector == VS_STILL_COMMIT) {
        switch (s.Request) {
        case SET_CUR: {
            std::vector<BYTE> d = out;
            d.resize(StillLength, 0);
            UvcStillProbe asked;
            DecodeStillProbe(d.data(), d.size(), &asked);
            int format = asked.FormatIndex, frame = asked.FrameIndex;
            if (!StillIndexes(format, frame)) {
                // A probe is negotiated to the nearest existing still; a commit must name one.
                if (selector == VS_STILL_COMMIT) {
                    lastError = ErrOutOfRange;
                    Log("still commit refused: format " + std::to_string(format) + " frame " + std::to_string(frame));
                    return -EPIPE;
                }
                // For an unusable format the last probed one is taken again, or the search starts
                // at 1 when stillProbe is still all zeros. A frame of 7 in a format with 3 stills
                // becomes 3.
                if (format < 1 || static_cast<std::size_t>(format) > layout.Formats.size() ||
                    layout.Formats[format - 1].StillSizes.empty())
                    format = stillProbe[0] != 0 ? stillProbe[0] : 1;
                while (layout.Formats[format - 1].StillSizes.empty())
                    ++format;
                frame = std::clamp(frame, 1, static_cast<int>(layout.Formats[format - 1].StillSizes.size()));
            }
            (selector == VS_STILL_PROBE ? stillProbe : stillCommit) = StillBlob(format, frame);
            if (selector == VS_STILL_COMMIT) {
                const auto [w, h] = layout.Formats[format - 1].StillSizes[frame - 1];
                Log("still commit: format " + std::to_string(format) + " frame " + std::to_string(frame) + " " +
                    std::to_string(w) + "x" + std::to_string(h));
            }
            return 0;
        }
        case GET_CUR:
            *in = selector == VS_STILL_PROBE || stillCommit.empty() ? stillProbe : stillCommit;
            return 0;
        case GET_MIN: case GET_DEF: {
            int format = 1;
            while (layout.Formats[format - 1].StillSizes.empty())
                ++format;
            *in = StillBlob(format, 1);
            return 0;
        }
        case GET_MAX: *in = StillMax(); return 0;
        case GET_LEN: *in = Le16(StillLength); return 0;
        case GET_INFO: *in = {0x03}; return 0;
        default: lastError = ErrInvalidRequest; return -EPIPE;
        }
    }
    if (selector == VS_STILL_TRIGGER) {
        switch (s.Request) {
        case SET_CUR: {
            const int value = out.empty() ? 0 : out[0];
            Log("still image trigger " + std::to_string(value));
            if (value == uvc::TriggerTransmit || (value == uvc::TriggerTransmitBulk && profile.StillMethod == 3)) {
                if (stillCommit.empty()) {
                    lastError = ErrWrongState;
                    Log("still trigger refused: no still commit yet");
                    return -EPIPE;
                }
                // The trigger only arms the still. Payload starts it when it next begins a frame
                // on that endpoint, so on the video endpoint a preview frame in progress is
                // finished first.
                trigger = value;
                stillEndpointPending = value == uvc::TriggerTransmitBulk ? UvcStillEndpoint : UvcVideoEndpoint;
                return 0;
            }
            if (value == 0 || value == uvc::TriggerAbort) {
                // Only a still that has not started is cancelled; frames already in Payload's
                // queue are sent to the end.
                if (stillEndpointPending != 0)
                    Log("still cancelled before it started");
                trigger = 0;
                stillEndpointPending = 0;
                return 0;
            }
            lastError = ErrOutOfRange;
            return -EPIPE;
        }
        case GET_CUR: *in = {static_cast<BYTE>(trigger)}; return 0;
        case GET_LEN: *in = Le16(1); return 0;
        case GET_INFO: *in = {0x03}; return 0;
        default: lastError = ErrInvalidRequest; return -EPIPE;
        }
    }
    lastError = ErrInvalidControl;
    return -EPIPE;
}

// ---- Payloads ----

std::vector<std::vector<BYTE>> UvcCameraModel::VideoFrames()
{
    const GUID subtype = SubtypeOf(stream.FourCC);
    const bool stillSize = std::any_of(profile.StillSizes.begin(), profile.StillSizes.end(), [&](const UvcStillSize& s) {
        return s.FourCC == stream.FourCC && s.Width == stream.Width && s.Height == stream.Height;
    });
    // A still size that is also streamed carries the scanner's still frames, as the program
    // takes its stills by switching the stream to that size.
    if (stillSize && subtype == MEDIASUBTYPE_YUY2)
        return scanner->StillFrames(subtype, stream.Width, stream.Height);
    return {scanner->PreviewFrame(subtype, stream.Width, stream.Height)};
}

std::vector<std::vector<BYTE>> UvcCameraModel::StillFramesOf(int format, int frame)
{
    // The indexes come from stillCommit, which holds only blocks that passed StillIndexes, so they
    // are used without another check.
    const UvcDeviceLayout::Format& f = layout.Formats[format - 1];
    const auto [w, h] = f.StillSizes[frame - 1];
    const GUID subtype = SubtypeOf(f.FourCC);
    if (stillPattern && subtype == MEDIASUBTYPE_YUY2)
        return {StillPattern(w, h)};
    if (subtype == MEDIASUBTYPE_YUY2)
        return scanner->StillFrames(subtype, w, h);
    return {scanner->PreviewFrame(subtype, w, h)};
}

bool UvcCameraModel::Ready(BYTE endpoint, Clock::time_point now) const
{
    // Frames already begun go out without waiting. On the video endpoint only the start of a new
    // frame waits for nextFrame, and that holds for a still armed there as well.
    if (endpoint == UvcStillEndpoint)
        return !still.Frames.empty() || stillEndpointPending == UvcStillEndpoint;
    if (endpoint != UvcVideoEndpoint || !streamSet || (profile.Isochronous && alternate == 0))
        return false;
    return !video.Frames.empty() || now >= nextFrame;
}

std::vector<BYTE> UvcCameraModel::Payload(BYTE endpoint, std::size_t room, Clock::time_point now)
{
    // Returns one payload of at most room bytes, header included, and is meant to be called after
    // Ready said yes. An empty queue is refilled first, by an armed still in preference to the
    // preview.
    Sending& s = endpoint == UvcStillEndpoint ? still : video;
    if (s.Frames.empty()) {
        const bool stillNow = stillEndpointPending == endpoint && !stillCommit.empty();
        if (stillNow) {
            auto frames = StillFramesOf(stillCommit[0], stillCommit[1]);
            s.Frames.assign(frames.begin(), frames.end());
            s.Still = true;
            stillEndpointPending = 0;
            Log("still: sending " + std::to_string(s.Frames.size()) + " frame(s) of " +
                std::to_string(s.Frames.front().size()) + " bytes with STI");
        } else if (endpoint == UvcVideoEndpoint) {
            // Interval / 10 turns 100 ns units into microseconds, 333333 into 33333. Counting from
            // now when the stream is behind avoids a burst of frames to catch up.
            nextFrame = std::max(now, nextFrame) + std::chrono::microseconds(stream.Interval / 10);
            auto frames = VideoFrames();
            s.Frames.assign(frames.begin(), frames.end());
            s.Still = false;
        }
        s.Offset = 0;
        // The still endpoint without an armed still has no frames and returns nothing at all, not
        // even a header.
        if (s.Frames.empty())
            return {};
    }
    const std::vector<BYTE>& frame = s.Frames.front();
    // The two header bytes come off the limit. A frame of 2000 bytes in payloads of 1024 goes out
    // as 1022 and 978 bytes, the second with the end-of-frame bit.
    const std::size_t take = std::min(frame.size() - s.Offset, std::min<std::size_t>(room, PayloadSize()) - 2);
    const bool eof = s.Offset + take >= frame.size();
    std::vector<BYTE> payload(2 + take);
    payload[0] = 2;
    // The error bit marks every payload of every ErrorEvery-th preview frame.
    const bool error = !s.Still && profile.ErrorEvery > 0 && (framesSent + 1) % profile.ErrorEvery == 0;
    payload[1] = static_cast<BYTE>(0x80 | s.Fid | (eof ? uvc::EOF_ : 0) | (s.Still ? uvc::STI : 0) | (error ? uvc::ERR : 0));
    if (take > 0)
        std::memcpy(payload.data() + 2, frame.data() + s.Offset, take);
    s.Offset += take;
    if (eof) {
        s.Frames.pop_front();
        s.Offset = 0;
        // The frame bit flips after each frame, so a receiver notices a new one even if the
        // payload with the end bit was lost.
        s.Fid ^= 1;
        if (!s.Still) {
            ++framesSent;
        } else if (s.Frames.empty()) {
            // Reached after the last frame of a still. Clearing trigger lets the host see through
            // GET_CUR that it is done. The still did not move nextFrame, so on the video endpoint
            // a preview frame can follow at once.
            ++stillsSent;
            trigger = 0;
            s.Still = false;
            Log("still: sent (" + std::to_string(stillsSent) + " so far); preview resumes");
        }
    }
    return payload;
}
