#include "core/system_network.h"

#include "core/onvif_camera.h"
#include "protocol/device_type.h"

#include <libxml/xmlmemory.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

namespace tessaly {

namespace {

class SystemNetwork final : public Network
{
public:
    // The cards are read once, as the search starts: it sends out of them, names the card of each
    // reply from them and hands them back for the hints.
    SearchResult Search(const SearchRequest& request) override { return RunSearch(request, ListHostCards()); }
    onvif::OnvifSearchResult SearchOnvif(const onvif::OnvifSearchRequest& request) override
    {
        return onvif::RunOnvifSearch(request);
    }
    SetIpOutcome SetIp(const SetIpSettings& settings, uint32_t interfaceIndex) override
    {
        return SendSetIp(settings, interfaceIndex);
    }
    TypeQueryOutcome QueryType(CameraInfo& camera) override { return QueryDeviceType(camera); }
    OnvifReadResult ReadOnvif(OnvifAccess& access, std::span<const HostCard> cards, Language language) override
    {
        return ReadOnvifSettings(access, cards, language);
    }
    OnvifSaveResult SaveOnvif(OnvifAccess& access, const OnvifSettings& current, const OnvifSaveInput& input,
                              std::span<const HostCard> cards, Language language) override
    {
        return SaveOnvifSettings(access, current, input, cards, language);
    }
    OnvifWatchResult WatchOnvif(const OnvifWatchRequest& request) override { return WatchOnvifCameraBack(request); }
    DnsServers Dns() override { return GetDnsServers(); }
    std::optional<std::string> DefaultGateway() override { return GetDefaultGateway(); }
    std::vector<LocalAddress> LocalAddresses() override { return ListLocalAddresses(); }
    std::vector<HostCard> Cards() override { return ListHostCards(); }
    std::optional<std::string> GatewayForCard(uint32_t interfaceIndex) override
    {
        return GetGatewayForCard(interfaceIndex);
    }
    std::vector<uint32_t> NeighbourAddresses() override { return ListNeighbourAddresses(); }
    std::vector<PortHolder> UdpPortHolders(uint16_t port) override { return FindUdpPortHolders(port); }
    void FlushArp() override { FlushArpCaches(); }
};

// libxml2's allocators: the C library's own, behind addresses of their own. Debian's libxml2
// (2.9.14) runs xmlCleanupParser from a library destructor at exit whenever xmlFree is the C
// library's free; with these it leaves its state alone, as a parse may still run on the thread
// of an exchange that a closed window left behind.
void XmlFree(void* block)
{
    std::free(block);
}
void* XmlMalloc(size_t size)
{
    return std::malloc(size);
}
void* XmlRealloc(void* block, size_t size)
{
    return std::realloc(block, size);
}
char* XmlStrdup(const char* text)
{
    return strdup(text);
}

} // namespace

std::unique_ptr<Network> MakeSystemNetwork()
{
    return std::make_unique<SystemNetwork>();
}

void KeepLibrariesPastExit()
{
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    xmlMemSetup(XmlFree, XmlMalloc, XmlRealloc, XmlStrdup);
}

} // namespace tessaly
