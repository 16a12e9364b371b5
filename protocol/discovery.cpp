#include "protocol/discovery.h"

#include "protocol/discovery_internal.h"
#include "base/unique_fd.h"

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

namespace discovery_internal {

namespace {

// The array grows by this many records whenever it is full.
constexpr size_t kGrowthStep = 5;

bool IsTargeted(const char* serial)
{
    return serial != nullptr && serial[0] != '\0';
}

bool IsRepeat(const std::vector<CameraInfo>& found, const CameraInfo& record)
{
    for (const CameraInfo& earlier : found) {
        if (std::strcmp(earlier.ip, record.ip) == 0 && std::strcmp(earlier.sn, record.sn) == 0)
            return true;
    }
    return false;
}

// Keeps one free slot behind the records; false when memory ran out.
bool EnsureFreeSlot(std::vector<CameraInfo>& found)
{
    if (found.size() < found.capacity())
        return true;
    try {
        found.reserve(found.capacity() + kGrowthStep);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace

size_t InitialRecordCapacity(const char* serial)
{
    return IsTargeted(serial) ? 2 : 10;
}

ReplyVerdict HandleReplyDatagram(char* datagram, size_t length, const char* serial, std::vector<CameraInfo>& found)
{
    if (length < 5 || length > kReplyLimit || std::memcmp(datagram, "REPLY", 5) != 0)
        return ReplyVerdict::Skipped;
    datagram[length] = '\0';
    // A NUL inside the datagram ends its text, as it would for any C-string reader.
    char* body = std::strstr(datagram, "\r\n");
    if (body == nullptr)
        return ReplyVerdict::Skipped;
    body += 2;

    if (!EnsureFreeSlot(found))
        return ReplyVerdict::OutOfMemory;
    // Zeroed first: the parse clears only the first byte of each text field, and records handed
    // out must not carry stack bytes behind their texts.
    CameraInfo record {};
    FieldSpec table[kCameraFieldCount];
    FillCameraFieldTable(record, table);
    ParseFields(body, table, kCameraFieldCount, 0);

    if (IsTargeted(serial) && std::strcmp(record.sn, serial) != 0)
        return ReplyVerdict::Dropped;
    if (IsRepeat(found, record))
        return ReplyVerdict::Dropped;
    found.push_back(record); // cannot reallocate: a free slot was kept
    return EnsureFreeSlot(found) ? ReplyVerdict::Accepted : ReplyVerdict::OutOfMemory;
}

} // namespace discovery_internal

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
bool RunPass(int fd, const std::string& request, const char* serial, std::vector<CameraInfo>& found)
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
        if (discovery_internal::HandleReplyDatagram(datagram, static_cast<size_t>(length), serial, found)
            == ReplyVerdict::OutOfMemory)
            return false;
    }
}

} // namespace

int32_t SearchCameras(std::vector<CameraInfo>& records, const char* serial)
{
    UniqueFd socketFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketFd.valid())
        return 0;

    std::vector<CameraInfo> found;
    try {
        found.reserve(discovery_internal::InitialRecordCapacity(serial));
    } catch (const std::bad_alloc&) {
        return 0; // the search cannot run; the caller's records stay as they were
    }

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
        if (!RunPass(socketFd.get(), request, serial, found))
            break;
    }
    // Nobody answered: the array is released, as the caller gets "no records" rather than an
    // empty array that still holds memory.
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
