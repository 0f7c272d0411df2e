// The USB backend's descriptor parser on any bytes (what sysfs holds for a device, which the
// device itself wrote): the layout it finds, and the V4L2 side's reading of the same bytes.
#include <cstdint>

#include "FuzzInput.h"
#include "platform/usb/UvcProtocol.h"
#include "platform/v4l2/UvcDescriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const UvcUsbLayout layout = ParseUvcUsbLayout(data, size);
    for (const UvcFormat& format : layout.Formats)
        FUZZ_CHECK(layout.FormatByFourCC(format.FourCC) != nullptr);
    ParseUvcDescriptors(data, size);
    return 0;
}
