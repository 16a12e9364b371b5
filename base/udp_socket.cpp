#include "base/udp_socket.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>

namespace tessaly {

BroadcastSocket OpenBroadcastSocket(uint16_t port, const BroadcastSocketOptions& options)
{
    BroadcastSocket result;
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        result.failedStep = SocketSetupStep::Socket;
        result.error = errno;
        return result;
    }
    const int on = 1;
    if (options.reuseAddress)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (options.arrivalCard)
        ::setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);

    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        result.failedStep = SocketSetupStep::Bind;
        result.error = errno;
        return result;
    }
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    result.fd = std::move(fd);
    return result;
}

int SendLimitedBroadcast(int fd, const void* data, size_t size, uint16_t port, uint32_t interfaceIndex)
{
    sockaddr_in broadcast {};
    broadcast.sin_family = AF_INET;
    broadcast.sin_port = htons(port);
    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    iovec part { .iov_base = const_cast<void*>(data), .iov_len = size };
    msghdr message {};
    message.msg_name = &broadcast;
    message.msg_namelen = sizeof broadcast;
    message.msg_iov = &part;
    message.msg_iovlen = 1;

    // The card is named per datagram: a socket bound to the any-address may send out of any card
    // this way without SO_BINDTODEVICE, which would need CAP_NET_RAW.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (interfaceIndex != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info {};
        info.ipi_ifindex = static_cast<int>(interfaceIndex);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    for (;;) {
        if (::sendmsg(fd, &message, MSG_NOSIGNAL) >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace tessaly
