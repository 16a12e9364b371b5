// The benches' lean CTP search: what a search needs and nothing more. The same two passes, quiet
// window, pass cap and reply parser as the tool's search; a hash set for the duplicate test, a
// large receive buffer and recvmmsg in batches. Returns the cameras found, one per (sn, ip); 0
// when no socket could be had.
#pragma once

#include "protocol/camera_info.h"
#include "protocol/discovery.h"
#include "protocol/discovery_internal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_set>

namespace tessaly::bench {

struct LeanCtpOptions
{
    int receiveBuffer = 0; // bytes asked with SO_RCVBUF alone; 0: 32 MB, forced where allowed
    unsigned batch = 64; // datagrams per recvmmsg, 1 to 64
};

inline int64_t LeanNowUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

inline size_t LeanCtpSearch(const LeanCtpOptions& options = {})
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons(DISCOVERY_PORT);
    bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (options.receiveBuffer > 0) {
        // As a process without CAP_NET_ADMIN asks (the kernel grants at most twice rmem_max).
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    } else {
        int bytes = 32 * 1024 * 1024;
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    const char request[] = "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n";
    sockaddr_in broadcast {};
    broadcast.sin_family = AF_INET;
    broadcast.sin_port = htons(DISCOVERY_PORT);
    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);

    constexpr unsigned kBatch = 64;
    const unsigned batch = std::clamp(options.batch, 1u, kBatch);
    constexpr size_t kLimit = discovery_internal::kReplyLimit;
    static char buffers[kBatch][kLimit + 1];
    mmsghdr messages[kBatch] {};
    iovec vectors[kBatch] {};
    std::unordered_set<std::string> seen;
    seen.reserve(32768);
    for (int pass = 0; pass < 2; ++pass) {
        sendto(fd, request, sizeof request - 1, 0, reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast);
        const int64_t cap = LeanNowUs() + 3'000'000;
        for (;;) {
            const int64_t left = (cap - LeanNowUs()) / 1000;
            if (left <= 0)
                break;
            pollfd readable { fd, POLLIN, 0 };
            if (poll(&readable, 1, static_cast<int>(std::min<int64_t>(left, 250))) <= 0)
                break;
            for (unsigned i = 0; i < batch; ++i) {
                vectors[i] = { buffers[i], kLimit };
                messages[i].msg_hdr = {};
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int got = recvmmsg(fd, messages, batch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
            for (int i = 0; i < got; ++i) {
                CameraInfo record;
                // MSG_TRUNC leaves the datagram's full length in msg_len, and in msg_flags.
                size_t length = messages[i].msg_len;
                if ((messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0)
                    length = kLimit + 1;
                if (discovery_internal::ParseReplyDatagram(buffers[i], length, record))
                    seen.insert(std::string(record.sn) + '\0' + record.ip);
            }
        }
    }
    close(fd);
    return seen.size();
}

} // namespace tessaly::bench
