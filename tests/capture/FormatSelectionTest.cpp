// Format selection against a source whose pins offer scripted capability lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/FormatSelection.h"

namespace {

// Feeds handwritten capability lists to the format selection functions and checks which format
// ends up on the pin. ScriptedFilter hands out its pins by index, each ScriptedPin reports its
// category and turns its list into media types, and a format accepted by SetFormat is kept in the
// pin for the test to read. Tests fill the lists and set the failure switches before they call a
// selection function. Pins and filter are fixture members with constant reference counts, so
// releasing them destroys nothing. The name and size helpers are tested without a pin.
struct Capability {
    GUID subtype;
    int width, height;
};

// A pin of one category with an IAMStreamConfig over a fixed capability list; it remembers the
// format set last.
class ScriptedPin : public IPin, public IAMStreamConfig {
public:
    ScriptedPin(const GUID& category, std::vector<Capability> caps) : category(category), caps(std::move(caps)) {}
    ~ScriptedPin() { DeleteMediaType(set); }

    // The structure size the pin claims. GetStreamCaps writes the full structure whatever this
    // says.
    int CapsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    // Index at which GetStreamCaps fails; -1 matches no index, so nothing fails by default.
    int FailAtIndex = -1;
    HRESULT SetFormatResult = S_OK;
    // Owned copy of the last accepted format, null until one is accepted; freed on replacement and
    // in the destructor.
    AM_MEDIA_TYPE* set = nullptr;
    // Counts refused calls too, so a test can tell a failed attempt from none.
    int setCalls = 0;

    // The explicit casts matter because the two interfaces are separate bases of this object.
    // IUnknown is answered through IPin, and no reference is added since the counts are fixed.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IAMStreamConfig)
            *ppv = static_cast<IAMStreamConfig*>(this);
        else if (riid == IID_IPin || riid == IID_IUnknown)
            *ppv = static_cast<IPin*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT QueryDirection(PIN_DIRECTION* d) override { return *d = PINDIR_OUTPUT, S_OK; }
    HRESULT QueryPinCategory(GUID* c) override { return *c = category, S_OK; }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Run(SampleCallback) override { return E_NOTIMPL; }
    HRESULT Stop() override { return S_OK; }

    HRESULT SetFormat(AM_MEDIA_TYPE* mt) override
    {
        ++setCalls;
        // A refused format leaves the one set earlier in place.
        if (FAILED(SetFormatResult))
            return SetFormatResult;
        DeleteMediaType(set);
        set = CreateMediaType(mt);
        return S_OK;
    }
    HRESULT GetFormat(AM_MEDIA_TYPE**) override { return E_NOTIMPL; }
    HRESULT GetNumberOfCapabilities(int* count, int* size) override
    {
        *count = static_cast<int>(caps.size());
        *size = CapsSize;
        return S_OK;
    }
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* scc) override
    {
        // Fails before anything is written to the outputs.
        if (index == FailAtIndex)
            return E_FAIL;
        const Capability& c = caps.at(static_cast<size_t>(index));
        *mt = CreateVideoInfoMediaType(c.subtype, c.width, c.height, 16, c.subtype.Data1,
                                       static_cast<DWORD>(c.width * c.height * 2));
        // Minimum and maximum size are equal, so each capability stands for exactly one frame
        // size.
        VIDEO_STREAM_CONFIG_CAPS vscc{};
        vscc.guid = FORMAT_VideoInfo;
        vscc.MinOutputSize = {c.width, c.height};
        vscc.MaxOutputSize = {c.width, c.height};
        std::memcpy(scc, &vscc, sizeof(vscc));
        return S_OK;
    }

    const GUID category;
    std::vector<Capability> caps;
};

class ScriptedFilter : public IBaseFilter {
public:
    // Borrowed pointers; the pins must outlive the filter's use of them.
    std::vector<ScriptedPin*> pins;
    HRESULT QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    int GetPinCount() override { return static_cast<int>(pins.size()); }
    HRESULT GetPin(int index, IPin** pin) override
    {
        if (index < 0 || index >= GetPinCount())
            return VFW_E_NOT_FOUND;
        *pin = pins[static_cast<size_t>(index)];
        return S_OK;
    }
};

// Valid only for a media type whose format block is a VIDEOINFOHEADER; the reference lives no
// longer than mt.
const VIDEOINFOHEADER& Vih(const AM_MEDIA_TYPE* mt) { return *reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat); }

TEST(SubtypeName, NamesTheTableAndUnknown)
{
    struct Case {
        GUID subtype;
        const wchar_t* name;
    };
    // DVSD and dvsd are different GUIDs, and only the upper-case one has a name. NV12 is a real
    // format outside the table, so it is Unknown too.
    for (const Case& c : {Case{MEDIASUBTYPE_RGB24, L"RGB24"}, Case{MEDIASUBTYPE_ARGB32, L"ARGB32"},
                          Case{MEDIASUBTYPE_YUY2, L"YUY2"}, Case{MEDIASUBTYPE_MJPG, L"MJPG"},
                          Case{MEDIASUBTYPE_Plum, L"Plum"}, Case{MEDIASUBTYPE_I420, L"I420"},
                          Case{MEDIASUBTYPE_DVSD, L"DVSD"}, Case{MEDIASUBTYPE_dvsd, L"Unknown"},
                          Case{FourCCGuid(MakeFourCC('N', 'V', '1', '2')), L"Unknown"}}) {
        wchar_t buffer[SubtypeNameBufferLength];
        SubtypeName(c.subtype, buffer);
        EXPECT_STREQ(buffer, c.name);
    }
}

TEST(PickFrameSize, KeepsTheFirstWidthAsReference)
{
    // Each width is compared with the first, 1280, and the last match wins: 800 is narrower, 320
    // replaces it, 1600 does not qualify.
    EXPECT_EQ(PickFrameSize({L"1280 x 1024", L"800 x 600", L"320 x 240", L"1600 x 1200"}, PickMode::Narrower),
              L"320 x 240");
    // 3200 and 2368 are both wider than 640, so the later one wins. Had 3200 become the new
    // reference, 2368 would have lost.
    EXPECT_EQ(PickFrameSize({L"640 x 480", L"3200 x 2112", L"2368 x 1576"}, PickMode::Wider), L"2368 x 1576");
    EXPECT_EQ(PickFrameSize({L"640 x 480", L"320 x 240"}, PickMode::Wider), L"640 x 480");
    EXPECT_EQ(PickFrameSize({L"640 x 480"}, PickMode::Narrower), L"640 x 480");
    EXPECT_EQ(PickFrameSize({}, PickMode::Wider), L"");
}

TEST(ParseFrameSize, ReadsLikeTheWideIntegerConversion)
{
    int w = -1, h = -1;
    ParseFrameSize(L"2368 x 1576", &w, &h);
    EXPECT_EQ(w, 2368);
    EXPECT_EQ(h, 1576);
    // Leading blanks are skipped and the number ends at the first non-digit, so "12abc" reads as
    // 12. Text without a number gives 0 for both values, replacing the earlier results.
    ParseFrameSize(L"  12abc x  7", &w, &h);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 7);
    ParseFrameSize(L"junk", &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

class Selection : public ::testing::Test {
protected:
    ScriptedPin capture{PIN_CATEGORY_CAPTURE, {}};
    ScriptedPin still{PIN_CATEGORY_STILL, {}};
    ScriptedFilter filter;
    // Both pins start with empty lists; a test fills the one it needs or replaces the pin list.
    void SetUp() override { filter.pins = {&capture, &still}; }
};

TEST_F(Selection, ListsAreUniqueAndInEnumerationOrder)
{
    const GUID nv12 = FourCCGuid(MakeFourCC('N', 'V', '1', '2'));
    const GUID p010 = FourCCGuid(MakeFourCC('P', '0', '1', '0'));
    capture.caps = {{MEDIASUBTYPE_MJPG, 1280, 1024}, {MEDIASUBTYPE_YUY2, 640, 480}, {nv12, 640, 480},
                    {MEDIASUBTYPE_MJPG, 640, 480},  {p010, 320, 240},            {MEDIASUBTYPE_MJPG, 1280, 1024}};
    StringList subtypes;
    EXPECT_TRUE(ListSubtypes(PIN_CATEGORY_CAPTURE, &filter, subtypes));
    // Uniqueness goes by name: NV12 and P010 are different subtypes, but both read as Unknown and
    // share one entry.
    EXPECT_EQ(subtypes, (StringList{L"MJPG", L"YUY2", L"Unknown"}));
    StringList sizes;
    EXPECT_TRUE(ListFrameSizes(PIN_CATEGORY_CAPTURE, &filter, L"MJPG", sizes));
    EXPECT_EQ(sizes, (StringList{L"1280 x 1024", L"640 x 480"}));
    sizes.clear();
    // A name that matches nothing is no failure: the walk completes, returns true and adds no
    // size.
    EXPECT_TRUE(ListFrameSizes(PIN_CATEGORY_CAPTURE, &filter, L"mjpg", sizes));  // exact, case-sensitive
    EXPECT_TRUE(sizes.empty());
}

TEST_F(Selection, EnumerationStopsAtFirstFailureOrWrongCapsSize)
{
    capture.caps = {{MEDIASUBTYPE_MJPG, 640, 480}, {MEDIASUBTYPE_YUY2, 640, 480}};
    capture.FailAtIndex = 1;
    StringList subtypes;
    EXPECT_FALSE(ListSubtypes(PIN_CATEGORY_CAPTURE, &filter, subtypes));
    // The entry collected before the failure stays in the list although the call returns false.
    EXPECT_EQ(subtypes, (StringList{L"MJPG"}));

    capture.FailAtIndex = -1;
    // Any size other than that of VIDEO_STREAM_CONFIG_CAPS ends the walk before the first entry.
    capture.CapsSize = 96;
    subtypes.clear();
    EXPECT_FALSE(ListSubtypes(PIN_CATEGORY_CAPTURE, &filter, subtypes));
    EXPECT_TRUE(subtypes.empty());
    EXPECT_FALSE(SelectCaptureFormat(&filter));
    EXPECT_EQ(capture.setCalls, 0);  // the pin keeps its format
}

TEST_F(Selection, CapturePinPrefers640x480)
{
    // The narrower pick alone would give 320 x 240 here, so getting 640 x 480 shows that the exact
    // size is looked for first.
    capture.caps = {{MEDIASUBTYPE_MJPG, 1280, 1024}, {MEDIASUBTYPE_MJPG, 640, 480}, {MEDIASUBTYPE_MJPG, 320, 240}};
    ASSERT_TRUE(SelectCaptureFormat(&filter));
    ASSERT_NE(capture.set, nullptr);
    EXPECT_EQ(capture.set->subtype, MEDIASUBTYPE_MJPG);
    EXPECT_EQ(Vih(capture.set).bmiHeader.biWidth, 640);
    EXPECT_EQ(Vih(capture.set).bmiHeader.biHeight, 480);
}

TEST_F(Selection, CapturePinWithout640TakesTheNarrowerPick)
{
    capture.caps = {{MEDIASUBTYPE_MJPG, 1280, 1024},
                    {MEDIASUBTYPE_MJPG, 800, 600},
                    {MEDIASUBTYPE_MJPG, 320, 240},
                    {MEDIASUBTYPE_MJPG, 1600, 1200},
                    {MEDIASUBTYPE_YUY2, 640, 480}};  // another subtype: not a candidate
    // With 1280 as the reference, 800 and then 320 qualify and the later one stays. The YUY2 640 x
    // 480 entry does not count, because the sizes come from MJPG only.
    ASSERT_TRUE(SelectCaptureFormat(&filter));
    EXPECT_EQ(Vih(capture.set).bmiHeader.biWidth, 320);
    EXPECT_EQ(Vih(capture.set).bmiHeader.biHeight, 240);
}

TEST_F(Selection, StillPinPrefersYuy2AndTheWiderPick)
{
    // MJPG comes first and still loses to YUY2. Among the YUY2 sizes 640 is the reference, and
    // 2368 is the last wider one.
    still.caps = {{MEDIASUBTYPE_MJPG, 640, 480},
                  {MEDIASUBTYPE_YUY2, 640, 480},
                  {MEDIASUBTYPE_YUY2, 3200, 2112},
                  {MEDIASUBTYPE_YUY2, 2368, 1576}};
    ASSERT_TRUE(SelectStillFormat(&filter));
    EXPECT_EQ(still.set->subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(Vih(still.set).bmiHeader.biWidth, 2368);
    EXPECT_EQ(Vih(still.set).bmiHeader.biHeight, 1576);
    EXPECT_EQ(capture.setCalls, 0);
}

TEST_F(Selection, StillPinWithoutYuy2TakesTheFirstSubtype)
{
    // RGB24 is listed first and so is taken; its own 1280 x 960 entry is the wider pick, not the
    // MJPG one.
    still.caps = {{MEDIASUBTYPE_RGB24, 640, 480}, {MEDIASUBTYPE_MJPG, 1280, 960}, {MEDIASUBTYPE_RGB24, 1280, 960}};
    ASSERT_TRUE(SelectStillFormat(&filter));
    EXPECT_EQ(still.set->subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(Vih(still.set).bmiHeader.biWidth, 1280);
}

TEST_F(Selection, FailedSetFormatIsReported)
{
    still.caps = {{MEDIASUBTYPE_YUY2, 1600, 1056}};
    still.SetFormatResult = E_FAIL;
    EXPECT_FALSE(SelectStillFormat(&filter));
    // One attempt only: no other format is tried after the refusal.
    EXPECT_EQ(still.setCalls, 1);
}

TEST_F(Selection, PinMissingMeansNoSelection)
{
    filter.pins = {&capture};
    EXPECT_FALSE(SelectStillFormat(&filter));
    StringList list;
    // A missing pin makes listing fail, unlike an unmatched subtype name, which succeeds with an
    // empty list.
    EXPECT_FALSE(ListSubtypes(PIN_CATEGORY_STILL, &filter, list));
}

TEST_F(Selection, FindMediaTypeMatchesNameAndFrame)
{
    still.caps = {{MEDIASUBTYPE_MJPG, 1600, 1056}, {MEDIASUBTYPE_YUY2, 640, 480}, {MEDIASUBTYPE_YUY2, 1600, 1056}};
    AM_MEDIA_TYPE* mt = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    // One row off is no match, and the dummy pointer must come back as null.
    EXPECT_FALSE(FindMediaType(PIN_CATEGORY_STILL, &filter, L"YUY2", 1600, 1057, &mt));
    EXPECT_EQ(mt, nullptr);
    ASSERT_TRUE(FindMediaType(PIN_CATEGORY_STILL, &filter, L"YUY2", 1600, 1056, &mt));
    EXPECT_EQ(mt->subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(mt->lSampleSize, 1600u * 1056u * 2u);  // other subtypes come back unchanged
    // The caller owns the media type that was found.
    DeleteMediaType(mt);
}

// A UYVY match takes its frame from the capability's output size, with the sample size of a
// row rounded up to four pixels.
TEST_F(Selection, UyvyMatchGetsOutputSizeAndRoundedSampleSize)
{
    still.caps = {{MEDIASUBTYPE_UYVY, 638, 480}};
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_TRUE(FindMediaType(PIN_CATEGORY_STILL, &filter, L"UYVY", 638, 480, &mt));
    EXPECT_EQ(Vih(mt).bmiHeader.biWidth, 638);
    EXPECT_EQ(Vih(mt).bmiHeader.biHeight, 480);
    // The row of 638 counts as 640 pixels, giving 614400 bytes, while biWidth stays 638. The pin
    // itself offered 638 * 480 * 2 = 612480, so the size was recalculated.
    EXPECT_EQ(Vih(mt).bmiHeader.biSizeImage, 640u * 480u * 2u);
    EXPECT_EQ(mt->lSampleSize, 640u * 480u * 2u);
    DeleteMediaType(mt);
}

}  // namespace
