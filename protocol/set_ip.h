// The set-IP command: one broadcast datagram and the camera's status answer.
#pragma once

#include <cstdint>
#include <string>

namespace tessaly {

// SETIP_NOT_SENT: the answer could not have been heard (port 7999 held by another socket, or no
// socket), or the card named for it refused it, so the datagram with its password was not sent.
enum SetIpKind { SETIP_ACCEPTED, SETIP_REFUSED, SETIP_NO_ANSWER, SETIP_NOT_SENT };

struct SetIpOutcome
{
    SetIpKind kind;
    std::string status; // the camera's status text for SETIP_REFUSED, else empty
    int error = 0; // for SETIP_NOT_SENT: the errno of the socket or bind
};

// The twelve settings of one set-IP command, as texts of the camera's own form.
struct SetIpSettings
{
    std::string sn;
    std::string interfaceIp; // the address the camera answered from: which of its interfaces
    std::string password;
    bool dhcp = false;
    std::string ip;
    std::string netmask;
    std::string gateway;
    std::string name;
    std::string dns1;
    std::string dns2;
    std::string mac;
    int32_t port = 0;
};

// The set-IP datagram for `settings`, byte for byte as it is sent. Throws std::bad_alloc only.
std::string ComposeSetIpDatagram(const SetIpSettings& settings);
// Sends the set-IP datagram ("CMD setip CTP/1.0" with the twelve settings) to
// 255.255.255.255:7999 out of card `interfaceIndex` only (IP_PKTINFO; 0: the routing table's
// choice) and waits for the first "CTP/1.0" answer on any card: until the port has been quiet for
// 1 s, and 5 s in all at most. A silent port or a port full of non-answers is SETIP_NO_ANSWER.
// SETIP_NOT_SENT with the errno when the socket or the bind to port 7999 failed, or the named card
// refused the datagram (ENODEV for a card that is gone): the password then never left. Never throws.
SetIpOutcome SendSetIp(const SetIpSettings& settings, uint32_t interfaceIndex);

} // namespace tessaly
