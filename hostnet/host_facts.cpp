#include "hostnet/hostnet.h"

#include "hostnet/host_tables.h"
#include "hostnet/netlink_socket.h"

#include <fstream>
#include <string>

namespace tessaly {

namespace {

// A resolver configuration is a few lines; the bound only keeps a runaway file from being read.
constexpr std::streamsize kMaxResolverFileBytes = 1 << 20;

// The whole text of a small file, or an empty text when it cannot be read. A file beyond the
// bound is cut after its last whole line, so no address is read half.
std::string ReadSmallTextFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(static_cast<size_t>(kMaxResolverFileBytes), '\0');
    in.read(text.data(), kMaxResolverFileBytes);
    text.resize(static_cast<size_t>(in.gcount()));
    if (in.gcount() == kMaxResolverFileBytes)
        text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    return text;
}

} // namespace

DnsServers GetDnsServers()
{
    std::vector<std::string> servers = ResolverNameServers(ReadSmallTextFile("/etc/resolv.conf"));
    if (IsOnlyResolvedStub(servers)) {
        // systemd-resolved answers on 127.0.0.53 and lists the servers it asks here instead;
        // a camera given 127.0.0.53 as its name server would ask itself.
        std::vector<std::string> upstream = ResolverNameServers(ReadSmallTextFile("/run/systemd/resolve/resolv.conf"));
        if (!upstream.empty())
            servers = std::move(upstream);
    }
    return FirstTwoServers(servers);
}

std::optional<std::string> GetDefaultGateway() { return FirstDefaultGateway(ReadRouteTable()); }

std::vector<LocalAddress> ListLocalAddresses() { return AddressesWithoutLoopback(ReadAddressTable()); }

bool FindLocalAddressForSubnet(uint32_t address, uint32_t& localAddress, uint32_t& mask)
{
    return MatchLocalSubnet(ReadAddressTable(), address, localAddress, mask);
}

void FlushArpCaches()
{
    // Process-wide, as the interface list is read once per run; touched from the UI thread only.
    static ArpFlushTable table;
    table.Flush(ReadInterfaceTable, FlushNeighbourEntries);
}

} // namespace tessaly
