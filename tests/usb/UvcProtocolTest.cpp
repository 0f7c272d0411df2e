// The UVC pieces of the USB backend on their own: what the descriptors say, and frames put
// together from payloads, with the malformed input a device can send.
#include <gtest/gtest.h>

#include "UsbTestSupport.h"
#include "platform/ProductConfig.h"

namespace {

// Builds one payload: a header whose first byte gives its own length and whose second holds the
// flags, then the data. The rest of a longer header stays zero, so a header of 12 with two data
// bytes makes 14 bytes. `header` must be at least 2, as the flags are written at index 1.
std::vector<BYTE> Payload(BYTE flags, std::vector<BYTE> data, BYTE header = 2)
{
    std::vector<BYTE> p(header, 0);
    p[0] = header;
    p[1] = flags;
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

}  // namespace

TEST(UvcUsbLayout, TheStillOnlyScannerAsItsDescriptorsShowIt)
{
    SimOptions options;
    options.Mode = 0;
    // The descriptors are made from the same profile the fake bus plugs in, so the parser is held
    // to the camera the other USB tests run against.
    const std::vector<BYTE> d = ProfileDescriptors(StillOnlyProfileForScanner(options));
    const UvcUsbLayout layout = ParseUvcUsbLayout(d.data(), d.size());
    ASSERT_TRUE(layout.Valid());
    EXPECT_EQ(layout.ControlInterface, 0);
    EXPECT_EQ(layout.StreamingInterface, 1);
    EXPECT_EQ(layout.StillMethod, 2);
    EXPECT_NE(layout.ProcessingUnit, 0);
    EXPECT_TRUE(layout.Brightness);
    ASSERT_EQ(layout.Alternates.size(), 1u);
    EXPECT_EQ(layout.Alternates[0].Endpoint, 0x81);
    EXPECT_FALSE(layout.Alternates[0].Isochronous);
    const UvcFormat* yuy2 = layout.FormatByFourCC(MakeFourCC('Y', 'U', 'Y', '2'));
    ASSERT_NE(yuy2, nullptr);
    ASSERT_EQ(yuy2->Frames.size(), 1u);  // 640 x 480; the raw size is a still only
    EXPECT_EQ((std::vector<std::pair<int, int>>{{640, 480}, {1600, 1056}}), yuy2->StillSizes);
    // 1600x1056 is among the still sizes but not among the streamed frames, so the automatic
    // choice has to be USB.
    EXPECT_EQ(ChooseBackend(layout, BackendPreference::Automatic).Backend, CaptureBackend::Usb);

    // Any cut of the bytes parses without reading past them.
    for (std::size_t n = 0; n < d.size(); n += 7)
        ParseUvcUsbLayout(d.data(), n);
}

TEST(UvcUsbLayout, TheBackendFollowsWhereTheStillCanBeReached)
{
    SimOptions options;
    options.Mode = 0;
    const std::vector<BYTE> streamed = ProfileDescriptors(FakeProfileForScanner(options));
    UvcUsbLayout layout = ParseUvcUsbLayout(streamed.data(), streamed.size());
    struct Case {
        int method;
        BackendPreference preference;
        CaptureBackend expected;
    } cases[] = {
        {2, BackendPreference::Automatic, CaptureBackend::V4l2},  // every still size is streamed too
        {2, BackendPreference::Usb, CaptureBackend::Usb},
        {1, BackendPreference::Automatic, CaptureBackend::V4l2},
    };
    for (const Case& c : cases) {
        // The method is overwritten in the parsed layout, so all three rows share one set of
        // descriptors and only method and preference vary.
        layout.StillMethod = c.method;
        const BackendChoice choice = ChooseBackend(layout, c.preference);
        EXPECT_EQ(choice.Backend, c.expected) << choice.Reason;
        EXPECT_FALSE(choice.Reason.empty());
    }
    const std::vector<BYTE> stillOnly = ProfileDescriptors(StillOnlyProfileForScanner(options));
    const UvcUsbLayout only = ParseUvcUsbLayout(stillOnly.data(), stillOnly.size());
    // A stated preference wins even where the automatic choice differs: this layout has a still
    // size that is not streamed, yet V4L2 is returned when asked for. The automatic choice must
    // name that size in its reason.
    EXPECT_EQ(ChooseBackend(only, BackendPreference::V4l2).Backend, CaptureBackend::V4l2);
    EXPECT_NE(ChooseBackend(only, BackendPreference::Automatic).Reason.find("1600x1056 YUY2"), std::string::npos);
}

TEST(UvcFrameAssembler, PayloadsMakeFrames)
{
    using namespace uvc;
    struct Case {
        const char* name;
        // In the FID case the toggle alone closes {1}, and EOF closes {2, 3}. After an EOF, a
        // payload with the same FID still belongs to the finished frame, so {9} is dropped without
        // being counted as refused.
        std::vector<std::vector<BYTE>> payloads;
        std::vector<std::vector<BYTE>> frames;  // the frames completed, in order
        std::vector<bool> broken;
        int refused;  // payloads with a malformed header
    } cases[] = {
        {"two payloads and EOF", {Payload(0, {1, 2}), Payload(EOF_, {3})}, {{1, 2, 3}}, {false}, 0},
        {"FID toggles without EOF",
         {Payload(0, {1}), Payload(FID, {2}), Payload(FID | EOF_, {3})},
         {{1}, {2, 3}},
         {false, false},
         0},
        {"the end of a finished frame is left out",
         {Payload(EOF_, {1}), Payload(0, {9}), Payload(FID | EOF_, {2})},
         {{1}, {2}},
         {false, false},
         0},
        {"ERR breaks the frame", {Payload(ERR, {1}), Payload(EOF_, {2})}, {{1, 2}}, {true}, 0},
        {"a longer header is skipped", {Payload(EOF_, {7, 8}, 12)}, {{7, 8}}, {false}, 0},
        {"more than the limit", {Payload(0, {1, 2, 3}), Payload(EOF_, {4, 5})}, {{1, 2, 3}}, {true}, 0},
        {"header longer than the payload", {{12, EOF_, 1}, {1, EOF_}, {}, Payload(EOF_, {5})}, {{5}}, {false}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 4 bytes matters to one row only: 3 bytes fit, the next 2 would make 5, and
        // the frame comes out broken. The other rows stay at 3 bytes or fewer.
        UvcFrameAssembler assembler(4);
        std::vector<UvcFrame> done;
        // Counts the payloads that Add turns down. In the last row these are a header length of 12
        // in 3 bytes, a length of 1 that cannot cover the flags, and an empty payload; the good
        // one after them must still give {5}.
        int refused = 0;
        for (const auto& p : c.payloads)
            refused += assembler.Add(p.data(), p.size(), &done) ? 0 : 1;
        EXPECT_EQ(refused, c.refused);
        ASSERT_EQ(done.size(), c.frames.size());
        for (std::size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i].Broken, c.broken[i]) << i;
            // The bytes of a broken frame are not compared, so in those rows the table's `frames`
            // entry only counts towards the number of frames.
            if (!done[i].Broken) {
                EXPECT_EQ(done[i].Bytes, c.frames[i]) << i;
            }
        }
    }
}

TEST(UvcFrameAssembler, StiComesFromTheFramesFirstPayload)
{
    // The limit is far above the four data bytes, so size cannot break a frame here. FID is 0 for
    // the first two payloads and 1 for the last two, which makes two frames; only the second
    // carries STI.
    UvcFrameAssembler assembler(1 << 20);
    std::vector<UvcFrame> done;
    for (const auto& p : {Payload(0, {1}), Payload(uvc::EOF_, {2}), Payload(uvc::FID | uvc::STI, {3}),
                          Payload(uvc::FID | uvc::STI | uvc::EOF_, {4})})
        assembler.Add(p.data(), p.size(), &done);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_FALSE(done[0].Still);
    EXPECT_TRUE(done[1].Still);
}

TEST(UvcProbe, RecordsKeepTheirFieldsAndRefuseShortAnswers)
{
    UvcProbe probe{1, 2, 3, 333333, 614400, 16384};
    // Each field has a value of its own, so fields swapped between encoding and decoding would
    // show. 614400 is 640 x 480 at two bytes a pixel.
    const std::vector<BYTE> bytes = EncodeProbe(probe, ProbeLength(0x0110));
    ASSERT_EQ(bytes.size(), 34u);
    UvcProbe back;
    ASSERT_TRUE(DecodeProbe(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.FormatIndex, 2);
    EXPECT_EQ(back.FrameIndex, 3);
    EXPECT_EQ(back.MaxPayloadTransferSize, 16384u);
    // One byte less than the shortest probe record, the 26 bytes of UVC 1.0, must be refused
    // rather than read in part.
    EXPECT_FALSE(DecodeProbe(bytes.data(), 25, &back));
    const std::vector<BYTE> still = EncodeStillProbe({2, 1, 1, 3379200, 16384});
    UvcStillProbe s;
    EXPECT_FALSE(DecodeStillProbe(still.data(), 10, &s));
    ASSERT_TRUE(DecodeStillProbe(still.data(), still.size(), &s));
    // 3379200 is 1600 x 1056 x 2, a value that needs more than two bytes and so shows that the
    // whole field survives.
    EXPECT_EQ(s.MaxVideoFrameSize, 3379200u);
}
