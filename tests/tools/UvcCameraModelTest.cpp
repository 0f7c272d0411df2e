// The USB camera the kernel test hands to uvcvideo, driven with the control transfers and
// transfers the driver (or a libusb program) makes.
#include <gtest/gtest.h>

#include <cerrno>

#include "UvcCameraModel.h"
#include "platform/ProductConfig.h"

namespace {

// The top bit of a request code marks data going to the host; Class relies on it to choose the
// direction.
constexpr BYTE SET_CUR = 0x01, GET_CUR = 0x81, GET_MAX = 0x83, GET_LEN = 0x85, GET_INFO = 0x86;

// A camera model with its profile, driven by calls instead of a bus. Vs and Class send control
// requests and return the model's result, 0 or a negative errno, while Frames pulls stream
// payloads. The constructor takes the profile by value, so a test can change its own copy
// afterwards and build another Rig.
struct Rig {
    explicit Rig(FakeUvcProfile p = FakeProfileForScanner(SimOptions{}), bool pattern = true)
        : profile(p), camera(profile, SimScanner::Create(SimOptions{}), pattern)
    {
    }
    // A class request to the VideoStreaming interface (selector, request, data out).
    int Vs(BYTE request, int selector, std::vector<BYTE> out, std::vector<BYTE>* in = nullptr, WORD length = 64)
    {
        return Class(request, selector, static_cast<WORD>(profile.InterfaceNumber + 1), std::move(out), in, length);
    }
    int Class(BYTE request, int selector, WORD index, std::vector<BYTE> out, std::vector<BYTE>* in = nullptr,
              WORD length = 64)
    {
        std::vector<BYTE> ignored;
        // 0xA1 and 0x21 are class requests to an interface, in and out. The selector goes in the
        // high byte of wValue. For an out request the length is that of the data, so a test sends
        // a wrong length simply by passing too few bytes.
        UsbSetup s{static_cast<BYTE>(request & 0x80 ? 0xA1 : 0x21), request, static_cast<WORD>(selector << 8), index,
                   request & 0x80 ? length : static_cast<WORD>(out.size())};
        return camera.Control(s, out, in != nullptr ? in : &ignored);
    }
    // Whole frames of `endpoint` as the host reassembles them: (STI set, bytes).
    std::vector<std::pair<bool, std::vector<BYTE>>> Frames(BYTE endpoint, int count)
    {
        // Returns fewer frames than asked for when the endpoint has nothing ready, so callers
        // check the size first.
        std::vector<std::pair<bool, std::vector<BYTE>>> frames;
        std::vector<BYTE> frame;
        auto now = UvcCameraModel::Clock::now();
        for (int guard = 0; guard < 100000 && static_cast<int>(frames.size()) < count; ++guard) {
            // Time is passed in, not waited for: jumping to the next frame's due time lets the
            // test run without sleeping. The guard bounds the loop should no frame ever end.
            now = std::max(now, camera.NextFrameTime());
            if (!camera.Ready(endpoint, now))
                break;
            const std::vector<BYTE> p = camera.Payload(endpoint, 16384, now);
            if (p.size() < 2)
                continue;
            // The first two bytes are the payload header and are dropped, so that only picture
            // data is joined.
            frame.insert(frame.end(), p.begin() + 2, p.end());
            // In the header's second byte, 0x02 marks the end of a frame and 0x20 a still image. A
            // frame is stored only once its end bit comes.
            if (p[1] & 0x02) {
                frames.push_back({(p[1] & 0x20) != 0, frame});
                frame.clear();
            }
        }
        return frames;
    }
    // The 11 bytes of a still commit: format index, frame index, compression index 1, then two
    // four-byte sizes left at zero.
    std::vector<BYTE> StillCommit(int format, int frame) { return {BYTE(format), BYTE(frame), 1, 0, 0, 0, 0, 0, 0, 0, 0}; }

    // Must stay declared before camera, which is constructed from this member.
    FakeUvcProfile profile;
    UvcCameraModel camera;
};

// The scanner's profile: MJPG first (3 sizes), then YUY2 640x480 and 1600x1056 with both as still sizes.
constexpr int kYuy2 = 2;

}  // namespace

TEST(UvcCameraModel, DescriptorsAreTheBuildersAndTheBackendReadsThem)
{
    Rig rig;
    const std::vector<BYTE>& d = rig.camera.Descriptors();
    const UvcDescriptorInfo info = ParseUvcDescriptors(d.data(), d.size());
    EXPECT_TRUE(info.VideoInterface);
    EXPECT_EQ(info.StillCaptureMethod, 2);
    ASSERT_EQ(FindExtensionUnits(info, PROPSETID_ASIC_XU).size(), 1u);
    EXPECT_EQ(info.StillSizes.size(), 2u);
    std::vector<BYTE> in;
    // Standard GET_DESCRIPTOR requests: the high byte of the value is the type (2 configuration, 3
    // string) and the low byte the index. 0x0409 asks for US English.
    ASSERT_EQ(rig.camera.Control({0x80, 6, 0x0200, 0, 0xFFFF}, {}, &in), 0);
    EXPECT_EQ(in.size(), static_cast<std::size_t>(in[2] | (in[3] << 8)));  // wTotalLength is the whole
    ASSERT_EQ(rig.camera.Control({0x80, 6, 0x0302, 0x0409, 255}, {}, &in), 0);
    // A string descriptor has a two-byte header and then UTF-16, two bytes for each character of
    // the name.
    EXPECT_EQ(in.size(), 2 + 2 * rig.profile.Name.size());
    EXPECT_EQ(rig.camera.Control({0x80, 6, 0x0304, 0x0409, 255}, {}, &in), -EPIPE);  // no function name
}

TEST(UvcCameraModel, ExtensionUnitIsTheScannersRegisterFile)
{
    Rig rig;
    // Requests to a unit carry its ID in the high byte of the index, with the interface in the low
    // byte, here 0.
    const WORD xu = static_cast<WORD>(rig.profile.ExtensionUnits.at(0).first << 8);
    std::vector<BYTE> in;
    ASSERT_EQ(rig.Class(GET_LEN, 1, xu, {}, &in, 2), 0);
    // The control's length, low byte first: 4 bytes, which is why the three-byte write below
    // stalls.
    EXPECT_EQ(in, (std::vector<BYTE>{4, 0}));
    ASSERT_EQ(rig.Class(GET_INFO, 1, xu, {}, &in, 1), 0);
    // Bits 0 and 1 together: the control can be both read and written.
    EXPECT_EQ(in, std::vector<BYTE>{3});
    // Latch the mode register and read it back: the scanner answers with its mode.
    ASSERT_EQ(rig.Class(SET_CUR, 1, xu, {0xC5, 0x09, 0x00, 0xFF}), 0);
    ASSERT_EQ(rig.Class(GET_CUR, 1, xu, {}, &in, 4), 0);
    ASSERT_EQ(in.size(), 4u);
    EXPECT_EQ(in, (std::vector<BYTE>{0xC5, 0x09, 0x00, 0x00}));  // the second model's raw mode 0
    EXPECT_EQ(rig.Class(SET_CUR, 1, xu, {1, 2, 3}), -EPIPE);  // wrong length
    EXPECT_EQ(rig.Class(GET_CUR, 2, xu, {}, &in, 4), -EPIPE);  // no selector 2
}

TEST(UvcCameraModel, ProbeCommitStreamsTheChosenSize)
{
    Rig rig;
    std::vector<BYTE> in;
    std::vector<BYTE> probe(34, 0);
    // Bytes 2 and 3 of the probe are the format and frame indexes, both counted from 1.
    probe[2] = kYuy2;
    probe[3] = 1;
    ASSERT_EQ(rig.Vs(SET_CUR, 1, probe), 0);
    ASSERT_EQ(rig.Vs(GET_CUR, 1, {}, &in, 34), 0);
    ASSERT_EQ(in.size(), 34u);
    // Three bytes are enough here: 640 * 480 * 2 = 614400, which is below 2^24.
    EXPECT_EQ(in[18] | (in[19] << 8) | (in[20] << 16), 640 * 480 * 2);  // dwMaxVideoFrameSize
    probe[3] = 99;  // no such frame: negotiated to the last one
    // Selector 1 above only probes; selector 2 commits, and the frames read below have the size
    // committed here, not the probed one.
    ASSERT_EQ(rig.Vs(SET_CUR, 2, probe), 0);
    ASSERT_EQ(rig.Vs(GET_CUR, 2, {}, &in, 34), 0);
    EXPECT_EQ(in[3], 2);
    const auto frames = rig.Frames(UvcVideoEndpoint, 2);
    ASSERT_EQ(frames.size(), 2u);
    for (const auto& [sti, bytes] : frames) {
        EXPECT_FALSE(sti);
        EXPECT_EQ(bytes.size(), 1600u * 1056 * 2);  // a still size streams the scanner's still frames
    }
}

TEST(UvcCameraModel, StillMethodTwoSendsTheCommittedStillWithSti)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    // Becomes still size 3, after the profile's own two. Its size differs from the stream's
    // 320x240, so a still cannot be mistaken for a preview frame.
    profile.StillSizes.push_back({MakeFourCC('Y', 'U', 'Y', '2'), 320, 200});  // in no frame descriptor
    Rig rig(profile);
    std::vector<BYTE> probe(34, 0);
    probe[2] = 1;
    probe[3] = 3;  // MJPG 320x240
    ASSERT_EQ(rig.Vs(SET_CUR, 2, probe), 0);
    std::vector<BYTE> in;
    // Selector 5 is the still trigger, 4 the still commit and 3 the still probe; selector 6 reads
    // the error code of the last refused request.
    EXPECT_EQ(rig.Vs(SET_CUR, 5, {1}), -EPIPE) << "a trigger before the still commit stalls";
    ASSERT_EQ(rig.Vs(GET_CUR, 6, {}, &in, 1), 0);
    EXPECT_EQ(in, std::vector<BYTE>{2});  // wrong state
    EXPECT_EQ(rig.Vs(SET_CUR, 4, rig.StillCommit(kYuy2, 9)), -EPIPE) << "a commit names an existing still";
    // The maximum still index has to count the size added above.
    ASSERT_EQ(rig.Vs(GET_MAX, 3, {}, &in, 11), 0);
    EXPECT_EQ(in[1], 3);
    ASSERT_EQ(rig.Vs(SET_CUR, 4, rig.StillCommit(kYuy2, 3)), 0);
    ASSERT_EQ(rig.Vs(SET_CUR, 5, {1}), 0);
    ASSERT_EQ(rig.Vs(GET_CUR, 5, {}, &in, 1), 0);
    // The trigger reads 1 while the still is pending and falls back to 0 once it has been sent, as
    // checked at the end.
    EXPECT_EQ(in, std::vector<BYTE>{1});
    const auto frames = rig.Frames(UvcVideoEndpoint, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].first);
    EXPECT_EQ(frames[0].second, UvcCameraModel::StillPattern(320, 200));
    EXPECT_FALSE(frames[1].first) << "the preview resumes";
    ASSERT_EQ(rig.Vs(GET_CUR, 5, {}, &in, 1), 0);
    EXPECT_EQ(in, std::vector<BYTE>{0});
}

TEST(UvcCameraModel, StillMethodsOneAndThree)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    profile.StillMethod = 1;
    {
        Rig rig(profile);
        EXPECT_EQ(rig.Vs(SET_CUR, 4, rig.StillCommit(kYuy2, 1)), -EPIPE) << "method 1 has no still controls";
        EXPECT_EQ(rig.Vs(SET_CUR, 5, {1}), -EPIPE);
    }
    // The Rig above kept its own copy of the profile, so method 3 needs a new one.
    profile.StillMethod = 3;
    Rig rig(profile);
    const UvcDescriptorInfo info = ParseUvcDescriptors(rig.camera.Descriptors().data(), rig.camera.Descriptors().size());
    EXPECT_EQ(info.StillCaptureMethod, 3);
    ASSERT_EQ(rig.Vs(SET_CUR, 4, rig.StillCommit(kYuy2, 1)), 0);
    // Trigger value 2 asks for the still on its own bulk endpoint, where method 2 uses 1 to send
    // it within the video stream.
    ASSERT_EQ(rig.Vs(SET_CUR, 5, {2}), 0);
    EXPECT_FALSE(rig.camera.Ready(UvcVideoEndpoint, UvcCameraModel::Clock::now())) << "no stream committed";
    // The still endpoint delivers although no video stream was committed.
    const auto frames = rig.Frames(UvcStillEndpoint, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].first);
    EXPECT_EQ(frames[0].second, UvcCameraModel::StillPattern(640, 480));
    // One trigger gives one still, after which the endpoint has nothing more to send.
    EXPECT_FALSE(rig.camera.Ready(UvcStillEndpoint, UvcCameraModel::Clock::now()));
}

TEST(UvcCameraModel, BrightnessIsTheScannersWithinTheProfilesRange)
{
    Rig rig;
    // The unit ID follows from the profile's layout, so it is computed instead of written as a
    // number.
    const WORD pu = static_cast<WORD>(UvcProcessingUnitId(ProfileLayout(rig.profile)) << 8);
    std::vector<BYTE> in;
    ASSERT_EQ(rig.Class(SET_CUR, 2, pu, {17, 0}), 0);
    ASSERT_EQ(rig.Class(GET_CUR, 2, pu, {}, &in, 2), 0);
    EXPECT_EQ(in, (std::vector<BYTE>{17, 0}));
    // An out-of-range brightness is refused with a stall, not clamped, unlike the frame index 99
    // that a stream commit negotiates down to 2.
    EXPECT_EQ(rig.Class(SET_CUR, 2, pu, {100, 0}), -EPIPE);  // above 64
}
