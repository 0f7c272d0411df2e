// The settings-file parser of vistrel-raw on any text, and the chain on whatever it accepted:
// a file may hold any number, and the picture must still come out defined.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "RawSettingsFile.h"
#include "tests/processing/RawFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const bool assignment = in.Range<int>(0, 3) == 0;
    const std::string text = in.RestAsText();

    RawProcessSettings settings;
    std::string error;
    const bool ok = assignment ? ApplyAssignment(settings, text, error) : ApplySettingsText(settings, text, error);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }

    static RawUtil chain;
    static_cast<RawProcessSettings&>(chain) = settings;
    std::vector<BYTE> mosaic(8 * 4);
    for (std::size_t i = 0; i < mosaic.size(); ++i)
        mosaic[i] = static_cast<BYTE>(i * 37);
    const RawBuffers buffers(chain, 8, 4, std::move(mosaic));
    chain.Process();
    return 0;
}
