#include "hostnet/host_tables.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/neighbour.h>
#include <netinet/in.h>

#include <algorithm>

namespace tessaly {

namespace {

constexpr uint32_t kLoopbackAddress = 0x7f000001; // 127.0.0.1, host byte order

bool IsExactLoopback(uint32_t networkOrderAddress)
{
    return ntohl(networkOrderAddress) == kLoopbackAddress;
}

bool IsLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Where the C library's reading of a name server's address stops: a blank (isspace in the C
// locale) or a NUL.
bool EndsAddress(char c)
{
    return IsLineSpace(c) || c == '\n' || c == '\v' || c == '\f' || c == '\0';
}

// The address of a "nameserver" line as the C library's resolver reads it: the keyword at the
// very start of the line followed by a blank, the value up to the next blank.
std::optional<std::string> NameServerOfLine(std::string_view line)
{
    constexpr std::string_view keyword = "nameserver";
    if (!line.starts_with(keyword) || line.size() == keyword.size() || !IsLineSpace(line[keyword.size()]))
        return std::nullopt;
    line.remove_prefix(keyword.size());
    while (!line.empty() && IsLineSpace(line.front()))
        line.remove_prefix(1);
    const auto end = std::find_if(line.begin(), line.end(), EndsAddress);
    // In the resolver's own forms: it also takes the short ones such as "10.1".
    const std::optional<uint32_t> address = ParseResolverAddress(std::string_view(line.begin(), end));
    if (!address)
        return std::nullopt; // an IPv6 server or no address at all
    return DottedText(*address);
}

} // namespace

uint32_t MaskOfPrefix(unsigned prefixLength)
{
    const unsigned length = std::min(prefixLength, 32u);
    return length == 0 ? 0 : htonl(~uint32_t { 0 } << (32 - length));
}

std::optional<std::string> FirstDefaultGateway(std::span<const RouteRow> routes)
{
    for (const RouteRow& route : routes) {
        if (route.destination == 0 && route.mask == 0)
            return DottedText(route.nextHop);
    }
    return std::nullopt;
}

std::vector<LocalAddress> AddressesWithoutLoopback(std::span<const LocalAddress> rows)
{
    std::vector<LocalAddress> kept;
    kept.reserve(rows.size());
    for (const LocalAddress& row : rows) {
        if (!IsExactLoopback(row.address))
            kept.push_back(row);
    }
    return kept;
}

bool MatchLocalSubnet(std::span<const LocalAddress> rows, uint32_t address, uint32_t& localAddress, uint32_t& mask)
{
    for (const LocalAddress& row : rows) {
        if (IsExactLoopback(row.address))
            continue;
        if ((row.address & row.mask) == (address & row.mask)) {
            localAddress = row.address;
            mask = row.mask;
            return true;
        }
    }
    return false;
}

std::vector<std::string> ResolverNameServers(std::string_view text)
{
    std::vector<std::string> servers;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (auto server = NameServerOfLine(line))
            servers.push_back(std::move(*server));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return servers;
}

DnsServers FirstTwoServers(std::span<const std::string> servers)
{
    DnsServers result;
    if (!servers.empty())
        result.first = servers[0];
    if (servers.size() > 1)
        result.second = servers[1];
    return result;
}

std::vector<std::string> EffectiveNameServers(std::string_view resolverText,
                                              const std::function<std::string()>& readUpstream)
{
    std::vector<std::string> servers = ResolverNameServers(resolverText);
    if (servers.size() == 1 && servers[0] == "127.0.0.53") {
        std::vector<std::string> upstream = ResolverNameServers(readUpstream());
        if (!upstream.empty())
            return upstream;
    }
    return servers;
}

std::vector<HostCard> AssembleHostCards(std::span<const LinkRow> links, std::span<const CardAddressRow> addresses)
{
    std::vector<HostCard> cards;
    cards.reserve(links.size());
    for (const LinkRow& link : links) {
        HostCard card;
        card.index = link.index;
        card.name = link.name;
        card.up = (link.flags & IFF_UP) != 0;
        card.carrier = (link.flags & (IFF_LOWER_UP | IFF_RUNNING)) != 0;
        card.loopback = (link.flags & IFF_LOOPBACK) != 0;
        card.pointToPoint = (link.flags & IFF_POINTOPOINT) != 0;
        card.broadcast = (link.flags & IFF_BROADCAST) != 0;
        cards.push_back(std::move(card));
    }
    // Stable, so that of two links with one index the first stays first and is the one kept.
    std::stable_sort(cards.begin(), cards.end(),
                     [](const HostCard& a, const HostCard& b) { return a.index < b.index; });
    cards.erase(std::unique(cards.begin(), cards.end(),
                            [](const HostCard& a, const HostCard& b) { return a.index == b.index; }),
                cards.end());
    for (const CardAddressRow& row : addresses) {
        const auto card = std::lower_bound(cards.begin(), cards.end(), row.interfaceIndex,
                                           [](const HostCard& c, uint32_t index) { return c.index < index; });
        if (card != cards.end() && card->index == row.interfaceIndex)
            card->addresses.push_back(row.address);
    }
    return cards;
}

std::optional<std::string> GatewayThroughCard(std::span<const RouteRow> routes, uint32_t interfaceIndex)
{
    const auto throughCard
        = [&](const RouteRow& route) { return route.outputInterface == interfaceIndex && route.nextHop != 0; };
    for (const RouteRow& route : routes) {
        if (throughCard(route) && route.destination == 0 && route.mask == 0)
            return DottedText(route.nextHop);
    }
    for (const RouteRow& route : routes) {
        if (throughCard(route))
            return DottedText(route.nextHop);
    }
    return std::nullopt;
}

bool IsNeighbourInUse(uint16_t state)
{
    return (state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT)) != 0;
}

std::vector<uint32_t> NeighbourAddressesInUse(std::span<const NeighbourRow> rows)
{
    std::vector<uint32_t> addresses;
    for (const NeighbourRow& row : rows) {
        if (IsNeighbourInUse(row.state)
            && std::find(addresses.begin(), addresses.end(), row.address) == addresses.end())
            addresses.push_back(row.address);
    }
    return addresses;
}

void ArpFlushTable::Flush(const InterfaceTableReader& read, const InterfaceFlusher& flush)
{
    if (m_count == 0) {
        const std::vector<uint32_t> indexes = read();
        const auto kept = static_cast<uint32_t>(std::min<size_t>(indexes.size(), kCapacity));
        std::copy_n(indexes.begin(), kept, m_indexes.begin());
        m_count = kept;
    }
    for (uint32_t i = 0; i < m_count; ++i)
        flush(m_indexes[i]);
}

} // namespace tessaly
