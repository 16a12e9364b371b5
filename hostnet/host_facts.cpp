#include "hostnet/hostnet.h"

#include "hostnet/host_tables.h"
#include "hostnet/netlink_socket.h"
#include "hostnet/port_holders.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>

namespace tessaly {

namespace {

// A resolver configuration is a few lines; the bound only keeps a runaway file from being read.
constexpr size_t kMaxResolverFileBytes = 1 << 20;

// The whole text of a small file, or an empty text when it cannot be read. A file beyond the
// bound is cut after its last whole line, so no address is read in half.
std::string ReadSmallTextFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char chunk[4096];
    while (in && text.size() < kMaxResolverFileBytes) {
        in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, kMaxResolverFileBytes - text.size())));
        text.append(chunk, static_cast<size_t>(in.gcount()));
    }
    if (text.size() >= kMaxResolverFileBytes && in.peek() != std::ifstream::traits_type::eof()) {
        const size_t lastLineEnd = text.rfind('\n');
        text.resize(lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1);
    }
    return text;
}

} // namespace

DnsServers GetDnsServers()
{
    // systemd-resolved answers on 127.0.0.53 and lists the servers it asks in a file of its own.
    const std::vector<std::string> servers = EffectiveNameServers(
        ReadSmallTextFile("/etc/resolv.conf"), [] { return ReadSmallTextFile("/run/systemd/resolve/resolv.conf"); });
    return FirstTwoServers(servers);
}

std::optional<std::string> GetDefaultGateway()
{
    return FirstDefaultGateway(ReadRouteTable());
}

std::vector<LocalAddress> ListLocalAddresses()
{
    return AddressesWithoutLoopback(ReadAddressTable());
}

void FlushArpCaches()
{
    // The interface list is read once per process and kept; the lock lets a flush come from any
    // thread, one at a time.
    static std::mutex flushing;
    static ArpFlushTable table;
    const std::lock_guard lock(flushing);
    table.Flush(ReadInterfaceTable, FlushNeighbourEntries);
}

std::vector<HostCard> ListHostCards()
{
    const auto links = ReadLinkTable();
    const auto addresses = ReadCardAddressTable();
    if (!links || !addresses)
        return {};
    return AssembleHostCards(*links, *addresses);
}

std::optional<std::string> GetGatewayForCard(uint32_t interfaceIndex)
{
    return GatewayThroughCard(ReadRouteTable(), interfaceIndex);
}

std::vector<uint32_t> ListNeighbourAddresses()
{
    return NeighbourAddressesInUse(ReadNeighbourTable(0));
}

std::vector<PortHolder> FindUdpPortHolders(uint16_t port)
{
    return FindUdpPortHoldersIn("/proc", port);
}

} // namespace tessaly
