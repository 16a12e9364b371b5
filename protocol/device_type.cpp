#include "protocol/device_type.h"

#include "base/deadline_wait.h"
#include "base/unique_fd.h"
#include "protocol/ctp_exchange.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace tessaly {

namespace {

constexpr int kConnectTimeoutMs = 500;
constexpr int kReplyTimeoutMs = 5000;

// Waits until the connection started on `socket` is made, at most `timeoutMs`. Returns true
// only when it completed without error: a refused or failed connect also wakes the wait.
bool WaitConnected(int socket, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    if (WaitForEvents(socket, POLLOUT, deadline) != WaitOutcome::Ready)
        return false;
    int error = 0;
    socklen_t length = sizeof(error);
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

void QueryDeviceType(CameraInfo& camera)
{
    // The record's text may come straight from a camera: read at most its buffer.
    char ip[sizeof(camera.ip) + 1] = {};
    std::memcpy(ip, camera.ip, strnlen(camera.ip, sizeof(camera.ip)));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(camera.portctp & 0xFFFF));
    // Not a dotted address, or 0.0.0.0 (which Linux would take for this machine): no camera there.
    if (::inet_pton(AF_INET, ip, &address.sin_addr) != 1 || address.sin_addr.s_addr == htonl(INADDR_ANY))
        return;

    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        && errno != EINPROGRESS)
        return;
    if (!WaitConnected(socket.get(), kConnectTimeoutMs))
        return;
    int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return;

    std::string text = "-list\r\n\r\n";
    FieldSpec table[] = { { "typeid", FT_INT, &camera.typeId, 0, nullptr } };
    CtpCommand(socket.get(), "cfgsvr", text, table, 1, 0, nullptr, kReplyTimeoutMs);
}

} // namespace tessaly
