/*
 * Runs the settings parser over text held in memory, with no file involved. One test reads a text
 * that mixes field types and layout quirks, one pins the exact wording of each refusal, and one
 * covers single assignments. The tests begin with new settings, which the parser fills in place,
 * returning success as a bool and the reason for a refusal in the error string.
 */
#include <gtest/gtest.h>

#include "RawSettingsFile.h"

namespace {

TEST(RawSettingsFile, AssignsEveryKindOfField)
{
    RawProcessSettings s;
    std::string error;
    // Spacing around names and values varies on purpose, and the last line ends in CRLF, so its
    // ninth entry must parse as -5 despite the carriage return.
    const std::string text =
        "# a comment line\n"
        "RGain = 200\n"
        "  ReverseGamma=1   # trailing comment\n"
        "\n"
        "YEdgeThd = 12\n"
        "RgbGammaValue = 0.45\n"
        "RGBGammaCurve = 0, 4, 8, 16, 24, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 184, 192, 200, 208, 216, "
        "224, 232, 240, 255\n"
        "OutputColorMatrix = 19,38,7,-11,-21,32,32,-27,-5\r\n";
    ASSERT_TRUE(ApplySettingsText(s, text, error)) << error;
    EXPECT_EQ(s.RGain, 200);
    EXPECT_EQ(s.ReverseGamma, 1);
    EXPECT_EQ(s.YEdgeThd, 12);
    EXPECT_EQ(s.RgbGammaValue, 0.45);
    // Index 23 is the last of the curve's 24 entries, so a list cut short or shifted by one shows
    // up here.
    EXPECT_EQ(s.RGBGammaCurve[23], 255);
    EXPECT_EQ(s.RGBGammaCurve[15], 184);
    EXPECT_EQ(s.OutputColorMatrix[3], -11);
    EXPECT_EQ(s.OutputColorMatrix[8], -5);
}

TEST(RawSettingsFile, RefusesBadLinesNamingLineAndFieldAndChangesNothing)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"RGain = 1\nRGian = 2\n", "line 2: unknown field 'RGian'"},
        {"RGain = abc\n", "line 1: RGain: 'abc' is not a 32-bit integer"},
        {"RGain = 12x\n", "line 1: RGain: '12x' is not a 32-bit integer"},
        {"RGain = 99999999999\n", "line 1: RGain: '99999999999' is not a 32-bit integer"},
        {"YEdgeThd = 256\n", "line 1: YEdgeThd: '256' is not an integer from 0 to 255"},
        {"Hue = \n", "line 1: Hue: '' is not a number"},
        {"Hue = nan\n", "line 1: Hue: 'nan' is not a number"},
        {"\n\nYGammaCurve = 1,2,3\n", "line 3: YGammaCurve: expected 18 comma-separated values, got 3"},
        {"InputColorMatrix = 1,2,3,4,5,6,7,8,x\n",
         "line 1: InputColorMatrix: entry 9 'x' is not an integer from -2147483648 to 2147483647"},
        {"RGBGammaCurve = 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,300\n",
         "line 1: RGBGammaCurve: entry 24 '300' is not an integer from 0 to 255"},
        {"RGain 5\n", "line 1: 'RGain 5' is not of the form Field=Value"},
    };
    for (const Case& c : cases) {
        RawProcessSettings s;
        // A value no case assigns. The first case has a valid RGain = 1 before its bad line, so a
        // parser that applied lines as it read them would leave 1 here.
        s.RGain = 7;
        std::string error;
        EXPECT_FALSE(ApplySettingsText(s, c.text, error)) << c.text;
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(s.RGain, 7) << "a refused file leaves the settings as they were";
    }
}

TEST(RawSettingsFile, AssignmentsOnTheCommandLine)
{
    RawProcessSettings s;
    std::string error;
    EXPECT_TRUE(ApplyAssignment(s, "Contrast=64", error));
    EXPECT_EQ(s.Contrast, 64);
    EXPECT_FALSE(ApplyAssignment(s, "Contrast", error));
    EXPECT_FALSE(ApplyAssignment(s, "Nope=1", error));
    EXPECT_EQ(error, "unknown field 'Nope'");
}

}  // namespace
