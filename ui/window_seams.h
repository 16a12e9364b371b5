// The outside calls of the window's start, replaceable so that tests run without a network.
#pragma once

#include "hostnet/hostnet.h"
#include "protocol/camera_info.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// The camera search every window runs: SearchCameras unless a test installed its own.
using SearchFunction = std::function<int32_t(std::vector<CameraInfo>& records, const char* serial)>;
// Installs `search` (an empty function restores SearchCameras) and returns the one it replaces.
SearchFunction SetSearchFunction(SearchFunction search);
// Runs the installed search.
int32_t RunCameraSearch(std::vector<CameraInfo>& records, const char* serial);

// Where the window reads this computer's facts: the host-facts layer unless a test says otherwise.
struct HostFactSource
{
    std::function<DnsServers()> dnsServers;
    std::function<std::optional<std::string>()> defaultGateway;
    std::function<std::vector<LocalAddress>()> localAddresses;
};
// The host-facts layer's own three calls.
HostFactSource SystemHostFacts();
// Installs `source` (empty members fall back to the system's) and returns the one it replaces.
HostFactSource SetHostFactSource(HostFactSource source);
const HostFactSource& CurrentHostFacts();

} // namespace tessaly
