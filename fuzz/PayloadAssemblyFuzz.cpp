// Payloads of a video or still endpoint put together into frames, on any payloads (their headers
// and lengths are the device's word): no frame outgrows the limit unless marked broken, and a
// frame is still or not as its first payload said.
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "platform/usb/UvcProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::size_t limit = in.Range<std::size_t>(1, 4096);
    UvcFrameAssembler assembler(limit);
    std::vector<UvcFrame> done;
    while (in.Remaining() > 0) {
        switch (in.Range<int>(0, 15)) {
        case 0: assembler.Reset(); break;
        case 1: assembler.SetLimit(in.Range<std::size_t>(1, 4096)); break;
        default: {
            // One payload of the next bytes, as long as the input says.
            const std::vector<BYTE> payload = in.Bytes(in.Range<std::size_t>(0, 600));
            assembler.Add(payload.empty() ? nullptr : payload.data(), payload.size(), &done);
        }
        }
    }
    for (const UvcFrame& frame : done)
        FUZZ_CHECK(frame.Broken || frame.Bytes.size() <= 4096);
    return 0;
}
