// The settings-file parser of vistrel-raw on any text, and the chain on whatever it accepted:
// a file may hold any number, and the picture must still come out defined.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "RawSettingsFile.h"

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
    std::vector<BYTE> mosaic(8 * 4), rgb(8 * 4 * 3), y(8 * 4), u(8 * 2), v(8 * 2), yuy2(8 * 4 * 2);
    for (std::size_t i = 0; i < mosaic.size(); ++i)
        mosaic[i] = static_cast<BYTE>(i * 37);
    chain.Width = 8;
    chain.Height = 4;
    chain.RawData = mosaic.data();
    chain.RgbData = rgb.data();
    chain.YPlane = y.data();
    chain.UPlane = u.data();
    chain.VPlane = v.data();
    chain.Yuy2Data = yuy2.data();
    chain.Process();
    chain.RawData = chain.RgbData = chain.YPlane = chain.UPlane = chain.VPlane = chain.Yuy2Data = nullptr;
    return 0;
}
