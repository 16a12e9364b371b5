#include "hostnet/hostnet.h"

namespace tessaly {

// Placeholders until the host facts land.
DnsServers GetDnsServers() { return {}; }
std::optional<std::string> GetDefaultGateway() { return std::nullopt; }
std::vector<LocalAddress> ListLocalAddresses() { return {}; }
bool FindLocalAddressForSubnet(uint32_t, uint32_t&, uint32_t&) { return false; }
void FlushArpCaches() {}

} // namespace tessaly
