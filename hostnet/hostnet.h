// The PC's own IPv4 network facts. Addresses and masks are in network byte order.
#pragma once

#include "base/network_card.h"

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

// Every IPv4 address of the PC with its mask, in the kernel's order, less exactly 127.0.0.1.
std::vector<LocalAddress> ListLocalAddresses();
// Deletes the IPv4 neighbour entries of the interfaces that the first flush of the process
// found (the first 20); failures are ignored. Safe from any thread: flushes run one at a time.
void FlushArpCaches();

// Every card of the PC in interface-index order, with its IPv4 addresses. Returns an empty list
// when the kernel's tables cannot be read.
std::vector<HostCard> ListHostCards();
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
