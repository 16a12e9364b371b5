// A Network of given facts for the core layer's tests: nothing is sent, no root is needed.
#pragma once

#include "core/network.h"

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

namespace tessaly::test {

inline uint32_t Ip(const char* dotted)
{
    return inet_addr(dotted);
}

inline CameraInfo Camera(const char* sn, const char* ip, const char* name = "cam")
{
    CameraInfo record {};
    std::strncpy(record.sn, sn, sizeof record.sn - 1);
    std::strncpy(record.ip, ip, sizeof record.ip - 1);
    std::strncpy(record.name, name, sizeof record.name - 1);
    return record;
}

inline ReplyCard Card(uint32_t index, const char* name, const char* address)
{
    ReplyCard card;
    card.interfaceIndex = index;
    std::strncpy(card.name, name, sizeof card.name - 1);
    card.address = Ip(address);
    return card;
}

inline HostCard HostCardOf(uint32_t index, const char* name, std::vector<LocalAddress> addresses, bool carrier = true)
{
    HostCard card;
    card.index = index;
    card.name = name;
    card.up = true;
    card.carrier = carrier;
    card.broadcast = true;
    card.addresses = std::move(addresses);
    return card;
}

class FakeNetwork : public Network
{
public:
    SearchResult searchResult;
    SetIpOutcome setIpOutcome { SETIP_ACCEPTED, {}, 0 };
    int32_t typeToReport = 0;
    DnsServers dns { "192.168.50.254", std::string("8.8.8.8") };
    std::optional<std::string> defaultGateway;
    std::vector<HostCard> cards;
    std::vector<std::pair<uint32_t, std::string>> gateways; // per card index
    std::vector<uint32_t> neighbours;
    std::vector<PortHolder> portHolders;

    // Each search's serial number (empty for the whole segment's) and card names, copied: the
    // request's texts belong to the caller.
    struct SeenSearch
    {
        std::string serial;
        std::vector<std::string> interfaces;
    };
    std::vector<SeenSearch> searches;
    std::vector<std::pair<SetIpSettings, uint32_t>> setIps;
    std::vector<std::string> typeQueries; // the ip of each camera asked
    // How a query for typeToReport 0 ends: by default no answer within the connection wait.
    TypeQueryOutcome typeFailure { TypeQueryEnd::ConnectTimedOut, 80, kTypeConnectTimeoutMs };
    int flushes = 0;

    SearchResult Search(const SearchRequest& request) override
    {
        searches.push_back({ request.serial ? request.serial : "", request.interfaces });
        return searchResult;
    }
    SetIpOutcome SetIp(const SetIpSettings& settings, uint32_t interfaceIndex) override
    {
        setIps.emplace_back(settings, interfaceIndex);
        return setIpOutcome;
    }
    TypeQueryOutcome QueryType(CameraInfo& camera) override
    {
        typeQueries.push_back(camera.ip);
        camera.typeId = typeToReport;
        if (typeToReport != 0)
            return { TypeQueryEnd::Answered, static_cast<uint16_t>(camera.portctp), 0 };
        return typeFailure;
    }
    DnsServers Dns() override { return dns; }
    std::optional<std::string> DefaultGateway() override { return defaultGateway; }
    std::vector<LocalAddress> LocalAddresses() override
    {
        std::vector<LocalAddress> all;
        for (const HostCard& card : cards) {
            for (const LocalAddress& own : card.addresses) {
                if (own.address != Ip("127.0.0.1"))
                    all.push_back(own);
            }
        }
        return all;
    }
    std::vector<HostCard> Cards() override { return cards; }
    std::optional<std::string> GatewayForCard(uint32_t interfaceIndex) override
    {
        for (const auto& [index, gateway] : gateways) {
            if (index == interfaceIndex)
                return gateway;
        }
        return std::nullopt;
    }
    std::vector<uint32_t> NeighbourAddresses() override { return neighbours; }
    std::vector<PortHolder> UdpPortHolders(uint16_t) override { return portHolders; }
    void FlushArp() override { ++flushes; }
};

// The two-card PC of an installer: eth0 to the cameras, wlan0 with the default route.
inline void MakeTwoCardPc(FakeNetwork& network)
{
    network.cards = {
        HostCardOf(1, "lo", { { Ip("127.0.0.1"), Ip("255.0.0.0") } }),
        HostCardOf(2, "eth0", { { Ip("10.77.0.1"), Ip("255.255.255.0") } }),
        HostCardOf(3, "wlan0", { { Ip("192.168.50.10"), Ip("255.255.255.0") } }),
    };
    network.cards[0].loopback = true;
    network.defaultGateway = "192.168.50.254";
    network.gateways = { { 3, "192.168.50.254" } };
}

} // namespace tessaly::test
