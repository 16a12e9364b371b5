#include "protocol/device_type.h"

#include "base/deadline_wait.h"
#include "base/ipv4.h"
#include "base/unique_fd.h"
#include "protocol/ctp_exchange.h"
#include "protocol/ctp_internal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace tessaly {

namespace {

enum class Connection { Made, Failed, TimedOut };

// Waits until the connection started on `socket` is made, at most `timeoutMs`. A refused or
// failed connect also wakes the wait: its pending error tells it apart.
Connection WaitConnected(int socket, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    switch (WaitForEvents(socket, POLLOUT, deadline)) {
    case WaitOutcome::TimedOut:
        return Connection::TimedOut;
    case WaitOutcome::Failed:
        return Connection::Failed;
    case WaitOutcome::Ready:
        break;
    }
    int error = 0;
    socklen_t length = sizeof(error);
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? Connection::Made
                                                                                          : Connection::Failed;
}

} // namespace

TypeQueryOutcome QueryDeviceType(CameraInfo& camera)
{
    TypeQueryOutcome outcome;
    outcome.port = static_cast<uint16_t>(camera.portctp & 0xFFFF);
    // The record's text may come straight from a camera: read at most its buffer.
    const std::optional<uint32_t> ip
        = ParseDottedQuad(std::string_view(camera.ip, strnlen(camera.ip, sizeof camera.ip)));
    // Not a dotted address, or 0.0.0.0 (which Linux would take for this machine): no camera there.
    if (!ip || *ip == htonl(INADDR_ANY))
        return outcome;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(outcome.port);
    address.sin_addr.s_addr = *ip;

    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        outcome.end = TypeQueryEnd::NoSocket;
        return outcome;
    }
    outcome.end = TypeQueryEnd::ConnectionRefused;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        && errno != EINPROGRESS)
        return outcome;
    switch (WaitConnected(socket.get(), kTypeConnectTimeoutMs)) {
    case Connection::Failed:
        return outcome;
    case Connection::TimedOut:
        outcome.end = TypeQueryEnd::ConnectTimedOut;
        outcome.waitedMs = kTypeConnectTimeoutMs;
        return outcome;
    case Connection::Made:
        break;
    }
    int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return outcome;

    std::string text = "-list\r\n\r\n";
    // Interim 100 replies restart each head read's wait, but not the whole reply's: a camera that
    // sends them without end is given up after the one reply wait.
    ctp_detail::ExchangeLimits limits;
    limits.overallMs = kTypeReplyTimeoutMs;
    const int32_t result
        = ctp_detail::Transact(socket.get(), "cfgsvr", nullptr, text, nullptr, 0, 0, kTypeReplyTimeoutMs, limits);
    if (result == CTP_TIMEOUT) {
        outcome.end = TypeQueryEnd::ReplyTimedOut;
        outcome.waitedMs = kTypeReplyTimeoutMs;
        return outcome;
    }
    if (result == CTP_OK) {
        FieldSpec table[] = { { "typeid", FT_INT, &camera.typeId, 0, nullptr } };
        ParseFields(text.data(), table, 1, 0);
    }
    outcome.end = result == CTP_OK && camera.typeId != 0 ? TypeQueryEnd::Answered : TypeQueryEnd::NoType;
    return outcome;
}

} // namespace tessaly
