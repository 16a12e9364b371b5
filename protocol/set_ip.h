// The set-IP command: one broadcast datagram and the camera's status answer.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly {

enum SetIpKind { SETIP_ACCEPTED, SETIP_REFUSED, SETIP_NO_ANSWER };

struct SetIpOutcome {
    SetIpKind kind;
    std::string status; // the camera's status text for SETIP_REFUSED, else empty
};

// Broadcasts "CMD setip CTP/1.0" with the twelve settings and waits for the first "CTP/1.0"
// answer: until the port has been quiet for 1 s, and 5 s in all at most. Never fails: a missing
// socket, a silent port or a port full of non-answers is SETIP_NO_ANSWER.
SetIpOutcome BroadcastSetIp(const char* sn, const char* interfaceIp, const char* password, bool dhcp,
                            const char* ip, const char* netmask, const char* gateway, const char* name,
                            const char* dns1, const char* dns2, const char* mac, int32_t port);

} // namespace tessaly
