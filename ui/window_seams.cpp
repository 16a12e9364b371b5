/*
 * Two function-local slots hold the camera search and the host-facts calls in use. Each setter
 * swaps its slot's content and returns the old one, so a test can put it back. The search slot
 * starts empty, which selects SearchCameras.
 */
#include "ui/window_seams.h"

#include "protocol/discovery.h"

#include <utility>

namespace tessaly {

namespace {

SearchFunction& InstalledSearch()
{
    static SearchFunction search;
    return search;
}

HostFactSource& InstalledHostFacts()
{
    static HostFactSource source = SystemHostFacts();
    return source;
}

} // namespace

SearchFunction SetSearchFunction(SearchFunction search)
{
    return std::exchange(InstalledSearch(), std::move(search));
}

int32_t RunCameraSearch(std::vector<CameraInfo>& records, const char* serial)
{
    // Used by reference, not copied, so the slot must not be replaced while a search runs.
    const SearchFunction& search = InstalledSearch();
    return search ? search(records, serial) : SearchCameras(records, serial);
}

HostFactSource SystemHostFacts()
{
    return { &GetDnsServers, &GetDefaultGateway, &ListLocalAddresses };
}

HostFactSource SetHostFactSource(HostFactSource source)
{
    const HostFactSource system = SystemHostFacts();
    // Filling gaps before the swap lets readers call each member untested.
    if (!source.dnsServers)
        source.dnsServers = system.dnsServers;
    if (!source.defaultGateway)
        source.defaultGateway = system.defaultGateway;
    if (!source.localAddresses)
        source.localAddresses = system.localAddresses;
    return std::exchange(InstalledHostFacts(), std::move(source));
}

const HostFactSource& CurrentHostFacts()
{
    return InstalledHostFacts();
}

} // namespace tessaly
