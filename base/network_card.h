// The PC's network cards as plain values: hostnet reads them from the kernel, the search sends
// out of them, and core passes them from one to the other. Addresses and masks are in network
// byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

struct LocalAddress
{
    uint32_t address;
    uint32_t mask;
};

// One network card of the PC, as the kernel's link and address tables give it.
struct HostCard
{
    uint32_t index = 0; // interface index
    std::string name; // "eth0", "wlp2s0"
    bool up = false; // administratively up
    bool carrier = false; // the link has carrier (a cable, an associated radio)
    bool loopback = false;
    bool pointToPoint = false;
    bool broadcast = false; // the link can broadcast
    std::vector<LocalAddress> addresses; // its IPv4 addresses, in the kernel's order
};

// Whether a search sends on `card`: up, able to broadcast, neither loopback nor point-to-point,
// and holding an IPv4 address. Never fails.
bool IsSearchableCard(const HostCard& card);

} // namespace tessaly
