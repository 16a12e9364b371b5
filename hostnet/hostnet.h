// The PC's own IPv4 network facts. Addresses and masks are in network byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

struct DnsServers
{
    std::string first;
    std::optional<std::string> second;
};

// The resolver's first two IPv4 name servers; an empty first text when there is none.
DnsServers GetDnsServers();
// The next hop of the first 0.0.0.0/0 route of the main table, or none.
std::optional<std::string> GetDefaultGateway();

struct LocalAddress
{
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

// Every card of the PC in interface-index order, with its IPv4 addresses. Returns an empty list
// when the kernel's tables cannot be read.
std::vector<HostCard> ListHostCards();
// Whether a search sends on `card`: up, able to broadcast, neither loopback nor point-to-point,
// and holding an IPv4 address.
bool IsSearchableCard(const HostCard& card);
// The gateway that the main table's routes name through card `interfaceIndex`, as dotted text:
// that card's default route first, else the first route through it that has a next hop. None
// when no route through the card has one.
std::optional<std::string> GetGatewayForCard(uint32_t interfaceIndex);
// The IPv4 addresses that the neighbour table shows in use on any card (entries that are not
// failed, incomplete or no-ARP), each once, in network byte order. Empty when the table cannot
// be read.
std::vector<uint32_t> ListNeighbourAddresses();

// A program that holds a UDP port.
struct PortHolder
{
    int pid = 0;
    std::string program; // the process's command name, as /proc/PID/comm gives it
};
// The processes that hold UDP port `port` on IPv4 or IPv6, as /proc shows them to this user;
// empty when none is visible (the port may still be held by another user's process).
std::vector<PortHolder> FindUdpPortHolders(uint16_t port);

} // namespace tessaly
