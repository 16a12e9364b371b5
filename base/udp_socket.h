// The UDP socket of the discovery port: opened, bound to the any-address and allowed to
// broadcast in one place, and a send that can choose the card a datagram leaves by.
#pragma once

#include "base/unique_fd.h"

#include <cstddef>
#include <cstdint>

namespace tessaly {

struct BroadcastSocketOptions
{
    bool reuseAddress = false; // SO_REUSEADDR before the bind
    bool arrivalCard = false; // IP_PKTINFO on receive: each datagram says on which card it arrived
};

enum class SocketSetupStep {
    Done, // the socket is open, bound and may broadcast
    Socket, // socket() failed
    Bind, // bind() failed (EADDRINUSE: another socket holds the port)
};

struct BroadcastSocket
{
    UniqueFd fd; // valid only when failedStep is Done
    SocketSetupStep failedStep = SocketSetupStep::Done;
    int error = 0; // the errno of the failed step
};

// Opens an IPv4 UDP socket (close-on-exec), sets the options asked for, binds it to 0.0.0.0:`port`
// and sets SO_BROADCAST. A failing socket() or bind() gives an invalid fd, the step and its errno;
// a refused option is not an error (the send or receive that needs it shows the outcome).
BroadcastSocket OpenBroadcastSocket(uint16_t port, const BroadcastSocketOptions& options);

// Sends `size` bytes as one datagram to 255.255.255.255:`port`, out of card `interfaceIndex`
// (IP_PKTINFO; 0 leaves the choice to the routing table). Returns 0 or sendmsg's errno.
int SendLimitedBroadcast(int fd, const void* data, size_t size, uint16_t port, uint32_t interfaceIndex);

} // namespace tessaly
