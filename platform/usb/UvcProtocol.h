// What the USB-level backend needs of the USB video class itself: the layout a camera's
// descriptors give (interfaces, units, formats with their frames and still sizes, endpoints), the
// probe and still-probe records, and the assembly of video frames from payloads.
//
// Pure code; any input is safe. Descriptors and payloads come from the device, so every length is
// checked before it is used: a descriptor running past its end ends the walk, a payload whose
// header is longer than itself is refused, and a frame never grows past its limit.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/WinTypes.h"

namespace uvc {

// Class-specific requests and the VideoStreaming interface's control selectors.
constexpr BYTE SET_CUR = 0x01, GET_CUR = 0x81, GET_MIN = 0x82, GET_MAX = 0x83, GET_RES = 0x84, GET_LEN = 0x85,
               GET_INFO = 0x86, GET_DEF = 0x87;
constexpr BYTE RequestOut = 0x21, RequestIn = 0xA1;  // class request to an interface (or unit)
constexpr int VS_PROBE_CONTROL = 1, VS_COMMIT_CONTROL = 2, VS_STILL_PROBE_CONTROL = 3, VS_STILL_COMMIT_CONTROL = 4,
              VS_STILL_IMAGE_TRIGGER_CONTROL = 5, VS_STREAM_ERROR_CODE_CONTROL = 6;
constexpr int PU_BRIGHTNESS_CONTROL = 2;
// Payload header flags.
constexpr BYTE FID = 0x01, EOF_ = 0x02, STI = 0x20, ERR = 0x40;
// Still trigger values.
constexpr BYTE TriggerTransmit = 1, TriggerTransmitBulk = 2, TriggerAbort = 3;

}  // namespace uvc

struct UvcFrameSize {
    int Index = 0;  // bFrameIndex
    int Width = 0;
    int Height = 0;
    DWORD MinInterval = 333333;  // 100 ns
    DWORD MaxInterval = 333333;
    DWORD DefaultInterval = 333333;
};

struct UvcFormat {
    int Index = 0;  // bFormatIndex
    DWORD FourCC = 0;  // 'MJPG' for MJPEG; else the first four bytes of the format GUID ('YUY2')
    std::vector<UvcFrameSize> Frames;
    std::vector<std::pair<int, int>> StillSizes;  // bFrameIndex of a still is its position + 1
    BYTE StillEndpoint = 0;  // still method 3: the endpoint of the still-image frame descriptor
};

struct UvcAlternate {
    int Alternate = 0;
    BYTE Endpoint = 0;
    bool Isochronous = false;
    int MaxPacketBytes = 0;  // a service interval's bytes: wMaxPacketSize times its transactions
};

struct UvcUsbLayout {
    WORD VendorId = 0, ProductId = 0;
    int SerialIndex = 0, ProductIndex = 0;  // string descriptor indexes of the device
    int UvcVersion = 0x0100;  // bcdUVC
    int ControlInterface = -1;
    int StreamingInterface = -1;
    int ProcessingUnit = 0;  // 0: none
    bool Brightness = false;  // the processing unit's bmControls bit 0
    int StillMethod = 0;
    BYTE VideoEndpoint = 0;  // the input header's bEndpointAddress
    std::vector<UvcFormat> Formats;
    std::vector<UvcAlternate> Alternates;  // the streaming interface's settings with an IN endpoint
    std::vector<BYTE> StillEndpoints;  // bulk IN endpoints that are not the video endpoint

    const UvcFormat* FormatByFourCC(DWORD fourcc) const;
    bool Valid() const { return ControlInterface >= 0 && StreamingInterface >= 0 && !Formats.empty(); }
};

// The device descriptor then one configuration, as sysfs holds them.
UvcUsbLayout ParseUvcUsbLayout(const BYTE* data, std::size_t size);

// The probe and commit record (the first 26 bytes of every version; 34 from UVC 1.1 on, 48 from
// 1.5 on).
struct UvcProbe {
    WORD Hint = 1;  // dwFrameInterval is fixed
    int FormatIndex = 0;
    int FrameIndex = 0;
    DWORD FrameInterval = 0;
    DWORD MaxVideoFrameSize = 0;
    DWORD MaxPayloadTransferSize = 0;
};
std::size_t ProbeLength(int uvcVersion);
std::vector<BYTE> EncodeProbe(const UvcProbe& probe, std::size_t length);
bool DecodeProbe(const BYTE* data, std::size_t size, UvcProbe* probe);  // false when shorter than 26

struct UvcStillProbe {
    int FormatIndex = 0;
    int FrameIndex = 0;
    int CompressionIndex = 1;
    DWORD MaxVideoFrameSize = 0;
    DWORD MaxPayloadTransferSize = 0;
};
constexpr std::size_t StillProbeLength = 11;
std::vector<BYTE> EncodeStillProbe(const UvcStillProbe& probe);
bool DecodeStillProbe(const BYTE* data, std::size_t size, UvcStillProbe* probe);

// One video frame put together from payloads.
struct UvcFrame {
    std::vector<BYTE> Bytes;
    bool Still = false;  // its payloads carry STI
    bool Broken = false;  // a payload had ERR, or the frame outgrew its limit
};

// Puts payloads together into frames: a frame ends at a payload with EOF, or where FID toggles
// (the device then lost the end of the last one). Payloads with the FID of a frame that has
// ended (after its EOF) are left out, as the end of that frame.
class UvcFrameAssembler {
public:
    explicit UvcFrameAssembler(std::size_t limit) : limit(limit) { }
    void SetLimit(std::size_t bytes) { limit = bytes; }
    // Adds one payload; frames it completes go to `done`. False when its header is malformed
    // (the payload is then left out).
    bool Add(const BYTE* payload, std::size_t size, std::vector<UvcFrame>* done);
    void Reset();

private:
    std::size_t limit;
    UvcFrame current;
    bool open = false;  // current has payloads
    int fid = -1;  // FID of the current (or the last ended) frame
    bool ended = false;  // the frame with `fid` has ended with EOF
};
