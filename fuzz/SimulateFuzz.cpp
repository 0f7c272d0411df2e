// The --simulate option on any argument list: a refusal names what is wrong and leaves the
// command line as it was; an accepted one describes devices the simulator can be built from.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/sim/SimDeviceProvider.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Arguments are separated by NUL bytes, as in argv.
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(static_cast<char>(data[i]));
    }
    SimCommandLine line;
    std::string error;
    if (!ParseSimulateArguments(arguments, line, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(!line.Simulate);
        return 0;
    }
    if (!line.Simulate)
        return 0;
    FUZZ_CHECK(line.Devices.Cameras.size() <= 16);
    const SimOptions& o = line.Devices.Scanner;
    FUZZ_CHECK(o.Mode == -1 || SimModelReportsMode(o.Model, o.Mode));
    FUZZ_CHECK(o.PreviewFramesPerSecond >= 1 && o.PreviewFramesPerSecond <= 60);
    FUZZ_CHECK(line.Devices.DropPreviewFrames >= 0 && line.Devices.DropPreviewFrames <= 1000);
    FUZZ_CHECK(line.Devices.CorruptPreviewFrames >= 0 && line.Devices.CorruptPreviewFrames <= 1000);
    // The devices it describes can be made (and are released again).
    if (line.Devices.Cameras.size() <= 4) {
        CSimDeviceProvider provider(line.Devices);
        FUZZ_CHECK(provider.Devices().size() == line.Devices.Cameras.size());
    }
    return 0;
}
