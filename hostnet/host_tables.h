// The rules that turn the PC's network tables into host facts, kept apart from the reading of
// the tables so that they run on given tables.
#pragma once

#include "base/ipv4.h" // DottedText: the form of every address text given here
#include "hostnet/hostnet.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// One row of the main IPv4 route table; addresses in network byte order. A route of several
// next hops gives one row per hop.
struct RouteRow
{
    uint32_t destination;
    uint32_t mask;
    uint32_t nextHop; // 0.0.0.0 for a route without one
    uint32_t outputInterface = 0; // the index of the card it leaves by; 0 when the route names none
};

// One link of the kernel's link table: its index, its name and its IFF_* flags.
struct LinkRow
{
    uint32_t index;
    std::string name;
    uint32_t flags;
};

// One IPv4 address of the kernel's address table with the index of the card that holds it.
struct CardAddressRow
{
    uint32_t interfaceIndex;
    LocalAddress address;
};

// One IPv4 neighbour entry; `address` in network byte order, `state` the NUD_* bits.
struct NeighbourRow
{
    uint32_t interfaceIndex;
    uint32_t address;
    uint16_t state;
};

// The mask of a prefix length in network byte order; lengths above 32 count as 32.
uint32_t MaskOfPrefix(unsigned prefixLength);

// The next hop of the first row routing 0.0.0.0/0, as dotted text; none when no row does.
std::optional<std::string> FirstDefaultGateway(std::span<const RouteRow> routes);
// The rows in order, less every row whose address is exactly 127.0.0.1.
std::vector<LocalAddress> AddressesWithoutLoopback(std::span<const LocalAddress> rows);
// The first row (127.0.0.1 skipped) whose subnet under its own mask holds `address`. Returns
// false, leaving the outputs as they were, when none does.
bool MatchLocalSubnet(std::span<const LocalAddress> rows, uint32_t address, uint32_t& localAddress, uint32_t& mask);

// The IPv4 name servers of resolver configuration text, in file order; other lines and IPv6
// servers are skipped. Never fails: text without any gives an empty list.
std::vector<std::string> ResolverNameServers(std::string_view text);
// The first two of `servers`: an empty first text when there is none, no second when there is
// only one.
DnsServers FirstTwoServers(std::span<const std::string> servers);
// The name servers of `resolverText`; but when it names only systemd-resolved's local stub
// 127.0.0.53, which is of no use to a camera, those of the upstream list that `readUpstream`
// returns, if it names any. Never fails.
std::vector<std::string> EffectiveNameServers(std::string_view resolverText,
                                              const std::function<std::string()>& readUpstream);

// The cards of `links` in interface-index order, each with the rows of `addresses` that name
// it, in the rows' order. Up, carrier (IFF_LOWER_UP or IFF_RUNNING), loopback, point-to-point
// and broadcast come from the flags. Addresses of a card that `links` lacks are dropped; a
// second link of the same index is ignored. Never fails.
std::vector<HostCard> AssembleHostCards(std::span<const LinkRow> links, std::span<const CardAddressRow> addresses);
// The gateway that `routes` name through card `interfaceIndex`, as dotted text: the next hop of
// its first default route that has one, else of its first route that has one; none otherwise.
std::optional<std::string> GatewayThroughCard(std::span<const RouteRow> routes, uint32_t interfaceIndex);
// Whether a neighbour entry in NUD state `state` shows its address in use: reachable, stale,
// delayed, probed or permanent; not failed, incomplete, no-ARP or stateless.
bool IsNeighbourInUse(uint16_t state);
// The addresses of the entries of `rows` in use, in order of first appearance, each once.
std::vector<uint32_t> NeighbourAddressesInUse(std::span<const NeighbourRow> rows);

using InterfaceTableReader = std::function<std::vector<uint32_t>()>;
using InterfaceFlusher = std::function<void(uint32_t interfaceIndex)>;

// The interface table of the ARP flush: filled by the first read that finds an interface and
// kept unchanged afterwards. Holds the first 20 indexes; interfaces beyond them are not flushed.
class ArpFlushTable
{
public:
    static constexpr uint32_t kCapacity = 20;

    // Reads the interface table through `read` while the kept table is empty, then calls
    // `flush` for every kept index in order. Never fails; what `flush` meets is its own affair.
    void Flush(const InterfaceTableReader& read, const InterfaceFlusher& flush);
    // The kept indexes, in the order they were read.
    std::span<const uint32_t> Kept() const { return { m_indexes.data(), m_count }; }

private:
    std::array<uint32_t, kCapacity> m_indexes {};
    uint32_t m_count = 0;
};

} // namespace tessaly
