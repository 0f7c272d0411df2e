// The simulated scanner's live picture answers what the tool windows change: the camera's
// brightness and the colour matrix written over the registers, before and after a type change
// reloads the device's own matrix.
#include <gtest/gtest.h>

#include "SimTestSupport.h"

namespace {

// Mean of every fourth byte from `offset` of a YUY2 frame (0: Y of even pixels, 3: V).
double Mean(const std::vector<BYTE>& yuy2, int offset)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = offset; i < yuy2.size(); i += 4, ++n)
        sum += yuy2[i];
    return n ? sum / n : 0;
}

void WriteMatrix(IBaseFilter* filter, const std::array<int, 9>& m)
{
    const WORD registers[15] = {0x0A01, 0x0A02, 0x0A03, 0x0A04, 0x0A05, 0x0A06, 0x0A07, 0x0A08,
                                0x0A09, 0x0A0A, 0x0A0B, 0x0A0C, 0x0A0D, 0x0A0E, 0x0A0F};
    WriteToASIC(registers[0], static_cast<BYTE>(m[0]), &filter);
    WriteToASIC(registers[1], static_cast<BYTE>(m[1]), &filter);
    WriteToASIC(registers[2], static_cast<BYTE>(m[2]), &filter);
    for (int i = 3; i < 9; ++i) {
        const int v = m[i] & 0x3FF;
        WriteToASIC(registers[3 + (i - 3) * 2], static_cast<BYTE>(v >> 8), &filter);
        WriteToASIC(registers[4 + (i - 3) * 2], static_cast<BYTE>(v & 0xFF), &filter);
    }
    WriteToASIC(0x0A00, 1, &filter);
}

TEST(SimPreview, FollowsBrightnessAndTheColourMatrix)
{
    SimOptions options;
    options.HolderInserted = false;
    auto scanner = OpenScanner(options);
    IBaseFilter* filter = scanner.get();
    WriteToASIC(0x09AE, 3, &filter);  // Photo
    WriteToASIC(0x09AF, 1, &filter);
    const auto plain = scanner->PreviewFrame(MEDIASUBTYPE_YUY2, 320, 240);

    auto* amp = QueryInterfaceAs<IAMVideoProcAmp>(AsFilter(scanner), IID_IAMVideoProcAmp);
    ASSERT_NE(amp, nullptr);
    amp->Set(VideoProcAmp_Brightness, 40, VideoProcAmp_Flags_Manual);
    const auto brighter = scanner->PreviewFrame(MEDIASUBTYPE_YUY2, 320, 240);
    EXPECT_GT(Mean(brighter, 0), Mean(plain, 0) + 20);
    amp->Set(VideoProcAmp_Brightness, 0, VideoProcAmp_Flags_Manual);
    amp->Release();

    // The red column raised by 1.1875, as the colour balance writes it: the picture turns red.
    std::array<int, 9> m = TypeColourMatrix(3);
    for (int r = 0; r < 3; ++r)
        m[r * 3] = static_cast<int>(m[r * 3] * 1.1875);
    WriteMatrix(filter, m);
    const auto redder = scanner->PreviewFrame(MEDIASUBTYPE_YUY2, 320, 240);
    EXPECT_GT(Mean(redder, 3), Mean(plain, 3) + 2);

    // A type change reloads the device's matrix; a new balance still takes effect.
    WriteToASIC(0x09AE, 3, &filter);
    WriteToASIC(0x09AF, 1, &filter);
    EXPECT_EQ(scanner->PreviewFrame(MEDIASUBTYPE_YUY2, 320, 240), plain);
    WriteMatrix(filter, m);
    EXPECT_EQ(scanner->PreviewFrame(MEDIASUBTYPE_YUY2, 320, 240), redder);
}

}  // namespace
