// The USB/IP link's answers to unlinks, as vhci-hcd may order them: an unlink of a transfer the
// link holds, of one already answered, and of one whose submit has not come yet (vhci-hcd sends
// a transfer's CMD_UNLINK before its CMD_SUBMIT when a driver submits and kills at once).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "UsbipLink.h"

namespace {

enum : uint32_t { CMD_SUBMIT = 1, CMD_UNLINK = 2, RET_SUBMIT = 3, RET_UNLINK = 4 };

std::vector<BYTE> Header(uint32_t command, uint32_t seqnum, uint32_t direction, uint32_t ep, uint32_t word20,
                         uint32_t length = 0)
{
    std::vector<BYTE> h(48, 0);
    const uint32_t words[] = {command, seqnum, 0x10002, direction, ep, word20, length};
    for (int w = 0; w < 7; ++w)
        for (int b = 0; b < 4; ++b)
            h[static_cast<std::size_t>(w * 4 + b)] = static_cast<BYTE>(words[w] >> (24 - 8 * b));
    return h;
}

uint32_t Word(const std::vector<BYTE>& h, int at)
{
    return (uint32_t{h[at]} << 24) | (uint32_t{h[at + 1]} << 16) | (uint32_t{h[at + 2]} << 8) | h[at + 3];
}

// A bulk IN transfer of the video endpoint (which waits: no stream is committed).
std::vector<BYTE> Submit(uint32_t seqnum) { return Header(CMD_SUBMIT, seqnum, 1, 1, 0, 16384); }
std::vector<BYTE> Unlink(uint32_t seqnum, uint32_t victim) { return Header(CMD_UNLINK, seqnum, 0, 0, victim); }

// The link's answers (headers only) to `requests`, until it has nothing more to say.
std::vector<std::vector<BYTE>> Answers(const std::vector<std::vector<BYTE>>& requests)
{
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    UvcCameraModel camera(FakeProfileForScanner(SimOptions{}), SimScanner::Create(SimOptions{}), false);
    std::string error;
    std::thread link([&] { UsbipServe(fds[1], camera, -1, UvcCameraModel::Clock::time_point::max(), &error); });
    for (const auto& r : requests)
        EXPECT_EQ(write(fds[0], r.data(), r.size()), static_cast<ssize_t>(r.size()));
    std::vector<std::vector<BYTE>> answers;
    timeval wait{1, 0};
    setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (;;) {
        std::vector<BYTE> h(48);
        std::size_t got = 0;
        while (got < h.size()) {
            const ssize_t n = read(fds[0], h.data() + got, h.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got < h.size())
            break;
        answers.push_back(h);
    }
    shutdown(fds[0], SHUT_RDWR);
    link.join();
    close(fds[0]);
    close(fds[1]);
    return answers;
}

}  // namespace

TEST(UsbipLink, UnlinksAreAnsweredAsVhciExpectsWhateverTheirOrder)
{
    // Held: cancelled. Never seen but older than what came: answered already, so status 0.
    auto answers = Answers({Submit(10), Unlink(11, 10), Unlink(12, 9)});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(Word(answers[0], 0), RET_UNLINK);
    EXPECT_EQ(Word(answers[0], 4), 11u);
    EXPECT_EQ(static_cast<int>(Word(answers[0], 20)), -ECONNRESET);
    EXPECT_EQ(Word(answers[1], 4), 12u);
    EXPECT_EQ(Word(answers[1], 20), 0u);

    // The unlink before its submit: answered once the submit comes, and the submit never is (the
    // kernel has given the transfer back on the unlink's answer).
    answers = Answers({Unlink(21, 20)});
    EXPECT_TRUE(answers.empty()) << "answered before its submit came";
    answers = Answers({Unlink(21, 20), Submit(20)});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Word(answers[0], 0), RET_UNLINK);
    EXPECT_EQ(Word(answers[0], 4), 21u);
    EXPECT_EQ(static_cast<int>(Word(answers[0], 20)), -ECONNRESET);
}
