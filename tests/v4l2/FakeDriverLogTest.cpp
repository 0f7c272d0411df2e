// The fake driver's logs over a long session: they keep the latest entries and stay bounded.
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include "V4l2TestSupport.h"

using namespace v4l2_test;

TEST(FakeDriverLogs, KeepTheLatestEntriesOnly)
{
    FakeRig rig;
    const int fd = rig.system.Open(rig.system.DevNode(rig.camera), 0);
    ASSERT_GE(fd, 0);
    // A thousand more than a log may hold, so both logs must have dropped old entries by the end.
    const std::size_t calls = FakeUvcSystem::MaxLogEntries + 1000;
    for (std::size_t i = 0; i < calls; ++i) {
        v4l2_capability caps{};
        ASSERT_EQ(rig.system.Ioctl(fd, VIDIOC_QUERYCAP, &caps), 0);
        BYTE data[4] = {static_cast<BYTE>(i), 0, 0, 0};
        uvc_xu_control_query query{};
        query.unit = 4;
        query.selector = 1;
        query.query = UVC_GET_CUR;
        query.size = 4;
        query.data = data;
        // The result is left unchecked because only the log entry matters here.
        rig.system.Ioctl(fd, UVCIOC_CTRL_QUERY, &query);
    }
    const auto log = rig.system.CallLog();
    EXPECT_EQ(log.size(), FakeUvcSystem::MaxLogEntries);
    // Each turn asks for the capabilities and then queries the extension unit, so the last entry
    // is the query and the one before it is QUERYCAP.
    EXPECT_NE(log[log.size() - 2].find("QUERYCAP"), std::string::npos) << log[log.size() - 2];  // the newest stay
    const auto xu = rig.system.XuLog();
    EXPECT_EQ(xu.size(), FakeUvcSystem::MaxLogEntries);
    rig.system.Close(fd);
}
