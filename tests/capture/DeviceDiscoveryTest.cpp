// Device discovery against sets of simulated and listed cameras: which index is opened with
// which model, the three outcomes with their messages, and the window's side in its order.
#include <gtest/gtest.h>

#include "CaptureFixture.h"
#include "capture/DXCapture.h"
#include "capture/DeviceDiscovery.h"
#include "platform/ProductConfig.h"
#include "platform/sim/SimDeviceProvider.h"

using namespace capture_test;

namespace {

// Runs DiscoverAndOpenDevice against the devices a test registers and checks three records: the
// returned DiscoveryResult, the calls RecordingHost collects, and the message boxes the fixture
// logs. A test registers its devices first, queues an answer if the yes/no question is expected,
// and then calls Discover, which closes the capture before returning. A test that swaps the device
// set and discovers again clears the providers and whichever records it compares afterwards. The
// last tests skip the host and call the name parsing and position lookup directly.
const std::string UseOtherText = "Not found target video device, do you want to use\r\nother video device...";
const std::string OpenFailedText = "Open video device failed!";

// Records the window's side as a list of calls.
class RecordingHost final : public IDiscoveryHost {
public:
    // An id without a case falls through to an empty string, so a resource that discovery starts
    // to load needs its case here.
    std::string LoadString(UINT id) override
    {
        switch (id) {
        case IDS_VENDOR_ID:
            return ScannerVendorIdText;
        case IDS_PRODUCT_ID_FIRST:
            return FirstModelProductIdText;
        case IDS_PRODUCT_ID_SECOND:
            return SecondModelProductIdText;
        case IDS_PRODUCT_ID_THIRD:
            return ThirdModelProductIdText;
        case IDS_USE_OTHER_VIDEO_DEVICE:
            return UseOtherText;
        case IDS_OPEN_VIDEO_DEVICE_FAILED:
            return OpenFailedText;
        }
        return {};
    }
    void SetDeviceMode(int mode) override { Calls.push_back("DeviceMode " + std::to_string(mode)); }
    void UpdateControlState(int state) override { Calls.push_back("State " + std::to_string(state)); }
    void DeviceOpened(IBaseFilter* source, bool alt) override
    {
        Source = source;
        Calls.push_back(std::string("Opened") + (alt ? " alt" : ""));
    }
    void DeriveDeviceMode(UINT id) override { Calls.push_back("Derive " + std::to_string(id)); }
    void SyncColorDialogFromDevice() override { Calls.push_back("Sync"); }

    // One entry per callback in call order, with the argument in the text, so a single vector
    // comparison checks both sequence and values. LoadString leaves no entry.
    std::vector<std::string> Calls;
    // Borrowed: no reference is taken. The tests only compare the address, after Discover has
    // already closed the capture.
    IBaseFilter* Source = nullptr;
};

class Discovery : public CaptureFixture {
protected:
    // The close lets one test discover several times with the same capture. The result still tells
    // whether the open succeeded, and capture.OpenResult stays readable afterwards, which the busy
    // test relies on.
    DiscoveryResult Discover()
    {
        DiscoveryResult result = DiscoverAndOpenDevice(capture, host);
        capture.Close();
        return result;
    }
    std::vector<std::string> MessageTexts()
    {
        std::vector<std::string> texts;
        for (const auto& e : messages.Entries())
            texts.push_back(e.Text);
        return texts;
    }

    RecordingHost host;
    CDXCapture capture;
};

// The camera at index 0 is passed over without a question because a scanner follows it, and the
// host sees no DeviceMode call on this path.
TEST_F(Discovery, ScannerSecondOfTwoIsOpenedWithItsModel)
{
    CSimDeviceProvider& cameras = Simulate("cameras=other+scanner,model=second");
    const DiscoveryResult r = Discover();
    EXPECT_EQ(r.DeviceIndex, 1);
    EXPECT_EQ(r.Model, DeviceModel::SecondModel);
    EXPECT_TRUE(r.Opened);
    EXPECT_EQ(host.Source, static_cast<IBaseFilter*>(cameras.Scanner(1)));
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"Opened", "Derive 121", "State 0", "Sync"}));
    EXPECT_FALSE(UseAltRegisterMap);
    EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(Discovery, EachModelIsToldByItsProductId)
{
    // Each row ties a model to the id expected in DeriveDeviceMode and to the alt flag, which must
    // show up both in the host call and in the global UseAltRegisterMap.
    const struct {
        const char* Model;
        DeviceModel Expected;
        const char* Derive;
        bool Alt;
    } cases[] = {{"first", DeviceModel::FirstModel, "Derive 123", false},
                 {"second", DeviceModel::SecondModel, "Derive 121", false},
                 {"third", DeviceModel::ThirdModel, "Derive 128", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Model);
        // Drops the previous row's camera, so that index 0 belongs to the one registered below.
        ClearVideoDeviceProviders();
        host.Calls.clear();
        Simulate(std::string("model=") + c.Model);
        const DiscoveryResult r = Discover();
        EXPECT_EQ(r.Model, c.Expected);
        EXPECT_EQ(r.DeviceIndex, 0);
        EXPECT_EQ(UseAltRegisterMap, c.Alt);
        EXPECT_EQ(host.Calls, (std::vector<std::string>{c.Alt ? "Opened alt" : "Opened", c.Derive, "State 0", "Sync"}));
    }
}

// A gap yields no device but still uses up an index: gaps at 0, 1 and 2 put the scanner at 3.
TEST_F(Discovery, GapsBeforeTheScannerAreSkipped)
{
    Simulate("cameras=gap+gap+gap+scanner");
    const DiscoveryResult r = Discover();
    EXPECT_EQ(r.DeviceIndex, 3);
    EXPECT_TRUE(r.Opened);
    EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(Discovery, OnlyOtherCamerasWithYesOpensTheFirst)
{
    CSimDeviceProvider& cameras = Simulate("cameras=other+other");
    // The answer has to be queued before Discover, because the question is asked and answered
    // inside that call.
    messages.QueueAnswers({IDYES});
    const DiscoveryResult r = Discover();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Entries()[0].Text, UseOtherText);
    EXPECT_EQ(messages.Entries()[0].Flags, MB_YESNO | MB_ICONINFORMATION);
    EXPECT_EQ(r.Model, DeviceModel::OtherCamera);
    EXPECT_EQ(r.DeviceIndex, 0);
    EXPECT_TRUE(r.Opened);
    EXPECT_EQ(host.Source, static_cast<IBaseFilter*>(cameras.Scanner(0)));
    // Mode 3 and state 1 reach the host before the device is opened, and state 1 is sent once more
    // after the open.
    EXPECT_EQ(host.Calls,
              (std::vector<std::string>{"DeviceMode 3", "State 1", "Opened", "Derive 0", "State 1", "Sync"}));
}

TEST_F(Discovery, OnlyOtherCamerasWithNoOpensNothing)
{
    Simulate("cameras=other");
    messages.QueueAnswers({IDNO});
    const DiscoveryResult r = Discover();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{UseOtherText});
    EXPECT_FALSE(r.Opened);
    EXPECT_EQ(capture.Graph, nullptr);
    // Mode 3 is set even though the answer is No; only the opening steps are missing, and the
    // state ends at 2, as with no device at all.
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"DeviceMode 3", "State 2"}));
}

TEST_F(Discovery, NoDeviceAtAll)
{
    for (const char* items : {"", "cameras=gap+gap"}) {
        SCOPED_TRACE(items);
        ClearVideoDeviceProviders();
        messages.Clear();
        host.Calls.clear();
        // A round without items registers no provider; the other has a provider with nothing but
        // gaps. Both must end the same way.
        if (*items)
            Simulate(items);
        const DiscoveryResult r = Discover();
        EXPECT_FALSE(r.DevicesFound);
        ASSERT_EQ(messages.Count(), 1u);
        EXPECT_EQ(messages.Entries()[0].Text, NoVideoDeviceMessage);
        EXPECT_EQ(messages.Entries()[0].Flags, MB_OK | MB_ICONINFORMATION);
        EXPECT_EQ(host.Calls, std::vector<std::string>{"State 2"});
    }
}

TEST_F(Discovery, MarkersAreCaseSensitiveAndDigitsAreNot)
{
    // Upper-case markers: not the scanner, so the question comes (answered No).
    auto provider = std::make_shared<ListProvider>();
    // The null filter does no harm here: after the No this device is not opened.
    provider->Add("@device:pnp:\\\\?\\USB#VID_3A7C&PID_0B21&MI_00", nullptr);
    RegisterVideoDeviceProvider(provider);
    messages.QueueAnswers({IDNO});
    EXPECT_EQ(Discover().Model, DeviceModel::None);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{UseOtherText});

    // Lower-case markers with upper-case digits: the second model.
    ClearVideoDeviceProviders();
    host.Calls.clear();
    messages.Clear();
    SimDeviceSet set;
    auto scanner = std::make_shared<CSimDeviceProvider>(set);
    auto upper = std::make_shared<ListProvider>();
    IBaseFilter* filter = scanner->Scanner(0);
    // Add takes over one reference, while the simulated provider keeps its own, so an extra one is
    // needed to give away.
    filter->AddRef();
    upper->Add("usb#vid_3A7C&pid_0B21&mi_00", filter);
    // Only the list is registered, so discovery sees the handwritten name; the simulated provider
    // merely supplies a filter that opens.
    RegisterVideoDeviceProvider(upper);
    const DiscoveryResult r = Discover();
    EXPECT_EQ(r.Model, DeviceModel::SecondModel);
    EXPECT_TRUE(r.Opened);
    EXPECT_EQ(messages.Count(), 0u);
}

// Ten other cameras fill indexes 0 to 9, so the scanner at 10 lies beyond the search and the
// question comes as if there were none. With nine in front it sits at 9, the last index searched.
TEST_F(Discovery, AScannerAtIndexTenIsNeverFound)
{
    Simulate("cameras=other+other+other+other+other+other+other+other+other+other+scanner");
    messages.QueueAnswers({IDNO});
    const DiscoveryResult r = Discover();
    EXPECT_EQ(r.Model, DeviceModel::None);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{UseOtherText});

    // At index 9 it is found.
    ClearVideoDeviceProviders();
    messages.Clear();
    Simulate("cameras=other+other+other+other+other+other+other+other+other+scanner");
    EXPECT_EQ(Discover().DeviceIndex, 9);
    EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(Discovery, AScannerThatCannotBeOpened)
{
    auto provider = std::make_shared<ListProvider>();
    provider->Add("usb#vid_3a7c&pid_0b28&mi_00", nullptr);  // binding fails
    RegisterVideoDeviceProvider(provider);
    const DiscoveryResult r = Discover();
    // The model comes from the name alone, so it is reported although the open fails. DeviceOpened
    // is not called; the host only gets state 3.
    EXPECT_EQ(r.Model, DeviceModel::ThirdModel);
    EXPECT_FALSE(r.Opened);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{OpenFailedText});
    EXPECT_EQ(messages.Entries()[0].Flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(host.Calls, std::vector<std::string>{"State 3"});
}

TEST_F(Discovery, AScannerAnotherProgramStreamsFromIsReportedInUse)
{
    // Binding answers busy, as a V4L2 node another program streams from does.
    class BusyScanner final : public IVideoDeviceProvider {
    public:
        std::vector<VideoInputDevice> Devices() override
        {
            VideoInputDevice device;
            device.DisplayName = "usb#vid_3a7c&pid_0b21&mi_00";
            device.CreateFilter = [](IBaseFilter**) -> HRESULT { return HRESULT_ERROR_BUSY; };
            return {device};
        }
    };
    RegisterVideoDeviceProvider(std::make_shared<BusyScanner>());
    const DiscoveryResult r = Discover();
    EXPECT_FALSE(r.Opened);
    // The exact HRESULT has to survive in OpenResult. The user then gets the busy text instead of
    // the general failure text, while the host state is 3 in both cases.
    EXPECT_EQ(capture.OpenResult, HRESULT_ERROR_BUSY);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{ScannerBusyMessage});
    EXPECT_EQ(host.Calls, std::vector<std::string>{"State 3"});
}

TEST_F(Discovery, OtherCameraAfterAGapIsTheFirstFound)
{
    CSimDeviceProvider& cameras = Simulate("cameras=gap+other");
    messages.QueueAnswers({IDYES});
    const DiscoveryResult r = Discover();
    // The opened index is the position of the first real device, not simply 0.
    EXPECT_EQ(r.DeviceIndex, 1);
    EXPECT_TRUE(r.Opened);
    EXPECT_EQ(host.Source, static_cast<IBaseFilter*>(cameras.Scanner(1)));
}

TEST(ParseVidPid, FindsTheFourCharactersAfterEachMarker)
{
    // In "vid_12&pid_3" the four characters after "vid_" run into the next marker and give "12&p",
    // while only "3" is left after "pid_".
    const struct {
        const char* Name;
        BOOL Ok;
        const char* Vid;
        const char* Pid;
    } cases[] = {
        {"usb#vid_3a7c&pid_0b21&mi_00", TRUE, "3a7c", "0b21"},
        {"pid_0b21&vid_3a7c", TRUE, "3a7c", "0b21"},       // each searched from the start
        {"vid_12&pid_3", TRUE, "12&p", "3"},                // fewer when the name ends
        {"vid_aaaa&pid_bbbb&vid_cccc", TRUE, "aaaa", "bbbb"},  // the first occurrence
        {"VID_3A7C&PID_0B21", FALSE, "-", "-"},
        {"vid_3a7c only", FALSE, "-", "-"},
        {"", FALSE, "-", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The dashes show that a failed parse writes to neither output, even when the vid marker
        // was found and only pid is missing.
        std::string vid = "-", pid = "-";
        EXPECT_EQ(ParseVidPid(c.Name, &vid, &pid), c.Ok);
        EXPECT_EQ(vid, c.Vid);
        EXPECT_EQ(pid, c.Pid);
    }
    EXPECT_FALSE(MatchDevice(nullptr, "3a7c", "0b21"));
}

TEST_F(Discovery, GetVideoInputDeviceWalksPositions)
{
    auto provider = std::make_shared<ListProvider>();
    provider->Add("first", nullptr);
    provider->AddGap();
    provider->Add("third", nullptr);
    RegisterVideoDeviceProvider(provider);
    // A non-null dummy, so the check below proves that a failed lookup resets the pointer. It must
    // not be dereferenced or released.
    IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
    EXPECT_FALSE(GetVideoInputDevice(1, &moniker));  // the gap itself
    EXPECT_EQ(moniker, nullptr);
    EXPECT_FALSE(GetVideoInputDevice(3, &moniker));  // past the end
    ASSERT_TRUE(GetVideoInputDevice(2, &moniker));
    EXPECT_EQ(GetDeviceDisplayName(moniker), "third");
    // A successful lookup hands the caller a reference to release.
    moniker->Release();
    ClearVideoDeviceProviders();
    EXPECT_FALSE(GetVideoInputDevice(0, &moniker));  // an empty category
}

}  // namespace
