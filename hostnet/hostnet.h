// The PC's own IPv4 network facts. Addresses and masks are in network byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

struct DnsServers {
    std::string first;
    std::optional<std::string> second;
};

// The resolver's first two IPv4 name servers; an empty first text when there is none.
DnsServers GetDnsServers();
// The next hop of the first 0.0.0.0/0 route of the main table, or none.
std::optional<std::string> GetDefaultGateway();

struct LocalAddress {
    uint32_t address;
    uint32_t mask;
};

// Every IPv4 address of the PC with its mask, in the kernel's order, less exactly 127.0.0.1.
std::vector<LocalAddress> ListLocalAddresses();
// The first non-loopback address whose subnet under its own mask holds `address`. Returns
// false, leaving the outputs as they were, when none does.
bool FindLocalAddressForSubnet(uint32_t address, uint32_t& localAddress, uint32_t& mask);
// Deletes the IPv4 neighbour entries of the kept interfaces; failures are ignored.
void FlushArpCaches();

} // namespace tessaly
