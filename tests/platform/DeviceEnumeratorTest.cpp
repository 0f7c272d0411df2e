// The video input category over providers: order, indexes, gaps, and the moniker walk.
#include <gtest/gtest.h>

#include "platform/DeviceEnumerator.h"

namespace {

// Turns a list of names into devices. A named device has a filter factory that fails with its own
// error, which a test can tell from the errors of the enumerator; a gap gets no CreateFilter at
// all.
class NamedProvider final : public IVideoDeviceProvider {
public:
    // "" is a gap.
    explicit NamedProvider(std::vector<std::string> names) : names(std::move(names)) {}
    std::vector<VideoInputDevice> Devices() override
    {
        std::vector<VideoInputDevice> devices;
        for (const std::string& name : names) {
            VideoInputDevice d;
            d.DisplayName = name;
            if (!name.empty())
                d.CreateFilter = [](IBaseFilter** f) { return *f = nullptr, HRESULT_ERROR_DEVICE_NOT_CONNECTED; };
            devices.push_back(d);
        }
        return devices;
    }
    std::vector<std::string> names;
};

// The provider registry is shared by the whole process, so it is cleared on both sides of a test;
// a provider left behind would shift the indexes.
struct Providers : ::testing::Test {
    void SetUp() override { ClearVideoDeviceProviders(); }
    void TearDown() override { ClearVideoDeviceProviders(); }
};

TEST_F(Providers, ListsFollowOneAnotherInRegistrationOrder)
{
    auto first = std::make_shared<NamedProvider>(std::vector<std::string>{"a", "", "b"});
    auto second = std::make_shared<NamedProvider>(std::vector<std::string>{"c"});
    RegisterVideoDeviceProvider(first);
    RegisterVideoDeviceProvider(second);
    // The gap takes a number of its own: a is 0, the gap 1, b 2, and c from the second provider 3.
    const auto devices = EnumerateVideoInputDevices();
    ASSERT_EQ(devices.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(devices[static_cast<size_t>(i)].Index, i);
    EXPECT_EQ(devices[0].DisplayName, "a");
    EXPECT_TRUE(devices[1].IsGap());
    EXPECT_EQ(devices[3].DisplayName, "c");

    UnregisterVideoDeviceProvider(first);
    ASSERT_EQ(EnumerateVideoInputDevices().size(), 1u);
    // Indexes are positions in the current list, not lasting ids: c moves from 3 to 0.
    EXPECT_EQ(EnumerateVideoInputDevices()[0].Index, 0);
}

TEST_F(Providers, EnumeratorPassesOverGapsAndEndsWithSFalse)
{
    // A non-null start value shows that the empty category really sets the pointer to null.
    IEnumMoniker* e = reinterpret_cast<IEnumMoniker*>(1);
    EXPECT_EQ(CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &e, 0), S_FALSE);  // empty
    EXPECT_EQ(e, nullptr);
    RegisterVideoDeviceProvider(std::make_shared<NamedProvider>(std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(CreateClassEnumerator(GUID_NULL, &e, 0), E_INVALIDARG);
    ASSERT_EQ(CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &e, 0), S_OK);

    // The second pass shows that Reset brings the walk back to the first device.
    for (int pass = 0; pass < 2; ++pass) {
        e->Reset();
        IMoniker* m = nullptr;
        ULONG fetched = 9;
        std::string name;
        ASSERT_EQ(e->Next(1, &m, &fetched), S_OK);
        EXPECT_EQ(fetched, 1u);
        m->GetDisplayName(&name);
        EXPECT_EQ(name, "a");
        IBaseFilter* filter = nullptr;
        EXPECT_EQ(m->BindToObject(&filter), HRESULT_ERROR_DEVICE_NOT_CONNECTED);  // as the device says
        m->Release();
        // A gap is reported as an error with nothing fetched, yet the position moves on; a caller
        // must keep going until S_FALSE, or it would miss b.
        EXPECT_EQ(e->Next(1, &m, &fetched), HRESULT_ERROR_NO_DEVICE);
        EXPECT_EQ(fetched, 0u);
        ASSERT_EQ(e->Next(1, &m, &fetched), S_OK);
        m->GetDisplayName(&name);
        EXPECT_EQ(name, "b");
        m->Release();
        EXPECT_EQ(e->Next(1, &m, &fetched), S_FALSE);
    }
    e->Release();
}

}  // namespace
