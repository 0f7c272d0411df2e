#include "UvcDescriptorBuilder.h"

#include <cstring>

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

// Appends one descriptor whose first byte becomes its length.
void Add(std::vector<BYTE>& out, std::vector<BYTE> d)
{
    d[0] = static_cast<BYTE>(d.size());
    out.insert(out.end(), d.begin(), d.end());
}

std::vector<BYTE> Interface(int number, int subclass)
{
    return {0, 0x04, static_cast<BYTE>(number), 0, 0, 0x0E, static_cast<BYTE>(subclass), 0, 0};
}

}  // namespace

std::vector<BYTE> BuildUvcDescriptors(const UvcDeviceLayout& layout)
{
    std::vector<BYTE> out;
    std::vector<BYTE> device = {0, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40};
    Put16(device, layout.VendorId);
    Put16(device, layout.ProductId);
    device.insert(device.end(), {0x00, 0x01, 1, 2, 3, 1});
    Add(out, device);

    std::vector<BYTE> config;
    Add(config, {0, 0x02, 0, 0, 2, 1, 0, 0x80, 0xFA});
    // VideoControl: header, camera terminal, extension units.
    Add(config, Interface(layout.InterfaceNumber, 0x01));
    Add(config, {0, 0x24, 0x01, 0x00, 0x01, 0, 0, 0x80, 0x8D, 0x5B, 0x00, 1, static_cast<BYTE>(layout.InterfaceNumber + 1)});
    Add(config, {0, 0x24, 0x02, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
    for (const auto& [unit, guid] : layout.ExtensionUnits) {
        std::vector<BYTE> xu = {0, 0x24, 0x06, static_cast<BYTE>(unit)};
        const auto* g = reinterpret_cast<const BYTE*>(&guid);
        xu.insert(xu.end(), g, g + sizeof(GUID));
        // One control, source 1, 2-byte bmControls.
        xu.insert(xu.end(), {1, 1, 1, 2, layout.XuControls, 0x00, 0});
        Add(config, xu);
    }
    // VideoStreaming: input header, then each format with its frames and still frames.
    Add(config, Interface(layout.InterfaceNumber + 1, 0x02));
    Add(config, {0, 0x24, 0x01, static_cast<BYTE>(layout.Formats.size()), 0, 0, 0x81, 0, 3,
                 static_cast<BYTE>(layout.StillMethod), 0, 0, 1, 0});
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
            Put32(f, format.FourCC);
            f.insert(f.end(), {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
            f.insert(f.end(), {16, 1, 0, 0, 0, 0});
            Add(config, f);
        }
        int frameIndex = 0;
        for (const auto& [w, h] : format.Sizes) {
            std::vector<BYTE> frame = {0, 0x24, static_cast<BYTE>(mjpeg ? 0x07 : 0x05), static_cast<BYTE>(++frameIndex),
                                       0};
            Put16(frame, w);
            Put16(frame, h);
            Put32(frame, 0);
            Put32(frame, 0);
            Put32(frame, static_cast<DWORD>(w * h * 2));
            Put32(frame, 333333);
            frame.push_back(1);
            Put32(frame, 333333);
            Add(config, frame);
        }
        if (!format.StillSizes.empty()) {
            std::vector<BYTE> still = {0, 0x24, 0x03, 0, static_cast<BYTE>(format.StillSizes.size())};
            for (const auto& [w, h] : format.StillSizes) {
                Put16(still, w);
                Put16(still, h);
            }
            still.push_back(0);
            Add(config, still);
        }
    }
    config[2] = static_cast<BYTE>(config.size() & 0xFF);
    config[3] = static_cast<BYTE>(config.size() >> 8);
    out.insert(out.end(), config.begin(), config.end());
    return out;
}
