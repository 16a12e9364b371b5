#include "protocol/discovery.h"

#include "base/unique_fd.h"
#include "protocol/discovery_internal.h"
#include "protocol/reply_collector.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace tessaly {

namespace {

using Clock = std::chrono::steady_clock;
using discovery_internal::ReplyVerdict;

constexpr int kPasses = 2;
constexpr int kQuietMs = 250;
// A pass ends after this long even when the port never stays quiet for 250 ms.
constexpr auto kPassCap = std::chrono::milliseconds(3000);
// Asked for so that a burst of hundreds of replies fits; the kernel grants what it allows.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

void AskForLargeReceiveBuffer(int fd)
{
    int size = kReceiveBufferBytes;
    // SO_RCVBUFFORCE passes net.core.rmem_max when the process may (CAP_NET_ADMIN).
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

std::string ComposeRequest(int fd, const char* serial)
{
    sockaddr_in local {};
    socklen_t localLength = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    char from[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &local.sin_addr, from, sizeof from);

    std::string request;
    if (serial != nullptr && serial[0] != '\0')
        request.append("HELO ").append(serial).append(" CTP/1.0\r\nFrom:");
    else
        request.append("SEARCH * CTP/1.0\r\nFrom:");
    request.append(from).append("\r\n\r\n");
    return request;
}

// Milliseconds until `deadline`, at most `limit`, never negative (rounded up so a pass does not
// spin on a zero timeout just before its cap).
int WaitMs(Clock::time_point deadline, int limit)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left < limit ? static_cast<int>(left) : limit;
}

// Runs one pass: sends the request, then reads datagrams until the port was quiet for 250 ms
// or the pass cap passed. Returns false when the search must end (memory ran out).
bool RunPass(int fd, const std::string& request, ReplyCollector& collector)
{
    sockaddr_in broadcast {};
    broadcast.sin_family = AF_INET;
    broadcast.sin_port = htons(DISCOVERY_PORT);
    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    sendto(fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&broadcast),
           sizeof broadcast);

    const Clock::time_point cap = Clock::now() + kPassCap;
    char datagram[discovery_internal::kReplyLimit + 1];
    for (;;) {
        int timeout = WaitMs(cap, kQuietMs);
        if (timeout == 0)
            return true;
        pollfd readable { fd, POLLIN, 0 };
        int ready = poll(&readable, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return true;
        // MSG_TRUNC makes recv report the datagram's full length, so an oversized one is seen.
        ssize_t length = recv(fd, datagram, discovery_internal::kReplyLimit, MSG_TRUNC | MSG_DONTWAIT);
        if (length <= 0)
            continue;
        if (collector.Offer(datagram, static_cast<size_t>(length), ReplyCard {}) == ReplyVerdict::OutOfMemory)
            return false;
    }
}

} // namespace

int32_t SearchCameras(std::vector<CameraInfo>& records, const char* serial)
{
    UniqueFd socketFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketFd.valid())
        return 0;

    ReplyCollector collector(serial);

    // Bind and option failures go unnoticed: the search runs its passes all the same.
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons(DISCOVERY_PORT);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(socketFd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any);
    int on = 1;
    setsockopt(socketFd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    AskForLargeReceiveBuffer(socketFd.get());

    std::string request;
    try {
        request = ComposeRequest(socketFd.get(), serial);
    } catch (const std::bad_alloc&) {
        return 0;
    }

    for (int pass = 0; pass < kPasses; ++pass) {
        if (!RunPass(socketFd.get(), request, collector))
            break;
    }
    // Nobody answered: the array is released, as the caller gets "no records" rather than an
    // empty array that still holds memory.
    std::vector<CameraInfo> found = collector.TakeRecords();
    if (found.empty())
        records = std::vector<CameraInfo>();
    else
        records = std::move(found);
    return 1;
}

// Placeholder until each card is searched on its own: one search by the routing table's choice.
SearchResult RunSearch(const SearchRequest& request)
{
    SearchResult result;
    if (SearchCameras(result.records, request.serial) == 0)
        return result;
    result.status = SearchStatus::Ran;
    result.cards.resize(result.records.size());
    return result;
}

} // namespace tessaly
