/*
 * Assembles a camera's descriptors as one byte vector: the device descriptor first, then a
 * configuration gathered in a vector of its own. Helpers make the bytes of single descriptors with
 * 0 in the length place, and Add fills that length in as it appends. Totals that cover several
 * descriptors are written back with Set16 once the covered part is complete, so the order of
 * appending decides what they count. Unit ids are worked out from the layout alone, so a caller
 * who asks for them separately gets the ids the bytes contain.
 */
#include "UvcDescriptorBuilder.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

void Put16(std::vector<BYTE>& d, int v)
{
    d.push_back(static_cast<BYTE>(v & 0xFF));
    d.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
}

void Put32(std::vector<BYTE>& d, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        d.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Overwrites two bytes already in place, low byte first; both `at` and `at + 1` must lie inside
// the vector.
void Set16(std::vector<BYTE>& d, std::size_t at, std::size_t v)
{
    d[at] = static_cast<BYTE>(v & 0xFF);
    d[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

// Appends one descriptor whose first byte becomes its length.
void Add(std::vector<BYTE>& out, std::vector<BYTE> d)
{
    // The length field is a single byte, so a descriptor must stay within 255 bytes. For the
    // still-image one that means at most 62 sizes: 5 + 62 * 4 + 1 = 254.
    d[0] = static_cast<BYTE>(d.size());
    out.insert(out.end(), d.begin(), d.end());
}

std::vector<BYTE> Interface(int number, int alternate, int endpoints, int subclass, BYTE name)
{
    return {0, 0x04, static_cast<BYTE>(number), static_cast<BYTE>(alternate), static_cast<BYTE>(endpoints), 0x0E,
            static_cast<BYTE>(subclass), 0, name};
}

std::vector<BYTE> Endpoint(BYTE address, BYTE attributes, int maxPacket, BYTE interval)
{
    std::vector<BYTE> e = {0, 0x05, address, attributes};
    Put16(e, maxPacket);
    e.push_back(interval);
    return e;
}

// Walks up from id 2 and counts `skip` down at free ids only, because && reaches it after the
// search. With extension units 2 and 4, skip 0 gives 3 and skip 1 gives 5.
int FreeId(const UvcDeviceLayout& layout, int skip)
{
    for (int id = UvcCameraTerminalId + 1;; ++id)
        if (std::none_of(layout.ExtensionUnits.begin(), layout.ExtensionUnits.end(),
                         [&](const auto& xu) { return xu.first == id; }) &&
            skip-- == 0)
            return id;
}

}  // namespace

int UvcProcessingUnitId(const UvcDeviceLayout& layout)
{
    return FreeId(layout, 0);
}

int UvcOutputTerminalId(const UvcDeviceLayout& layout)
{
    return FreeId(layout, 1);
}

std::vector<BYTE> BuildUvcDescriptors(const UvcDeviceLayout& layout)
{
    std::vector<BYTE> out;
    std::vector<BYTE> device = {0, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40};
    Put16(device, layout.VendorId);
    Put16(device, layout.ProductId);
    device.insert(device.end(), {0x00, 0x01, UvcManufacturerString, UvcProductString, UvcSerialString, 1});
    Add(out, device);

    const int vc = layout.InterfaceNumber;
    const BYTE function = layout.FunctionName ? UvcFunctionString : 0;
    // Kept apart from `out` so that offsets and the total length count from the configuration's
    // own start, not from the device descriptor.
    std::vector<BYTE> config;
    Add(config, {0, 0x02, 0, 0, 2, 1, 0, 0x80, 0xFA});
    Add(config, {0, 0x0B, static_cast<BYTE>(vc), 2, 0x0E, 0x03, 0, function});

    // VideoControl: camera terminal -> processing unit (brightness) -> extension units -> output
    // terminal, one chain, so every unit is part of the video chain the driver builds.
    Add(config, Interface(vc, 0, 0, 0x01, function));
    const std::size_t header = config.size();
    // The two zeros at offset 5 hold the place of the total length, which is known only after the
    // output terminal.
    std::vector<BYTE> vcHeader = {0, 0x24, 0x01, 0x10, 0x01, 0, 0};
    Put32(vcHeader, 48000000);
    vcHeader.insert(vcHeader.end(), {1, static_cast<BYTE>(vc + 1)});
    Add(config, vcHeader);
    Add(config, {0, 0x24, 0x02, UvcCameraTerminalId, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
    const int pu = UvcProcessingUnitId(layout);
    Add(config, {0, 0x24, 0x05, static_cast<BYTE>(pu), UvcCameraTerminalId, 0, 0, 2, 0x01, 0x00, 0, 0});
    int source = pu;
    for (const auto& [unit, guid] : layout.ExtensionUnits) {
        std::vector<BYTE> xu = {0, 0x24, 0x06, static_cast<BYTE>(unit)};
        // The GUID goes out as it lies in memory; on a little-endian host that is the byte order
        // USB descriptors use.
        const auto* g = reinterpret_cast<const BYTE*>(&guid);
        xu.insert(xu.end(), g, g + sizeof(GUID));
        // One control, one source, 2-byte bmControls.
        xu.insert(xu.end(), {1, 1, static_cast<BYTE>(source), 2, layout.XuControls, 0x00, 0});
        Add(config, xu);
        // Each unit reads from the one before it. With extension units 3 and 4 the processing unit
        // is 2, unit 3 reads from 2, unit 4 from 3, and output terminal 5 from 4.
        source = unit;
    }
    const int ot = UvcOutputTerminalId(layout);
    Add(config, {0, 0x24, 0x03, static_cast<BYTE>(ot), 0x01, 0x01, 0, static_cast<BYTE>(source), 0});
    // Must run before the streaming interface is appended: the total covers the class-specific
    // VideoControl descriptors only, from this header to the output terminal.
    Set16(config, header + 5, config.size() - header);

    // VideoStreaming: input header, then each format with its frames and still frames.
    const bool stillEndpoint = layout.StillMethod == 3;
    // Alternate setting 0 lists bulk endpoints only; an isochronous video endpoint waits for
    // setting 1, so that setting 0 takes no bandwidth.
    const int bulkEndpoints = (layout.Isochronous ? 0 : 1) + (stillEndpoint ? 1 : 0);
    Add(config, Interface(vc + 1, 0, bulkEndpoints, 0x02, 0));
    const std::size_t vsHeader = config.size();
    std::vector<BYTE> input = {0, 0x24, 0x01, static_cast<BYTE>(layout.Formats.size()), 0, 0, UvcVideoEndpoint, 0,
                               static_cast<BYTE>(ot), static_cast<BYTE>(layout.StillMethod), 0, 0, 1};
    // One control byte for each format, matching the control size of 1 that ends the fixed part.
    input.insert(input.end(), layout.Formats.size(), 0);
    Add(config, input);
    int formatIndex = 0;
    for (const UvcDeviceLayout::Format& format : layout.Formats) {
        ++formatIndex;
        const bool mjpeg = format.FourCC == MakeFourCC('M', 'J', 'P', 'G');
        if (mjpeg) {
            Add(config, {0, 0x24, 0x06, static_cast<BYTE>(formatIndex), static_cast<BYTE>(format.Sizes.size()), 1, 1,
                         0, 0, 0, 0});
        } else {
            std::vector<BYTE> f = {0, 0x24, 0x04, static_cast<BYTE>(formatIndex),
                                   static_cast<BYTE>(format.Sizes.size())};
            // The FourCC is the first four bytes of the format GUID; the twelve that follow are
            // the fixed tail shared by FourCC-based media GUIDs.
            Put32(f, format.FourCC);
            f.insert(f.end(), {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
            f.insert(f.end(), {16, 1, 0, 0, 0, 0});
            Add(config, f);
        }
        for (std::size_t i = 0; i < format.Sizes.size(); ++i) {
            const auto [w, h] = format.Sizes[i];
            DWORD lo = 333333, hi = 333333;
            // Intervals may be shorter than Sizes. A minimum of 0 counts as not given, which also
            // keeps the division by `lo` below from dividing by zero.
            if (i < format.Intervals.size() && format.Intervals[i].first > 0)
                std::tie(lo, hi) = format.Intervals[i];
            hi = std::max(lo, hi);
            const DWORD bytes = static_cast<DWORD>(w) * static_cast<DWORD>(h) * 2;
            // Bits per second at the shortest interval, capped at what 32 bits hold. 640x480 at
            // 333333 gives 614400 bytes a frame and a rate of 147456147.
            const DWORD rate = static_cast<DWORD>(std::min<unsigned long long>(
                0xFFFFFFFFull, static_cast<unsigned long long>(bytes) * 8 * 10000000 / lo));
            std::vector<BYTE> frame = {0, 0x24, static_cast<BYTE>(mjpeg ? 0x07 : 0x05), static_cast<BYTE>(i + 1), 0};
            Put16(frame, w);
            Put16(frame, h);
            Put32(frame, rate);
            Put32(frame, rate);
            Put32(frame, bytes);
            Put32(frame, lo);
            // Discrete intervals: the minimum, and the maximum when it differs.
            frame.push_back(static_cast<BYTE>(lo == hi ? 1 : 2));
            Put32(frame, lo);
            if (lo != hi)
                Put32(frame, hi);
            Add(config, frame);
        }
        if (!format.StillSizes.empty()) {
            std::vector<BYTE> still = {0, 0x24, 0x03, static_cast<BYTE>(stillEndpoint ? UvcStillEndpoint : 0),
                                       static_cast<BYTE>(format.StillSizes.size())};
            for (const auto& [w, h] : format.StillSizes) {
                Put16(still, w);
                Put16(still, h);
            }
            still.push_back(0);
            Add(config, still);
        }
        Add(config, {0, 0x24, 0x0D, 1, 1, 4});
    }
    // Written before the endpoints are appended, since they do not belong to this total; it runs
    // from the input header to the last format's closing descriptor.
    Set16(config, vsHeader + 4, config.size() - vsHeader);
    if (!layout.Isochronous)
        Add(config, Endpoint(UvcVideoEndpoint, 0x02, UvcBulkPacketSize, 0));
    if (stillEndpoint)
        Add(config, Endpoint(UvcStillEndpoint, 0x02, UvcBulkPacketSize, 0));
    if (layout.Isochronous) {
        // Alternate setting 1 carries the isochronous endpoint (asynchronous; 1024 bytes, two
        // more transactions a microframe).
        Add(config, Interface(vc + 1, 1, 1 + (stillEndpoint ? 1 : 0), 0x02, 0));
        Add(config, Endpoint(UvcVideoEndpoint, 0x05, 1024 | (2 << 11), 1));
        if (stillEndpoint)
            Add(config, Endpoint(UvcStillEndpoint, 0x02, UvcBulkPacketSize, 0));
    }
    // Has to come last, because this total covers everything in the configuration, endpoints and
    // alternate setting included.
    Set16(config, 2, config.size());
    out.insert(out.end(), config.begin(), config.end());
    return out;
}
