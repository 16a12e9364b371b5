// The one way the tool's decisions reach the network and the PC's own network facts. The window
// and tessaly-cli hand the core layer a SystemNetwork; tests hand it a fake one, so the decisions
// run without root and without sending anything.
#pragma once

#include "core/language.h"
#include "hostnet/hostnet.h"
#include "onvif/ws_discovery.h"
#include "protocol/camera_info.h"
#include "protocol/device_type.h"
#include "protocol/discovery.h"
#include "protocol/set_ip.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

// An ONVIF search result that ended with `status` (and `error`), without records.
inline onvif::OnvifSearchResult OnvifSearchEnded(onvif::OnvifSearchStatus status, int error = 0)
{
    onvif::OnvifSearchResult result;
    result.status = status;
    result.error = error;
    return result;
}

// The ONVIF device exchanges (core/onvif_camera.h holds them; it builds on this header).
struct OnvifAccess;
struct OnvifReadResult;
struct OnvifSaveInput;
struct OnvifSaveResult;
struct OnvifSettings;
struct OnvifWatchRequest;
struct OnvifWatchResult;

// Every member may be called from a worker thread; an implementation keeps no unguarded shared
// state. None of them throws except std::bad_alloc.
class Network
{
public:
    virtual ~Network() = default;

    // The search of RunSearch: a failure is the result's status, with nothing sent.
    virtual SearchResult Search(const SearchRequest& request) = 0;
    // The WS-Discovery search of RunOnvifSearch out of the request's cards: a failure is the
    // result's status, with nothing sent. Runs beside Search on another thread.
    virtual onvif::OnvifSearchResult SearchOnvif(const onvif::OnvifSearchRequest& request) = 0;
    // The set-IP command out of card `interfaceIndex` (0: the routing table's choice); a port
    // that could not be had is SETIP_NOT_SENT.
    virtual SetIpOutcome SetIp(const SetIpSettings& settings, uint32_t interfaceIndex) = 0;
    // Asks the camera at camera.ip for its type and stores it in camera.typeId (unchanged,
    // normally 0, when the camera did not tell); returns how the query ended.
    virtual TypeQueryOutcome QueryType(CameraInfo& camera) = 0;

    // ReadOnvifSettings of the camera of `access` over `cards`: a failure is the result's, with
    // the step and its text. `access.password` is wiped before the return, whatever happens.
    virtual OnvifReadResult ReadOnvif(OnvifAccess& access, std::span<const HostCard> cards, Language language) = 0;
    // SaveOnvifSettings of `input` to the camera that `current` was read from: a failure is the
    // result's. `access.password` is wiped before the return, whatever happens.
    virtual OnvifSaveResult SaveOnvif(OnvifAccess& access, const OnvifSettings& current, const OnvifSaveInput& input,
                                      std::span<const HostCard> cards, Language language)
        = 0;
    // WatchOnvifCameraBack: searches over the request's card until the camera answers from its
    // new address or the patience has passed; a search that cannot start ends it (lastStatus).
    virtual OnvifWatchResult WatchOnvif(const OnvifWatchRequest& request) = 0;

    // The resolver's first two name servers; an empty first text when there is none.
    virtual DnsServers Dns() = 0;
    // The next hop of the default route, or none.
    virtual std::optional<std::string> DefaultGateway() = 0;
    // Every IPv4 address of the PC with its mask, less exactly 127.0.0.1.
    virtual std::vector<LocalAddress> LocalAddresses() = 0;
    // Every card of the PC; empty when the tables cannot be read.
    virtual std::vector<HostCard> Cards() = 0;
    // The gateway that the PC's routes name through card `interfaceIndex`, or none.
    virtual std::optional<std::string> GatewayForCard(uint32_t interfaceIndex) = 0;
    // The addresses that the neighbour table shows in use (network byte order).
    virtual std::vector<uint32_t> NeighbourAddresses() = 0;
    // The programs that hold UDP port `port`, as far as /proc shows them.
    virtual std::vector<PortHolder> UdpPortHolders(uint16_t port) = 0;
    // Flushes the PC's ARP caches; failures are ignored.
    virtual void FlushArp() = 0;
};

} // namespace tessaly
