// The fake driver's rules that were learnt from the kernel's uvcvideo, checked on the fake itself:
// what the backend's own tests rely on it doing.
#include <fcntl.h>
#include <linux/videodev2.h>

#include <future>

#include "V4l2TestSupport.h"

using namespace v4l2_test;

namespace {

// Sends the request through S_FMT and returns the call's result. The driver writes the format it
// settled on into the same structure, so the caller reads the answer from `out`.
int SetFormat(FakeUvcSystem& system, int fd, DWORD fourcc, int width, int height, v4l2_format* out)
{
    *out = {};
    out->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out->fmt.pix.pixelformat = fourcc;
    out->fmt.pix.width = static_cast<__u32>(width);
    out->fmt.pix.height = static_cast<__u32>(height);
    return system.Ioctl(fd, VIDIOC_S_FMT, out);
}

}  // namespace

TEST(FakeDriver, SFmtTakesTheNearestSizeTheFourccStreams)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    auto format = [](DWORD fourcc, int w, int h) {
        V4l2Format f;
        f.PixelFormat = fourcc;
        f.Width = w;
        f.Height = h;
        return f;
    };
    // Two sizes per pixel format, with MJPEG first, so the cases can tell apart the choice of
    // format and the choice of size.
    profile.Formats = {format(V4L2_PIX_FMT_MJPEG, 640, 480), format(V4L2_PIX_FMT_MJPEG, 1280, 1024),
                       format(V4L2_PIX_FMT_YUYV, 640, 480), format(V4L2_PIX_FMT_YUYV, 1600, 1056)};
    // This size is offered for stills alone, so a request for it has no exact match among the
    // video sizes.
    profile.StillSizes = {{MakeFourCC('Y', 'U', 'Y', '2'), 3200, 2112}};
    FakeRig rig(profile, SimOptions{});
    const int fd = rig.system.Open(rig.system.DevNode(rig.camera), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Each request is followed by the format expected back. The unknown pixel format in the last
    // case falls to MJPEG, and the size is then matched within MJPEG: 1600 x 1056 gives 1280 x
    // 1024, not the 640 x 480 listed first.
    struct Case {
        DWORD fourcc;
        int width, height;
        DWORD gotFourcc;
        int gotWidth, gotHeight;
    } cases[] = {
        {V4L2_PIX_FMT_YUYV, 1600, 1056, V4L2_PIX_FMT_YUYV, 1600, 1056},  // exact
        {V4L2_PIX_FMT_YUYV, 3200, 2112, V4L2_PIX_FMT_YUYV, 1600, 1056},  // a still-image size: the nearest frame
        {V4L2_PIX_FMT_YUYV, 700, 500, V4L2_PIX_FMT_YUYV, 640, 480},
        {V4L2_PIX_FMT_MJPEG, 1600, 1056, V4L2_PIX_FMT_MJPEG, 1280, 1024},
        {V4L2_PIX_FMT_YUV420, 1600, 1056, V4L2_PIX_FMT_MJPEG, 1280, 1024},  // unknown FOURCC: the first format
    };
    for (const Case& c : cases) {
        v4l2_format f;
        // A format that is not available is no error: the call succeeds and reports what it took
        // instead.
        ASSERT_EQ(SetFormat(rig.system, fd, c.fourcc, c.width, c.height, &f), 0);
        EXPECT_EQ(f.fmt.pix.pixelformat, c.gotFourcc) << c.width << "x" << c.height;
        EXPECT_EQ(static_cast<int>(f.fmt.pix.width), c.gotWidth) << c.width << "x" << c.height;
        EXPECT_EQ(static_cast<int>(f.fmt.pix.height), c.gotHeight) << c.width << "x" << c.height;
    }
    rig.system.Close(fd);
}

TEST(FakeDriver, ABlockingDqbufEndsWithEinvalAtAnUnplug)
{
    FakeRig rig;
    const int fd = rig.system.Open(rig.system.DevNode(rig.camera), O_RDWR);  // blocking
    ASSERT_GE(fd, 0);
    v4l2_format f;
    ASSERT_EQ(SetFormat(rig.system, fd, V4L2_PIX_FMT_MJPEG, 640, 480, &f), 0);
    v4l2_requestbuffers request{};
    request.count = 1;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(rig.system.Ioctl(fd, VIDIOC_REQBUFS, &request), 0);
    // REQBUFS writes back the number of buffers granted, so the loop follows that count and not
    // the one asked for.
    for (__u32 i = 0; i < request.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        ASSERT_EQ(rig.system.Ioctl(fd, VIDIOC_QBUF, &b), 0);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(rig.system.Ioctl(fd, VIDIOC_STREAMON, &type), 0);
    // Shared by the test's thread and the one started below; it captures the rig and descriptor by
    // reference, so both must outlive the blocked call.
    auto dequeue = [&] {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        return rig.system.Ioctl(fd, VIDIOC_DQBUF, &b);
    };
    EXPECT_EQ(dequeue(), 0);  // it waits for the frame rather than giving EAGAIN

    // No buffer is queued now: the next DQBUF sleeps until the unplug.
    auto blocked = std::async(std::launch::async, dequeue);
    // Still waiting after 50 ms shows that the call is asleep when the unplug comes; otherwise the
    // result below would be that of a later call.
    EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
    rig.system.Unplug(rig.camera);
    ASSERT_EQ(blocked.wait_for(2s), std::future_status::ready);
    // Ioctl returns the negative error itself. A call already asleep gets -EINVAL, while one made
    // after the unplug gets -ENODEV.
    EXPECT_EQ(blocked.get(), -EINVAL);
    EXPECT_EQ(dequeue(), -ENODEV);  // a call made after the unplug
    rig.system.Close(fd);
}

TEST(FakeDriver, TheCardNameCarriesTheFunctionCutTo31Characters)
{
    FakeUvcProfile profile = FakeProfileForScanner(SimOptions{});
    profile.FunctionName = "Video Function";
    FakeRig rig(profile, SimOptions{});
    const int fd = rig.system.Open(rig.system.DevNode(rig.camera), O_RDWR | O_NONBLOCK);
    v4l2_capability cap{};
    ASSERT_EQ(rig.system.Ioctl(fd, VIDIOC_QUERYCAP, &cap), 0);
    // The card field holds 32 bytes with the terminator. The product name takes 20 characters and
    // ": " two more, which leaves nine for the function: "Video Fun".
    EXPECT_STREQ(reinterpret_cast<const char*>(cap.card), "Vistrel Film Scanner: Video Fun");
    rig.system.Close(fd);

    // The name a user reads is the product's own.
    const auto cameras = rig.provider->Cameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].Info.Name, "Vistrel Film Scanner: Video Fun");
    EXPECT_EQ(cameras[0].FriendlyName, "Vistrel Film Scanner");

    // A profile keeps the function name.
    FakeUvcProfile back;
    std::string error;
    ASSERT_TRUE(ReadProfile(WriteProfile(profile), &back, &error)) << error;
    // The profile stores the function name in full, not the cut form seen in the card field.
    EXPECT_EQ(back.FunctionName, "Video Function");
}
