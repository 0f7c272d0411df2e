// The backend's configuration: vistrel.conf lines, the simulated sets with their test switches,
// and the folders SANE_CONFIG_DIR names.
#include <gtest/gtest.h>

#include "sane/BackendConfig.h"

namespace {

// Checks how text becomes configuration: ReadBackendConfig takes a whole file, ParseSimulatedSet
// one list of items, and ConfigFolders a list of folders. Bad input has to be refused in words.
// The file reader skips such a line and reports its number, counted from 1 with comment and blank
// lines included, while the set parser returns false and fills in an error.
TEST(BackendConfig, SimulateLinesAddSetsAndBadLinesArePassedOverWithAMessage)
{
    BackendConfig config;
    std::string messages;
    ReadBackendConfig("# scanners\n"
                      "simulate model=first,holder=out   # a comment\n"
                      "\n"
                      "simulate via=v4l2,cameras=scanner+other+scanner,unplug-at-still=3\n"
                      "simulate model=fourth\n"
                      "scanner /dev/video0\n"
                      "simulate still-delay-ms=99999999\n",
                      &config, &messages);
    ASSERT_EQ(config.Simulated.size(), 2u);
    EXPECT_EQ(config.Simulated[0].Devices.Scanner.Model, SimModel::FirstModel);
    EXPECT_FALSE(config.Simulated[0].Devices.Scanner.HolderInserted);
    EXPECT_TRUE(config.Simulated[1].Devices.ViaV4l2);
    EXPECT_EQ(config.Simulated[1].UnplugAtStill, 3);
    // A camera named twice counts twice, so scanner+other+scanner gives three.
    EXPECT_EQ(config.Simulated[1].Devices.Cameras.size(), 3u);
    EXPECT_NE(messages.find("line 5"), std::string::npos) << messages;
    EXPECT_NE(messages.find("line 6"), std::string::npos) << messages;
    EXPECT_NE(messages.find("line 7"), std::string::npos) << messages;
}

TEST(BackendConfig, TestSwitchesAreCountsAndUnplugNeedsTheV4l2Route)
{
    struct Case {
        const char* Items;
        bool Valid;
    };
    // In the valid unplug case the switch stands before via=v4l2, so the route has to be judged
    // over the whole list and not item by item.
    const Case cases[] = {
        {"", true},
        {"still-delay-ms=0,holder-out-after=2", true},
        {"still-delay-ms=60001", false},
        {"still-delay-ms=-1", false},
        {"holder-out-after=", false},
        {"unplug-at-still=1", false},
        {"unplug-at-still=1,via=v4l2", true},
        {"model=first,nonsense", false},
    };
    for (const Case& c : cases) {
        SimulatedSet set;
        // The 7 is a marker: a refused list such as still-delay-ms=60001 must leave it in place.
        set.StillDelayMs = 7;
        std::string error;
        EXPECT_EQ(ParseSimulatedSet(c.Items, &set, &error), c.Valid) << c.Items;
        if (!c.Valid) {
            EXPECT_FALSE(error.empty()) << c.Items;
            EXPECT_EQ(set.StillDelayMs, 7) << c.Items;  // unchanged
        }
    }
}

TEST(BackendConfig, SaneConfigDirReplacesTheFolderOrComesBeforeIt)
{
    using Folders = std::vector<std::string>;
    EXPECT_EQ(ConfigFolders(nullptr, "/etc/sane.d"), Folders{"/etc/sane.d"});
    EXPECT_EQ(ConfigFolders("", "/etc/sane.d"), Folders{"/etc/sane.d"});
    EXPECT_EQ(ConfigFolders("/a:/b", "/etc/sane.d"), (Folders{"/a", "/b"}));
    // An empty last entry stands for the default folder, so "/a:" keeps /etc/sane.d after /a,
    // while "/a:/b" drops it.
    EXPECT_EQ(ConfigFolders("/a:", "/etc/sane.d"), (Folders{"/a", "/etc/sane.d"}));
}

}  // namespace
