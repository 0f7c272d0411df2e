/*
 * Translates between UVC's little-endian byte layouts and the program's structures, and rebuilds
 * video frames from payloads. ParseUvcUsbLayout walks the descriptors once and collects formats,
 * sizes, endpoints and alternate settings. The encode and decode pairs convert the probe and
 * commit blocks at fixed offsets. UvcFrameAssembler keeps state between calls, so payloads must
 * reach it in the order they were received. Lengths are checked before fields are read, and input
 * that is too short is refused or ends the walk.
 */
#include "UvcProtocol.h"

#include <algorithm>
#include <cstring>

namespace {

// Built byte by byte, so it works at odd addresses and whatever the host's byte order.
WORD Word(const BYTE* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
DWORD Dword(const BYTE* p)
{
    // The top byte is widened first: as an int, a value of 0x80 or more shifted by 24 would reach
    // the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}
void PutWord(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void PutDword(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The frame intervals of a frame descriptor whose bFrameIntervalType is at `typeAt`.
void ReadIntervals(const BYTE* d, std::size_t length, std::size_t typeAt, UvcFrameSize* frame)
{
    if (typeAt >= length)
        return;
    const int type = d[typeAt];
    const std::size_t first = typeAt + 1;
    // Type 0 is a continuous range given as minimum, maximum and step; the step is not kept. Any
    // other type is the number of single intervals that follow.
    if (type == 0 && first + 8 <= length) {
        frame->MinInterval = Dword(d + first);
        frame->MaxInterval = Dword(d + first + 4);
        return;
    }
    DWORD lo = 0xFFFFFFFFu, hi = 0;
    // Stops at the descriptor's end even if the count promises more. Intervals of 333333, 666666
    // and 1000000 give a minimum of 333333 and a maximum of 1000000.
    for (int i = 0; i < type && first + 4 * i + 4 <= length; ++i) {
        lo = std::min(lo, Dword(d + first + 4 * i));
        hi = std::max(hi, Dword(d + first + 4 * i));
    }
    // With no usable interval the frame keeps the values it came with, instead of the starting
    // value of `lo`.
    if (hi > 0) {
        frame->MinInterval = lo;
        frame->MaxInterval = hi;
    }
}

}  // namespace

// The first match wins. The pointer leads into Formats, so it is valid only while the layout lives
// and that vector is not changed.
const UvcFormat* UvcUsbLayout::FormatByFourCC(DWORD fourcc) const
{
    for (const UvcFormat& f : Formats)
        if (f.FourCC == fourcc)
            return &f;
    return nullptr;
}

UvcUsbLayout ParseUvcUsbLayout(const BYTE* data, std::size_t size)
{
    UvcUsbLayout layout;
    // Class-specific descriptors do not name their interface; they belong to the interface
    // descriptor before them. This remembers which kind that was, as the same subtype number means
    // different things in each.
    enum { Other, Control, Streaming } in = Other;
    int alternate = 0;
    UvcFormat* format = nullptr;
    std::size_t at = 0;
    while (data != nullptr && at + 2 <= size) {
        const BYTE* d = data + at;
        const std::size_t length = d[0];
        // A length below 2 would stall the walk or misread it, and one past the end would read
        // outside the data. What was parsed up to here is kept.
        if (length < 2 || at + length > size)
            break;
        at += length;
        const BYTE type = d[1];
        if (type == 0x01 && length >= 18) {
            layout.VendorId = Word(d + 8);
            layout.ProductId = Word(d + 10);
            layout.ProductIndex = d[15];
            layout.SerialIndex = d[16];
        } else if (type == 0x04 && length >= 9) {
            in = Other;
            // The first video control interface wins, and so does the first streaming one below. A
            // repeat of the same number is another alternate setting and is accepted; a different
            // number is skipped along with its descriptors.
            if (d[5] == 0x0E && d[6] == 0x01 && (layout.ControlInterface < 0 || layout.ControlInterface == d[2])) {
                layout.ControlInterface = d[2];
                in = Control;
            } else if (d[5] == 0x0E && d[6] == 0x02 &&
                       (layout.StreamingInterface < 0 || layout.StreamingInterface == d[2])) {
                layout.StreamingInterface = d[2];
                in = Streaming;
                alternate = d[3];
            }
        } else if (type == 0x24 && in == Control && length >= 3) {
            if (d[2] == 0x01 && length >= 5) {
                layout.UvcVersion = Word(d + 3);
            } else if (d[2] == 0x05 && length >= 8 && layout.ProcessingUnit == 0) {
                const std::size_t controlSize = d[7];
                layout.ProcessingUnit = d[3];
                // Bit 0 of the unit's control bits is brightness, present only if the bit field
                // has at least one byte.
                layout.Brightness = controlSize >= 1 && length >= 9 && (d[8] & 0x01);
            }
        } else if (type == 0x24 && in == Streaming && alternate == 0 && length >= 3) {
            const BYTE kind = d[2];
            if (kind == 0x01 && length >= 13) {
                layout.VideoEndpoint = d[6];
                layout.StillMethod = d[9];
            } else if ((kind == 0x04 || kind == 0x10) && length >= 9) {
                // The first four bytes of the format's GUID are its FourCC.
                layout.Formats.push_back({d[3], Dword(d + 5), {}, {}, 0});
                // Taken anew after each push_back, which may move the vector's elements. The frame
                // and still descriptors that follow are added to this format.
                format = &layout.Formats.back();
            } else if (kind == 0x06 && length >= 4) {
                layout.Formats.push_back({d[3], MakeFourCC('M', 'J', 'P', 'G'), {}, {}, 0});
                format = &layout.Formats.back();
            } else if ((kind == 0x05 || kind == 0x07) && format != nullptr && length >= 26) {
                UvcFrameSize frame{d[3], Word(d + 5), Word(d + 7)};
                frame.DefaultInterval = Dword(d + 21);
                ReadIntervals(d, length, 25, &frame);
                format->Frames.push_back(frame);
            } else if (kind == 0x11 && format != nullptr && length >= 26) {
                UvcFrameSize frame{d[3], Word(d + 5), Word(d + 7)};
                // A frame-based descriptor has its default interval at 17 and its interval type at
                // 21, four bytes earlier than the kinds above.
                frame.DefaultInterval = Dword(d + 17);
                ReadIntervals(d, length, 21, &frame);
                format->Frames.push_back(frame);
            } else if (kind == 0x03 && format != nullptr && length >= 5) {
                format->StillEndpoint = d[3];
                // Each size takes four bytes from offset 5, so the third starts at 13. The count
                // is not trusted beyond the descriptor's length.
                for (std::size_t i = 0; i < d[4] && 5 + 4 * i + 4 <= length; ++i)
                    format->StillSizes.push_back({Word(d + 5 + 4 * i), Word(d + 7 + 4 * i)});
            }
        } else if (type == 0x05 && in == Streaming && length >= 7 && (d[2] & 0x80)) {
            const BYTE address = d[2];
            const int kind = d[3] & 0x03;
            const WORD packet = Word(d + 4);
            // The low 11 bits are the packet size and the next two the extra packets per
            // microframe: 0x1400 is 1024 bytes with 2 extra, so 3072.
            const int bytes = (packet & 0x7FF) * (1 + ((packet >> 11) & 0x03));
            // Without an endpoint address from the input header, each isochronous or bulk input
            // endpoint counts as video. Otherwise a bulk endpoint with another address is noted as
            // a still endpoint, once, however many settings repeat it.
            const bool video = layout.VideoEndpoint == 0 || address == layout.VideoEndpoint;
            if (kind == 0x01 && video)
                layout.Alternates.push_back({alternate, address, true, bytes});
            else if (kind == 0x02 && video)
                layout.Alternates.push_back({alternate, address, false, bytes});
            else if (kind == 0x02 &&
                     std::find(layout.StillEndpoints.begin(), layout.StillEndpoints.end(), address) ==
                         layout.StillEndpoints.end())
                layout.StillEndpoints.push_back(address);
        }
    }
    return layout;
}

// The version is binary-coded decimal, 0x0110 for 1.1. Later versions append fields to the 26
// bytes of 1.0, and the length sent has to suit the device.
std::size_t ProbeLength(int uvcVersion)
{
    return uvcVersion >= 0x0150 ? 48 : uvcVersion >= 0x0110 ? 34 : 26;
}

std::vector<BYTE> EncodeProbe(const UvcProbe& probe, std::size_t length)
{
    // At least 26 bytes, so the fixed offsets below always fit. Fields not set here stay zero.
    std::vector<BYTE> b(std::max<std::size_t>(length, 26), 0);
    PutWord(&b[0], probe.Hint);
    b[2] = static_cast<BYTE>(probe.FormatIndex);
    b[3] = static_cast<BYTE>(probe.FrameIndex);
    PutDword(&b[4], probe.FrameInterval);
    PutDword(&b[18], probe.MaxVideoFrameSize);
    PutDword(&b[22], probe.MaxPayloadTransferSize);
    return b;
}

bool DecodeProbe(const BYTE* data, std::size_t size, UvcProbe* probe)
{
    // The first 26 bytes are common to the three lengths, so a longer answer decodes the same way.
    // On false, `probe` is untouched.
    if (data == nullptr || size < 26)
        return false;
    probe->Hint = Word(data);
    probe->FormatIndex = data[2];
    probe->FrameIndex = data[3];
    probe->FrameInterval = Dword(data + 4);
    probe->MaxVideoFrameSize = Dword(data + 18);
    probe->MaxPayloadTransferSize = Dword(data + 22);
    return true;
}

std::vector<BYTE> EncodeStillProbe(const UvcStillProbe& probe)
{
    std::vector<BYTE> b(StillProbeLength, 0);
    b[0] = static_cast<BYTE>(probe.FormatIndex);
    b[1] = static_cast<BYTE>(probe.FrameIndex);
    b[2] = static_cast<BYTE>(probe.CompressionIndex);
    // The block is packed, which puts the two sizes at the odd offsets 3 and 7.
    PutDword(&b[3], probe.MaxVideoFrameSize);
    PutDword(&b[7], probe.MaxPayloadTransferSize);
    return b;
}

bool DecodeStillProbe(const BYTE* data, std::size_t size, UvcStillProbe* probe)
{
    if (data == nullptr || size < StillProbeLength)
        return false;
    probe->FormatIndex = data[0];
    probe->FrameIndex = data[1];
    probe->CompressionIndex = data[2];
    probe->MaxVideoFrameSize = Dword(data + 3);
    probe->MaxPayloadTransferSize = Dword(data + 7);
    return true;
}

// ---- Frames from payloads ----

void UvcFrameAssembler::Reset()
{
    // A partial frame is thrown away, not delivered; the size limit stays.
    current = {};
    open = false;
    fid = -1;
    ended = false;
}

bool UvcFrameAssembler::Add(const BYTE* payload, std::size_t size, std::vector<UvcFrame>* done)
{
    // Byte 0 is the header's length, itself included, and byte 1 its flags. A header longer than
    // the payload would make the data size below wrap around.
    if (payload == nullptr || size < 2 || payload[0] < 2 || payload[0] > size)
        return false;
    const std::size_t header = payload[0];
    const BYTE flags = payload[1];
    const int payloadFid = flags & uvc::FID;
    // FID flips with each new frame, so a flip while one is open means its EOF was lost. The old
    // frame is passed on without being marked broken; for uncompressed video the receiver's size
    // check finds it short.
    if (open && payloadFid != fid) {  // a new frame began before the last one's EOF
        done->push_back(std::move(current));
        current = {};
        open = false;
    } else if (!open && ended && payloadFid == fid) {
        return true;  // the rest of a frame that has ended
    }
    if (!open) {
        // The first payload decides whether the whole frame is a still.
        current.Still = (flags & uvc::STI) != 0;
        open = true;
        ended = false;
        fid = payloadFid;
    }
    if (flags & uvc::ERR)
        current.Broken = true;
    const std::size_t data = size - header;
    // With a limit of 100 and 90 bytes held, a payload of 20 is left out and the frame marked
    // broken. It stays open to absorb its remaining payloads, and memory never exceeds the limit.
    if (current.Bytes.size() + data > limit)
        current.Broken = true;  // more than the device said a frame can hold
    else
        current.Bytes.insert(current.Bytes.end(), payload + header, payload + size);
    // A payload with a header and no data can still end a frame. Broken frames are handed over
    // too, with their mark, so the receiver can count them.
    if (flags & uvc::EOF_) {
        done->push_back(std::move(current));
        current = {};
        open = false;
        ended = true;
    }
    return true;
}
