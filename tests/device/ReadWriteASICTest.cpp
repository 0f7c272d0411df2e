// Register access against a scripted source that records every request it receives.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "device/ReadWriteASIC.h"
#include "platform/ProductConfig.h"
#include "platform/Trace.h"

namespace {

// Checks which requests the register functions send, in what order, and what they do when one
// fails. ScriptedSource logs a request, then answers it with the next result in Script, so a test
// sets the script, makes one call and compares log, value and trace text. ReadFromASIC and
// WriteToASIC start at the extension unit and turn to the two vendor sets when its set step fails;
// ReadAsicByte starts at the vendor sets. An exhausted script answers S_OK, so an unexpected extra
// request would succeed and show up in the result or the log size.
struct Request {
    enum Kind { Xu, VendorSet, VendorGet } kind = Xu;
    ULONG flags = 0;          // Xu
    ULONG node = 0;           // Xu
    GUID set{};               // property set of every kind
    ULONG id = 0;             // property id
    std::vector<BYTE> data;   // the data buffer as it arrived
    std::vector<DWORD> words; // vendor records as they arrived
};

// One object standing for the source filter and both register interfaces. Each request takes
// the next scripted result (S_OK when the script is empty); a successful get answers `reply`.
class ScriptedSource : public IBaseFilter, public IKsControl, public IKsPropertySet {
public:
    // Clearing one of these flags makes QueryInterface refuse that interface. Such a refusal is
    // not logged and uses up no result from Script.
    bool HasKsControl = true;
    bool HasPropertySet = true;
    std::deque<HRESULT> Script;
    BYTE XuReply = 0x5A;
    // The upper bytes are non-zero so that a caller that keeps the low byte, 0x12, can be told
    // from one that keeps the whole word.
    DWORD VendorReply = 0xABCD12u;
    std::vector<Request> Log;
    // Starts at 1 for the fixture's own hold. The count is just bookkeeping: the object is a
    // fixture member and does not delete itself at zero.
    int Refs = 1;

    // The three bases are separate subobjects, so each interface needs its own cast to give the
    // right address. IUnknown is answered through IBaseFilter because a direct cast would be
    // ambiguous.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IKsControl && HasKsControl)
            *ppv = static_cast<IKsControl*>(this);
        else if (riid == IID_IKsPropertySet && HasPropertySet)
            *ppv = static_cast<IKsPropertySet*>(this);
        else if (riid == IID_IUnknown || riid == IID_IBaseFilter)
            *ppv = static_cast<IBaseFilter*>(this);
        if (*ppv == nullptr)
            return E_NOINTERFACE;
        ++Refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++Refs; }
    ULONG Release() override { return --Refs; }
    int GetPinCount() override { return 0; }
    HRESULT GetPin(int, IPin**) override { return VFW_E_NOT_FOUND; }

    HRESULT KsProperty(KSPROPERTY* property, ULONG length, void* data, ULONG dataLength, ULONG* returned) override
    {
        // 32 bytes are a KSPROPERTY of 24 (set 16, id 4, flags 4) followed by the node id and a
        // reserved word. The cast below reads those last two, so it relies on the caller passing
        // the longer struct.
        EXPECT_EQ(length, 32u);
        const auto* node = reinterpret_cast<const KSP_NODE*>(property);
        EXPECT_EQ(node->Reserved, 0u);
        Request r;
        r.flags = property->Flags;
        r.node = node->NodeId;
        r.set = property->Set;
        r.id = property->Id;
        r.data.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + dataLength);
        // Logged before the result is drawn and before a reply is written, so failed requests
        // appear too and a get shows the buffer as the caller sent it.
        Log.push_back(r);
        const HRESULT hr = Next();
        // A set request leaves the buffer alone: its flags 0x10000002 lack the get bit, which
        // 0x10000001 has.
        if (SUCCEEDED(hr) && (property->Flags & KSPROPERTY_TYPE_GET)) {
            static_cast<BYTE*>(data)[0] = 0xEE;  // bytes other than 2 are not the value
            static_cast<BYTE*>(data)[2] = XuReply;
            static_cast<BYTE*>(data)[3] = 0xEE;
        }
        *returned = SUCCEEDED(hr) ? dataLength : 0;
        return hr;
    }
    HRESULT Set(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data, DWORD dataLength) override
    {
        return Vendor(Request::VendorSet, set, id, instance, instanceLength, data, dataLength);
    }
    HRESULT Get(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data, DWORD dataLength,
                DWORD* returned) override
    {
        const HRESULT hr = Vendor(Request::VendorGet, set, id, instance, instanceLength, data, dataLength);
        // Vendor has already copied the record into the log, so the reply in word 7 does not
        // appear there; a logged read-back still shows 0 in that word.
        if (SUCCEEDED(hr))
            static_cast<DWORD*>(data)[7] = VendorReply;
        *returned = SUCCEEDED(hr) ? dataLength : 0;
        return hr;
    }
    HRESULT QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }

private:
    HRESULT Next()
    {
        if (Script.empty())
            return S_OK;
        const HRESULT hr = Script.front();
        Script.pop_front();
        return hr;
    }
    HRESULT Vendor(Request::Kind kind, REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data,
                   DWORD dataLength)
    {
        EXPECT_EQ(instanceLength, 40u);
        EXPECT_EQ(dataLength, 40u);
        // The caller passes one 40-byte record, ten DWORDs, as both instance and data, so the
        // address goes in and the value comes back in the same buffer.
        EXPECT_EQ(instance, data);
        Request r;
        r.kind = kind;
        r.set = set;
        r.id = id;
        r.words.assign(static_cast<DWORD*>(data), static_cast<DWORD*>(data) + 10);
        Log.push_back(r);
        return Next();
    }
};

constexpr HRESULT kFail = HRESULT_ERROR_GEN_FAILURE;

std::vector<BYTE> Bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> out;
    for (int v : values)
        out.push_back(static_cast<BYTE>(v));
    return out;
}

// Builds the expected vendor record. The seven other words are zero, so comparing whole records
// also proves that the caller cleared them. Latches and writes use direction 2, read-backs
// direction 1.
std::vector<DWORD> Record(DWORD direction, DWORD address, DWORD data)
{
    std::vector<DWORD> words(10, 0);
    words[5] = direction;
    words[6] = address;
    words[7] = data;
    return words;
}

class RegisterAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        previous = SetTraceSink([this](const std::string& text) { traces.push_back(text); });
    }
    void TearDown() override
    {
        SetTraceSink(previous);
        EXPECT_EQ(source.Refs, 1) << "every queried interface is released";
    }

    // A failed ASSERT here ends just this helper, not the test that called it. The index check
    // must come first, since the next line refers to the log entry.
    void ExpectXu(size_t i, ULONG flags, ULONG node, std::vector<BYTE> data)
    {
        ASSERT_LT(i, source.Log.size());
        const Request& r = source.Log[i];
        ASSERT_EQ(r.kind, Request::Xu);
        EXPECT_EQ(r.flags, flags);
        EXPECT_EQ(r.node, node);
        EXPECT_EQ(r.set, PROPSETID_ASIC_XU);
        EXPECT_EQ(r.id, 1u);
        EXPECT_EQ(r.data, data);
    }
    void ExpectVendor(size_t i, Request::Kind kind, const GUID& set, ULONG id, std::vector<DWORD> words)
    {
        ASSERT_LT(i, source.Log.size());
        const Request& r = source.Log[i];
        ASSERT_EQ(r.kind, kind);
        EXPECT_EQ(r.set, set);
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.words, words);
    }

    ScriptedSource source;
    // ReadFromASIC and WriteToASIC take the address of a filter pointer, so they need a variable
    // to point at; ReadAsicByte takes the pointer itself.
    IBaseFilter* filter = &source;
    std::vector<std::string> traces;
    TraceSink previous;
};

using Traces = std::vector<std::string>;

TEST_F(RegisterAccess, NullFilterReadsNothing)
{
    BYTE value = 0x77;
    EXPECT_FALSE(ReadFromASIC(nullptr, 0x09C5, &value));
    IBaseFilter* none = nullptr;
    // Second form of null: the outer pointer is valid, but the filter it leads to is not. Both
    // forms leave the value alone and still trace the entry text.
    EXPECT_FALSE(ReadFromASIC(&none, 0x09C5, &value));
    EXPECT_EQ(value, 0x77);
    EXPECT_EQ(traces, (Traces{"ReadFromASIC=>\n", "ReadFromASIC=>\n"}));
    EXPECT_FALSE(WriteToASIC(0x09AE, 1, &none));
    DWORD word = 0x12345678;
    EXPECT_FALSE(ReadAsicByte(0x1005, &word, nullptr));
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_TRUE(source.Log.empty());
}

TEST_F(RegisterAccess, ReadOverExtensionUnitSendsSetThenZeroedGet)
{
    BYTE value = 0;
    ASSERT_TRUE(ReadFromASIC(&filter, 0x09C5, &value));
    EXPECT_EQ(value, 0x5A);
    ASSERT_EQ(source.Log.size(), 2u);
    // The address goes low byte first, so 0x09C5 becomes C5 09. Byte 3 is FF for the set step of a
    // read, and the value comes back in byte 2 of the get.
    ExpectXu(0, 0x10000002, 1, Bytes({0xC5, 0x09, 0x00, 0xFF}));
    ExpectXu(1, 0x10000001, 1, Bytes({0, 0, 0, 0}));
    EXPECT_EQ(traces, (Traces{"ReadFromASIC=>\n", "QueryInterface(IID_IKsControl):0x00000000\n",
                              "IKsControl->KsProperty(Set):0x00000000\n",
                              "IKsControl->KsProperty(Get):0x00000000\n"}));
}

TEST_F(RegisterAccess, WriteSendsOneRequestWithValueAndZeroControlByte)
{
    ASSERT_TRUE(WriteToASIC(0x09AE, 0x00, &filter));
    ASSERT_EQ(source.Log.size(), 1u);
    // A write of 0 differs from the set step of a read only in byte 3.
    ExpectXu(0, 0x10000002, 1, Bytes({0xAE, 0x09, 0x00, 0x00}));
    ASSERT_TRUE(WriteToASIC(0x11B8, 0xC3, &filter));
    ExpectXu(1, 0x10000002, 1, Bytes({0xB8, 0x11, 0xC3, 0x00}));
    EXPECT_EQ(traces[0], "WriteToASIC=>\n");
    EXPECT_EQ(traces[1], "QueryInterface(IID_IKsControl):0x00000000\n");
    EXPECT_EQ(traces[2], "IKsControl->KsProperty(Set):0x00000000\n");
}

TEST_F(RegisterAccess, FailedGetStepIsNotRetriedElsewhere)
{
    // The set step succeeds and the get fails. Two logged requests show that the vendor sets are
    // tried after a failed set step, not after a failed get.
    source.Script = {S_OK, kFail};
    BYTE value = 0x33;
    EXPECT_FALSE(ReadFromASIC(&filter, 0x1005, &value));
    EXPECT_EQ(value, 0x33);
    EXPECT_EQ(source.Log.size(), 2u);
    EXPECT_EQ(traces.back(), "IKsControl->KsProperty(Get):0x8007001f\n");
}

TEST_F(RegisterAccess, MissingKsControlEndsWithoutFallback)
{
    // The vendor interface is still on offer here, yet nothing is logged: without IKsControl these
    // two functions stop before the fallback.
    source.HasKsControl = false;
    BYTE value = 0x33;
    EXPECT_FALSE(ReadFromASIC(&filter, 0x1005, &value));
    EXPECT_FALSE(WriteToASIC(0x1005, 1, &filter));
    EXPECT_TRUE(source.Log.empty());
    EXPECT_EQ(traces[1], "QueryInterface(IID_IKsControl):0x80004002\n");
}

TEST_F(RegisterAccess, ReadFallsBackToVendorSetsInOrder)
{
    // Set step fails; latch fails on REG_1, succeeds on REG_2; read-back succeeds on REG_1.
    source.Script = {kFail, kFail, S_OK, S_OK};
    BYTE value = 0;
    ASSERT_TRUE(ReadFromASIC(&filter, 0x09C5, &value));
    EXPECT_EQ(value, 0x12);  // the low byte of word 7
    ASSERT_EQ(source.Log.size(), 4u);
    ExpectXu(0, 0x10000002, 1, Bytes({0xC5, 0x09, 0x00, 0xFF}));
    ExpectVendor(1, Request::VendorSet, PROPSETID_ASIC_REG_1, 0, Record(2, 0x09C5, 0));
    ExpectVendor(2, Request::VendorSet, PROPSETID_ASIC_REG_2, 0, Record(2, 0x09C5, 0));
    // The read-back starts again at REG_1 although REG_2 took the latch. Its address word is 0,
    // because the latch has already sent the address.
    ExpectVendor(3, Request::VendorGet, PROPSETID_ASIC_REG_1, 0, Record(1, 0, 0));
    EXPECT_EQ(traces, (Traces{"ReadFromASIC=>\n", "QueryInterface(IID_IKsControl):0x00000000\n",
                              "IKsControl->KsProperty(Set):0x8007001f\n", "hr = 8007001f", "hr = 0",
                              "ReadFromASIC Asic data = 12"}));
}

TEST_F(RegisterAccess, ReadFailsWhenEveryVendorCallFails)
{
    struct Case {
        const char* name;
        std::deque<HRESULT> script;
        size_t requests;
    };
    // Each script holds exactly as many results as requests are expected. In the second case they
    // are the failed set step, a latch on REG_1, then read-backs on REG_1 and REG_2.
    for (const Case& c : {Case{"latch fails on both sets", {kFail, kFail, kFail}, 3},
                          Case{"read-back fails on both sets", {kFail, S_OK, kFail, kFail}, 4}}) {
        SCOPED_TRACE(c.name);
        source.Log.clear();
        source.Script = c.script;
        BYTE value = 0x44;
        EXPECT_FALSE(ReadFromASIC(&filter, 0x0902, &value));
        EXPECT_EQ(value, 0x44);
        EXPECT_EQ(source.Log.size(), c.requests);
        if (c.requests == 4)
            ExpectVendor(3, Request::VendorGet, PROPSETID_ASIC_REG_2, 0, Record(1, 0, 0));
    }
}

TEST_F(RegisterAccess, WriteFallsBackToVendorSetsWithWriteId)
{
    struct Case {
        const char* name;
        std::deque<HRESULT> script;
        BOOL result;
        size_t requests;
    };
    for (const Case& c : {Case{"first set accepts", {kFail, S_OK}, TRUE, 2},
                          Case{"second set accepts", {kFail, kFail, S_OK}, TRUE, 3},
                          Case{"both refuse", {kFail, kFail, kFail}, FALSE, 3}}) {
        SCOPED_TRACE(c.name);
        source.Log.clear();
        traces.clear();
        source.Script = c.script;
        EXPECT_EQ(WriteToASIC(0x0A00, 0x01, &filter), c.result);
        ASSERT_EQ(source.Log.size(), c.requests);
        // Property id 1 marks a write, where the latch of a read uses 0. Log entry 0 is the failed
        // extension unit request, so the vendor records start at 1.
        ExpectVendor(1, Request::VendorSet, PROPSETID_ASIC_REG_1, 1, Record(2, 0x0A00, 1));
        if (c.requests == 3)
            ExpectVendor(2, Request::VendorSet, PROPSETID_ASIC_REG_2, 1, Record(2, 0x0A00, 1));
        EXPECT_EQ(traces[3], "AsicData = 1, AsicAddr = a00");
        // Four texts come up to and including the one above, then one for each vendor request: 2
        // requests give 4 + 1 = 5, and 3 requests give 6.
        EXPECT_EQ(traces.size(), 3 + c.requests);
    }
}

TEST_F(RegisterAccess, HolderReadTriesVendorSetsFirst)
{
    // Latch refused by REG_1, accepted by REG_2; the read-back still starts at REG_1.
    source.Script = {kFail, S_OK, S_OK};
    // Chosen above one byte: a caller that cut the word to its low byte would return 0x01 instead
    // of 0x101.
    source.VendorReply = 0x101;
    DWORD value = 0xFFFFFFFF;
    EXPECT_TRUE(ReadAsicByte(0x1005, &value, filter));
    EXPECT_EQ(value, 0x101u);  // the whole word 7
    ASSERT_EQ(source.Log.size(), 3u);
    ExpectVendor(0, Request::VendorSet, PROPSETID_ASIC_REG_1, 0, Record(2, 0x1005, 0));
    ExpectVendor(1, Request::VendorSet, PROPSETID_ASIC_REG_2, 0, Record(2, 0x1005, 0));
    ExpectVendor(2, Request::VendorGet, PROPSETID_ASIC_REG_1, 0, Record(1, 0, 0));
    EXPECT_TRUE(traces.empty());
}

TEST_F(RegisterAccess, HolderReadWithFailedReadBacksGivesZeroAndFalse)
{
    // The latch works and both read-backs fail. A further request would meet an empty script and
    // succeed, so FALSE with a value of 0 shows that the extension unit is not tried after this.
    source.Script = {S_OK, kFail, kFail};
    DWORD value = 0x55;
    EXPECT_FALSE(ReadAsicByte(0x1005, &value, filter));
    EXPECT_EQ(value, 0u);
}

TEST_F(RegisterAccess, HolderReadFallsToSecondExtensionUnitNode)
{
    source.HasPropertySet = false;
    source.Script = {kFail, S_OK, S_OK};  // node 1 refuses, node 2 accepts
    source.XuReply = 0x01;
    DWORD value = 0xAABBCC00;
    EXPECT_TRUE(ReadAsicByte(0x1005, &value, filter));
    EXPECT_EQ(value, 0xAABBCC01u);  // only the low byte is replaced
    ASSERT_EQ(source.Log.size(), 3u);
    ExpectXu(0, 0x10000002, 1, Bytes({0x05, 0x10, 0x00, 0xFF}));
    ExpectXu(1, 0x10000002, 2, Bytes({0x05, 0x10, 0x00, 0xFF}));
    // The get goes to node 2, the one that accepted the set step, unlike the vendor read-back,
    // which starts over at the first set.
    ExpectXu(2, 0x10000001, 2, Bytes({0, 0, 0, 0}));
}

TEST_F(RegisterAccess, HolderReadRetriesVendorLatchWhenBothNodesRefuse)
{
    // Vendor latch fails on both sets, both nodes refuse, the repeated latch and read-back work.
    source.Script = {kFail, kFail, kFail, kFail, S_OK, S_OK};
    source.VendorReply = 0x1234;
    DWORD value = 0xAABBCCDD;
    EXPECT_TRUE(ReadAsicByte(0x1005, &value, filter));
    // The repeated vendor attempt replaces just the low byte: 0x1234 gives 0x34, and 0xAABBCC
    // stays. A value from the first vendor attempt fills the whole word instead.
    EXPECT_EQ(value, 0xAABBCC34u);
    ASSERT_EQ(source.Log.size(), 6u);
    ExpectVendor(4, Request::VendorSet, PROPSETID_ASIC_REG_1, 0, Record(2, 0x1005, 0));
    ExpectVendor(5, Request::VendorGet, PROPSETID_ASIC_REG_1, 0, Record(1, 0, 0));
}

// Neither route delivered a value: the result says so and the value keeps what it held, so a
// poll does not act on it as if it were fresh.
TEST_F(RegisterAccess, HolderReadThatNoRouteCouldMakeReportsFalse)
{
    struct Case {
        const char* name;
        bool vendor, xu;
        std::deque<HRESULT> script;
    };
    // The short scripts matter. In the second case a repeated latch would succeed, so FALSE shows
    // that the repeat needs the extension unit route; in the last case a try at node 2 would
    // succeed, so a failed get ends the call. The third case uses six results: two latches, two
    // nodes, two repeated latches.
    for (const Case& c : {Case{"no interfaces", false, false, {}},
                          Case{"vendor refuses, no extension unit", true, false, {kFail, kFail}},
                          Case{"both nodes refuse, vendor refuses", true, true,
                               {kFail, kFail, kFail, kFail, kFail, kFail}},
                          Case{"get step fails", false, true, {S_OK, kFail}}}) {
        SCOPED_TRACE(c.name);
        source.HasPropertySet = c.vendor;
        source.HasKsControl = c.xu;
        source.Script = c.script;
        DWORD value = 0x5;
        EXPECT_FALSE(ReadAsicByte(0x1005, &value, filter));
        EXPECT_EQ(value, 0x5u);
        // Checked in each pass as well as in TearDown, so a missing release is reported under the
        // case that caused it.
        EXPECT_EQ(source.Refs, 1);
    }
}

}  // namespace
