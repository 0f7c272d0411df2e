// The `--simulate` option and the simulated cameras it lists.
#include <gtest/gtest.h>

#include "platform/sim/SimDeviceProvider.h"

namespace {

// Each row gives a command line and the complete state expected from it, so defaults are checked
// as well: second model, mode -1 when none is named, holder in, one scanner.
TEST(SimulateOption, ReadsEveryForm)
{
    // The argument after a bare --simulate is taken as its items only when it looks like items:
    // "model=first,..." is read, while "-platform" is left alone. "--simulated-not" shows that a
    // longer word with the same beginning does not switch the simulation on.
    const struct {
        std::vector<std::string> Args;
        bool Simulate;
        SimModel Model;
        int Mode;
        bool Holder;
        std::vector<SimCameraKind> Cameras;
    } cases[] = {
        {{"vistrel"}, false, SimModel::SecondModel, -1, true, {SimCameraKind::Scanner}},
        {{"vistrel", "--simulate"}, true, SimModel::SecondModel, -1, true, {SimCameraKind::Scanner}},
        {{"vistrel", "--simulate", "-platform", "offscreen"}, true, SimModel::SecondModel, -1, true,
         {SimCameraKind::Scanner}},
        {{"vistrel", "--simulate=model=third,mode=0,holder=out,cameras=other+scanner"}, true, SimModel::ThirdModel, 0,
         false, {SimCameraKind::Other, SimCameraKind::Scanner}},
        {{"vistrel", "--simulate=mode=2,model=first"}, true, SimModel::FirstModel, 2, true, {SimCameraKind::Scanner}},
        {{"vistrel", "--simulate", "model=first,cameras=gap+scanner+other"}, true, SimModel::FirstModel, -1, true,
         {SimCameraKind::Gap, SimCameraKind::Scanner, SimCameraKind::Other}},
        {{"--simulated-not"}, false, SimModel::SecondModel, -1, true, {SimCameraKind::Scanner}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.back());
        SimCommandLine line;
        std::string error;
        ASSERT_TRUE(ParseSimulateArguments(c.Args, line, &error)) << error;
        EXPECT_EQ(line.Simulate, c.Simulate);
        EXPECT_EQ(line.Devices.Scanner.Model, c.Model);
        EXPECT_EQ(line.Devices.Scanner.Mode, c.Mode);
        EXPECT_EQ(line.Devices.Scanner.HolderInserted, c.Holder);
        EXPECT_EQ(line.Devices.Cameras, c.Cameras);
    }
}

TEST(SimulateOption, FaultsAndFrameCounts)
{
    // Passing null for the error text is allowed when the caller does not want it. Fault names
    // keep the order in which they were written.
    SimCommandLine line;
    ASSERT_TRUE(ParseSimulateArguments({"--simulate=faults=xu-set+no-proc-amp,drop-frames=3,corrupt-frames=2,fps=30"},
                                       line, nullptr));
    EXPECT_EQ(line.Devices.Faults, (std::vector<std::string>{"xu-set", "no-proc-amp"}));
    EXPECT_EQ(line.Devices.DropPreviewFrames, 3);
    EXPECT_EQ(line.Devices.CorruptPreviewFrames, 2);
    EXPECT_EQ(line.Devices.Scanner.PreviewFramesPerSecond, 30);

    // The parsed names must reach the scanner the provider builds. XuGetFails was not asked for
    // and stays false, so one fault does not bring its neighbour along.
    CSimDeviceProvider provider(line.Devices);
    EXPECT_TRUE(provider.Scanner(0)->Faults().XuSetFails);
    EXPECT_TRUE(provider.Scanner(0)->Faults().NoVideoProcAmp);
    EXPECT_FALSE(provider.Scanner(0)->Faults().XuGetFails);
}

TEST(SimulateOption, RefusesMalformedItemsAndKeepsTheLine)
{
    // Limits are tested just past the edge, such as 1001 dropped frames. Model and mode are judged
    // together: "mode=2" alone is refused because the default is the second model, while
    // "mode=2,model=first" is accepted in the table above, so the check cannot run until the whole
    // list has been read.
    for (const char* arg : {"--simulate=model=fourth", "--simulate=cameras=scanner+webcam", "--simulate=faults=melt",
                            "--simulate=drop-frames=x", "--simulate=drop-frames=1001", "--simulate=bogus",
                            // modes no real scanner of that model reports
                            "--simulate=model=third,mode=1", "--simulate=mode=2", "--simulate=model=first,mode=0",
                            "--simulate=mode=1,model=other",
                            "--simulate=cameras=scanner+scanner+scanner+scanner+scanner+scanner+scanner+scanner+"
                            "scanner+scanner+scanner+scanner+scanner+scanner+scanner+scanner+scanner"}) {
        SCOPED_TRACE(arg);
        SimCommandLine line;
        std::string error;
        EXPECT_FALSE(ParseSimulateArguments({arg}, line, &error));
        EXPECT_NE(error.find("--simulate"), std::string::npos);
        // The caller's structure must stay as it was after a refusal, so a bad option never leaves
        // a half-configured simulation.
        EXPECT_FALSE(line.Simulate);
    }
}

TEST(SimDeviceProvider, ListsItsCamerasWithIdsAndHandsOutTheSameDevice)
{
    // A gap takes up a place in the list, so the scanner named third has index 2, both in
    // Devices() and in Scanner().
    SimDeviceSet set;
    ASSERT_TRUE(ParseSimDeviceSet("model=third,cameras=other+gap+scanner", set, nullptr));
    CSimDeviceProvider provider(set);
    const auto devices = provider.Devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_NE(devices[0].DisplayName.find("vid_5e7d"), std::string::npos);
    EXPECT_TRUE(devices[1].IsGap());
    EXPECT_NE(devices[2].DisplayName.find("vid_3a7c&pid_0b28"), std::string::npos);
    // The index of a gap is valid but has no device behind it, which gives null.
    EXPECT_EQ(provider.Scanner(1), nullptr);

    IBaseFilter* a = nullptr;
    IBaseFilter* b = nullptr;
    // Both calls return the provider's one device, each with its own reference, hence the two
    // Release calls below. State changed through one pointer is therefore seen through the other.
    ASSERT_EQ(devices[2].CreateFilter(&a), S_OK);
    ASSERT_EQ(devices[2].CreateFilter(&b), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, static_cast<IBaseFilter*>(provider.Scanner(2)));
    a->Release();
    b->Release();

    // The list entry outlives the device: after Vanish it can still be asked for a filter, but
    // answers with an error.
    provider.Scanner(2)->Vanish();
    EXPECT_EQ(devices[2].CreateFilter(&a), HRESULT_ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
