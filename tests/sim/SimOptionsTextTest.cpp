/*
 * Checks the reader that turns a comma-separated text into the simulated scanner's options. One
 * test sets every item to a value and reads the fields back, the other feeds bad items and expects
 * an error text and untouched options.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimOptionsText.h"

namespace {

TEST(SimOptionsText, ReadsEverySetting)
{
    SimOptions o;
    std::string error;
    ASSERT_TRUE(ParseSimOptions("model=third,mode=0,holder=out,film=bw,print=card,node2,no-vendor-sets,"
                                "auto-brightness,fps=5,noise=8",
                                o, &error));
    EXPECT_EQ(o.Model, SimModel::ThirdModel);
    EXPECT_EQ(o.Mode, 0);
    EXPECT_FALSE(o.HolderInserted);
    EXPECT_EQ(o.Film, SimMedia::BwFilm);
    EXPECT_EQ(o.Print, SimMedia::BusinessCard);
    EXPECT_TRUE(o.ExtensionUnitNode2);
    EXPECT_FALSE(o.VendorSets);
    EXPECT_TRUE(o.BrightnessAuto);
    EXPECT_EQ(o.PreviewFramesPerSecond, 5);
    EXPECT_EQ(o.SensorNoise, 8);
    EXPECT_TRUE(ParseSimOptions("", o, &error));
}

TEST(SimOptionsText, RefusesUnknownItemsAndKeepsTheOptions)
{
    // The last text names mode 1 before its unknown item, so a parser that stored settings while
    // reading would leave 1 there instead of the default -1.
    for (const char* text : {"model=fourth", "mode=3", "holder", "fps=0", "fps=100", "fps=x", "noise=33", "noise=-1", "colour=red",
                             "mode=1,bogus"}) {
        SimOptions o;
        std::string error;
        EXPECT_FALSE(ParseSimOptions(text, o, &error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(o.Mode, -1) << "unchanged on refusal";
    }
}

}  // namespace
