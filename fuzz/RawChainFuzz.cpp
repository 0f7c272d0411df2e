// The raw chain with any value in every settings field, on mosaics of any even size: it must
// stay defined (the sanitizers watch every sum), and its fast form must give the bytes of the
// reference stages.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "processing/RawUtil.h"
#include "tests/processing/RawFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const int w = 2 * in.Range<int>(1, 80);
    const int h = 2 * in.Range<int>(1, 12);

    RawProcessSettings s;
    // Flags and small enumerations from their meaningful ranges most of the time, any int else.
    for (int* flag : {&s.RgbGammaEnable, &s.ReverseGamma, &s.YEdgeEnhanceEn, &s.YGammaEnable, &s.UVGainEn,
                      &s.Monochrome, &s.YUVProcEnable, &s.NegativeImplementationType, &s.YUVDisplayChannel})
        *flag = in.Flag() ? in.Any<int>() : in.Range<int>(0, 3);
    for (int* field : {&s.RGain, &s.GGain, &s.BGain, &s.ROffset, &s.GOffset, &s.BOffset, &s.Brightness, &s.Contrast,
                       &s.ContrastPivot, &s.YEdgeGain})
        *field = in.Any<int>();
    for (int& entry : s.OutputColorMatrix)
        entry = in.Any<int>();
    for (BYTE* field : {&s.YEdgeThd, &s.UVGain1, &s.UVGain2, &s.UVGain3, &s.UVGain4})
        *field = in.Any<BYTE>();
    const std::vector<std::uint8_t> rgbCurve = in.Bytes(24), yCurve = in.Bytes(18);
    std::copy(rgbCurve.begin(), rgbCurve.end(), s.RGBGammaCurve);
    std::copy(yCurve.begin(), yCurve.end(), s.YGammaCurve);
    std::vector<BYTE> mosaic = in.Rest();
    mosaic.resize(std::size_t(w) * h);

    static RawUtil reference, fast;
    static_cast<RawProcessSettings&>(reference) = s;
    static_cast<RawProcessSettings&>(fast) = s;
    reference.Form = RawUtil::ChainForm::Reference;
    fast.Form = RawUtil::ChainForm::Fast;
    const RawBuffers a(reference, w, h, mosaic), b(fast, w, h, mosaic);
    reference.Process();
    fast.Process();
    FUZZ_CHECK(a.Rgb == b.Rgb);
    FUZZ_CHECK(a.Raw == b.Raw);
    return 0;
}
