/*
 * Plays the device side of USB/IP for one camera over a loopback TCP connection. UsbipAttach makes
 * both ends and gives one to the kernel; UsbipServe then loops on the other, first answering
 * queued transfers the camera has data for, then sleeping in poll, then reading at most one
 * request. Control transfers are answered on the spot, while IN transfers of the two streaming
 * endpoints wait in a queue per endpoint. A request has to be read to its last byte, as nothing
 * but the lengths separates it from the next.
 */
#include "UsbipLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>

namespace {

enum : uint32_t { CMD_SUBMIT = 1, CMD_UNLINK = 2, RET_SUBMIT = 3, RET_UNLINK = 4 };
constexpr std::size_t HeaderSize = 48;
constexpr int MaxTransfer = 1 << 24;  // far above anything the driver submits
constexpr int MaxPackets = 1024;

uint32_t Be32(const BYTE* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBe32(std::vector<BYTE>& d, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        d.push_back(static_cast<BYTE>(v >> shift));
}

// 0: all read; 1: the peer closed; -1: an error.
int ReadAll(int fd, BYTE* into, std::size_t size)
{
    // TCP may hand over a 48-byte header in pieces, so recv repeats until size bytes are in. A
    // close in the middle also returns 1, with the buffer partly filled.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = recv(fd, into + done, size - done, 0);
        if (n == 0)
            return 1;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == ECONNRESET ? 1 : -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

bool WriteAll(int fd, const std::vector<BYTE>& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error result; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct IsoPacket {
    uint32_t Offset = 0, Length = 0;
};

// An IN transfer the kernel has submitted and not yet had answered. Seqnum ties the reply, or an
// unlink, to it; Length is the room for a bulk payload.
struct Urb {
    uint32_t Seqnum = 0;
    int Length = 0;
    std::vector<IsoPacket> Packets;  // empty for a bulk transfer
};

// Ten 32-bit fields make 40 bytes and the resize pads the header to 48; the data follows directly.
// A negative status such as -EPIPE goes out as its two's complement bits. actual is passed
// separately because for an OUT transfer it counts the bytes received while data stays empty.
std::vector<BYTE> RetSubmit(uint32_t seqnum, int status, const std::vector<BYTE>& data, int actual, int packets)
{
    std::vector<BYTE> r;
    PutBe32(r, RET_SUBMIT);
    PutBe32(r, seqnum);
    PutBe32(r, 0);
    PutBe32(r, 0);
    PutBe32(r, 0);
    PutBe32(r, static_cast<uint32_t>(status));
    PutBe32(r, static_cast<uint32_t>(actual));
    PutBe32(r, 0);  // start_frame
    PutBe32(r, static_cast<uint32_t>(packets));
    PutBe32(r, 0);  // error_count
    r.resize(HeaderSize, 0);
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

std::vector<BYTE> RetUnlink(uint32_t seqnum, int status)
{
    std::vector<BYTE> r;
    for (uint32_t v : {uint32_t{RET_UNLINK}, seqnum, 0u, 0u, 0u})
        PutBe32(r, v);
    PutBe32(r, static_cast<uint32_t>(status));
    r.resize(HeaderSize, 0);
    return r;
}

// Answers one transfer of `endpoint` from the camera: a bulk transfer with one payload, an
// isochronous one with a payload in each packet while the camera has one (empty packets after).
std::vector<BYTE> Answer(const Urb& urb, BYTE endpoint, UvcCameraModel& camera, UvcCameraModel::Clock::time_point now)
{
    if (urb.Packets.empty()) {
        const std::vector<BYTE> payload = camera.Payload(endpoint, static_cast<std::size_t>(urb.Length), now);
        return RetSubmit(urb.Seqnum, 0, payload, static_cast<int>(payload.size()), 0);
    }
    // Payloads are packed back to back, and each 16-byte descriptor repeats the requested offset
    // and length next to the actual size. With two packets of 1024 and a single payload of 700
    // bytes, 700 data bytes are followed by 32 bytes of descriptors with the actual sizes 700 and
    // 0.
    std::vector<BYTE> data, descriptors;
    for (const IsoPacket& p : urb.Packets) {
        std::vector<BYTE> payload;
        // Ready is asked again for each packet, as the payload just taken may have been the last
        // of a frame.
        if (camera.Ready(endpoint, now))
            payload = camera.Payload(endpoint, p.Length, now);
        data.insert(data.end(), payload.begin(), payload.end());
        PutBe32(descriptors, p.Offset);
        PutBe32(descriptors, p.Length);
        PutBe32(descriptors, static_cast<uint32_t>(payload.size()));
        PutBe32(descriptors, 0);
    }
    const int actual = static_cast<int>(data.size());
    std::vector<BYTE> r = RetSubmit(urb.Seqnum, 0, data, actual, static_cast<int>(urb.Packets.size()));
    r.insert(r.end(), descriptors.begin(), descriptors.end());
    return r;
}

}  // namespace

bool UsbipAttach(int port, int* fd, std::string* error)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one; getsockname then writes it into address for the
    // connect below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int client = -1, server = -1;
    bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (ok) {
        client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // connect completes against the listen backlog, so one thread can connect first and accept
        // afterwards.
        ok = client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    if (ok) {
        server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ok = server >= 0;
    }
    if (listener >= 0)
        close(listener);
    if (!ok) {
        *error = std::string("cannot open a connection on 127.0.0.1: ") + std::strerror(errno);
        if (client >= 0)
            close(client);
        return false;
    }
    const int one = 1;
    // Replies are often small; with Nagle's algorithm on, they could be held back until earlier
    // data is acknowledged.
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Bus 1, device number port + 2; speed 3 is high speed.
    const std::string attach = std::to_string(port) + " " + std::to_string(client) + " " +
                               std::to_string((1 << 16) | (port + 2)) + " 3";
    std::ofstream out("/sys/devices/platform/vhci_hcd.0/attach");
    // For port 0 and descriptor 7 the line is "0 7 65538 3", as 65538 is bus 1 shifted by 16 plus
    // device 2. The flush makes the write happen here, so the stream state tested next shows
    // whether the kernel accepted it.
    out << attach << std::flush;
    const bool attached = static_cast<bool>(out);
    close(client);  // vhci-hcd holds its own reference now
    if (!attached) {
        *error = "cannot attach to vhci-hcd port " + std::to_string(port) + " (is vhci-hcd loaded, are we root?)";
        close(server);
        return false;
    }
    *fd = server;
    return true;
}

UsbipEnd UsbipServe(int fd, UvcCameraModel& camera, int wakeFd, UvcCameraModel::Clock::time_point until,
                    std::string* error)
{
    using Clock = UvcCameraModel::Clock;
    std::deque<Urb> pending[2];  // the video endpoint's, the still endpoint's
    const BYTE endpoints[2] = {UvcVideoEndpoint, UvcStillEndpoint};
    // vhci-hcd can send a transfer's CMD_UNLINK before its CMD_SUBMIT (a driver that submits and
    // kills at once). Answering that unlink at once would have the kernel give the transfer back
    // and then take its RET_SUBMIT for a stray, which drops the whole connection. So such an
    // unlink is answered once its submit has come, and the submit is not answered.
    uint32_t lastSubmit = 0;
    std::map<uint32_t, uint32_t> unlinkedEarly;  // the transfer's seqnum: the unlink's
    for (;;) {
        auto now = Clock::now();
        // Everything that is due goes out before the loop sleeps. One time value serves the whole
        // pass; it is taken again below because the writes may have taken a while.
        for (int e = 0; e < 2; ++e)
            while (!pending[e].empty() && camera.Ready(endpoints[e], now)) {
                const Urb urb = pending[e].front();
                pending[e].pop_front();
                if (!WriteAll(fd, Answer(urb, endpoints[e], camera, now))) {
                    *error = "write failed";
                    return UsbipEnd::Error;
                }
            }
        now = Clock::now();
        if (now >= until)
            return UsbipEnd::Deadline;
        // Sleep until a request comes, or until the next frame is due for a waiting transfer.
        Clock::time_point wakeAt = std::min(until, now + std::chrono::milliseconds(500));
        for (int e = 0; e < 2; ++e)
            if (!pending[e].empty())
                wakeAt = camera.Ready(endpoints[e], now) ? now : std::min(wakeAt, std::max(now, camera.NextFrameTime()));
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(wakeAt - now).count();
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // Rounded up to whole milliseconds: 2500 microseconds become 3 ms. Rounding down would
        // wake poll before the frame is due and spin with timeouts of 0 for the rest.
        const int n = poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(0, (wait + 999) / 1000)));
        if (n < 0 && errno != EINTR) {
            *error = std::string("poll: ") + std::strerror(errno);
            return UsbipEnd::Error;
        }
        // The wake descriptor is looked at first, so a steady flow of requests cannot hold back
        // the end of the loop. An interrupted poll has n below 0 and simply goes round again.
        if (n > 0 && wakeFd >= 0 && (fds[1].revents & POLLIN))
            return UsbipEnd::Signal;
        if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            BYTE head[HeaderSize];
            const int got = ReadAll(fd, head, HeaderSize);
            if (got != 0) {
                if (got < 0)
                    *error = std::string("read: ") + std::strerror(errno);
                return got > 0 ? UsbipEnd::Closed : UsbipEnd::Error;
            }
            const uint32_t command = Be32(head), seqnum = Be32(head + 4), direction = Be32(head + 12),
                           ep = Be32(head + 16);
            if (command == CMD_UNLINK) {
                // An unlink carries a seqnum of its own, which its reply must bear, and at offset
                // 20 that of the transfer to cancel.
                const uint32_t victim = Be32(head + 20);
                bool found = false;
                for (auto& queue : pending)
                    for (auto it = queue.begin(); it != queue.end(); ++it)
                        if (it->Seqnum == victim) {
                            queue.erase(it);
                            found = true;
                            break;
                        }
                // lastSubmit is the highest seqnum seen, so a larger victim has not arrived yet.
                // With lastSubmit 41, unlink 43 for transfer 42 is stored as unlinkedEarly[42] =
                // 43 and answered when 42 comes.
                if (!found && victim > lastSubmit) {
                    unlinkedEarly[victim] = seqnum;
                    continue;
                }
                // Not found: answered already; the kernel has its RET_SUBMIT.
                if (!WriteAll(fd, RetUnlink(seqnum, found ? -ECONNRESET : 0))) {
                    *error = "write failed";
                    return UsbipEnd::Error;
                }
                continue;
            }
            if (command != CMD_SUBMIT) {
                *error = "unknown USB/IP command " + std::to_string(command);
                return UsbipEnd::Error;
            }
            // Both are read as signed: a length above INT_MAX turns negative and is refused, while
            // a packet count of 0xFFFFFFFF becomes -1 and is handled below as a transfer without
            // packets.
            const int length = static_cast<int>(Be32(head + 24));
            const int packets = static_cast<int>(Be32(head + 32));
            if (length < 0 || length > MaxTransfer || packets > MaxPackets) {
                *error = "malformed CMD_SUBMIT";
                return UsbipEnd::Error;
            }
            // OUT data and packet descriptors are consumed before the request is acted on, because
            // a refused or already unlinked transfer would otherwise leave them to be taken for
            // the next header.
            std::vector<BYTE> out;
            if (direction == 0 && length > 0) {
                out.resize(static_cast<std::size_t>(length));
                if (ReadAll(fd, out.data(), out.size()) != 0)
                    return UsbipEnd::Closed;
            }
            Urb urb{seqnum, length, {}};
            if (packets > 0) {
                std::vector<BYTE> iso(static_cast<std::size_t>(packets) * 16);
                if (ReadAll(fd, iso.data(), iso.size()) != 0)
                    return UsbipEnd::Closed;
                for (int i = 0; i < packets; ++i)
                    urb.Packets.push_back({Be32(&iso[i * 16]), Be32(&iso[i * 16 + 4])});
            }
            lastSubmit = std::max(lastSubmit, seqnum);
            if (const auto early = unlinkedEarly.find(seqnum); early != unlinkedEarly.end()) {
                const uint32_t unlink = early->second;
                unlinkedEarly.erase(early);
                if (!WriteAll(fd, RetUnlink(unlink, -ECONNRESET))) {
                    *error = "write failed";
                    return UsbipEnd::Error;
                }
                continue;
            }
            if (ep == 0) {
                UsbSetup setup;
                // The eight setup bytes keep USB's little-endian order inside the big-endian
                // header: 80 06 00 01 gives the Value 0x0100.
                const BYTE* s = head + 40;
                setup.RequestType = s[0];
                setup.Request = s[1];
                setup.Value = static_cast<WORD>(s[2] | (s[3] << 8));
                setup.Index = static_cast<WORD>(s[4] | (s[5] << 8));
                setup.Length = static_cast<WORD>(s[6] | (s[7] << 8));
                std::vector<BYTE> in;
                const int status = camera.Control(setup, out, &in);
                const std::vector<BYTE> reply =
                    direction == 0 ? RetSubmit(seqnum, status, {}, status == 0 ? length : 0, 0)
                                   : RetSubmit(seqnum, status, in, static_cast<int>(in.size()), 0);
                if (!WriteAll(fd, reply)) {
                    *error = "write failed";
                    return UsbipEnd::Error;
                }
            } else if (direction == 1 && (ep == (UvcVideoEndpoint & 0x0F) || ep == (UvcStillEndpoint & 0x0F))) {
                // The header carries the endpoint number without its direction bit, hence the
                // masks. The transfer is answered at the top of the loop, at once if the camera is
                // ready. Other endpoints get -EPIPE, a stall.
                pending[ep == (UvcVideoEndpoint & 0x0F) ? 0 : 1].push_back(std::move(urb));
            } else if (!WriteAll(fd, RetSubmit(seqnum, -EPIPE, {}, 0, 0))) {
                *error = "write failed";
                return UsbipEnd::Error;
            }
        }
    }
}
