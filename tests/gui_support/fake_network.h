// A network for the window's tests that sends nothing: fixed host facts, fixed search answers,
// counted calls, and a type query that can be held until the test lets it answer.
#pragma once

#include "core/network.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::test {

class FakeNetwork : public Network
{
public:
    // Every member is set before the window is built and read under the lock afterwards.
    struct Facts
    {
        DnsServers dns;
        std::optional<std::string> defaultGateway;
        std::vector<LocalAddress> localAddresses;
        std::vector<HostCard> cards;
        std::vector<uint32_t> neighbours;
    };

    FakeNetwork() = default;
    explicit FakeNetwork(Facts facts)
        : m_facts(std::move(facts))
    {
    }

    Facts GetFacts() const { return Read(m_facts); }
    void SetFacts(Facts facts)
    {
        const std::lock_guard lock(m_mutex);
        m_facts = std::move(facts);
    }
    // What every search answers: `records`, each arriving on `cards[i]` (or on no known card).
    void SetSearchAnswer(std::vector<CameraInfo> records, std::vector<ReplyCard> cards = {},
                         SearchStatus status = SearchStatus::Ran)
    {
        const std::lock_guard lock(m_mutex);
        m_records = std::move(records);
        m_replyCards = std::move(cards);
        m_replyCards.resize(m_records.size());
        m_status = status;
    }
    // Whether every search says that it hit the record cap.
    void SetTruncated(bool truncated)
    {
        const std::lock_guard lock(m_mutex);
        m_truncated = truncated;
    }
    // The type that QueryType stores (0: the camera does not tell).
    void SetTypeAnswer(int32_t typeId)
    {
        const std::lock_guard lock(m_mutex);
        m_typeAnswer = typeId;
    }
    // How a query that learns no type ends (its port is the camera's); by default no answer
    // within the connection wait.
    void SetTypeFailure(TypeQueryOutcome failure)
    {
        const std::lock_guard lock(m_mutex);
        m_typeFailure = failure;
    }
    // Type queries wait until released (or the hold limit) while held.
    void HoldTypeQueries(bool hold)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_holdTypeQueries = hold;
        }
        m_released.notify_all();
    }
    // How long a held call waits at most (30 s unless set).
    void SetHoldLimit(std::chrono::seconds limit)
    {
        const std::lock_guard lock(m_mutex);
        m_holdLimit = limit;
    }
    // Set-IP commands wait until released (or 30 s) while held.
    void HoldSetIps(bool hold)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_holdSetIps = hold;
        }
        m_released.notify_all();
    }
    void SetSetIpAnswer(SetIpOutcome outcome)
    {
        const std::lock_guard lock(m_mutex);
        m_setIpAnswer = std::move(outcome);
    }

    int Searches() const { return Read(m_searches); }
    int TypeQueries() const { return Read(m_typeQueries); }
    int SetIps() const { return Read(m_setIps); }
    std::string LastSerial() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lastSerial;
    }
    SetIpSettings LastSetIp() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lastSetIp;
    }
    uint32_t LastSetIpCard() const { return Read(m_lastSetIpCard); }

    SearchResult Search(const SearchRequest& request) override
    {
        const std::lock_guard lock(m_mutex);
        ++m_searches;
        m_lastSerial = request.serial ? request.serial : "";
        SearchResult result;
        result.status = m_status;
        if (m_status == SearchStatus::PortInUse)
            result.error = EADDRINUSE;
        if (m_status == SearchStatus::Ran) {
            result.records = m_records;
            result.cards = m_replyCards;
            result.truncated = m_truncated;
        }
        result.searchedCards = m_facts.cards;
        result.allCards = m_facts.cards;
        return result;
    }
    SetIpOutcome SetIp(const SetIpSettings& settings, uint32_t interfaceIndex) override
    {
        std::unique_lock lock(m_mutex);
        m_released.wait_for(lock, m_holdLimit, [this] { return !m_holdSetIps; });
        ++m_setIps;
        m_lastSetIp = settings;
        m_lastSetIpCard = interfaceIndex;
        return m_setIpAnswer;
    }
    TypeQueryOutcome QueryType(CameraInfo& camera) override
    {
        std::unique_lock lock(m_mutex);
        ++m_typeQueries;
        m_released.wait_for(lock, m_holdLimit, [this] { return !m_holdTypeQueries; });
        if (m_typeAnswer != 0)
            camera.typeId = m_typeAnswer;
        const uint16_t port = static_cast<uint16_t>(camera.portctp & 0xFFFF);
        if (camera.typeId != 0)
            return { TypeQueryEnd::Answered, port, 0 };
        return { m_typeFailure.end, port, m_typeFailure.waitedMs };
    }
    DnsServers Dns() override { return Read(m_facts.dns); }
    std::optional<std::string> DefaultGateway() override { return Read(m_facts.defaultGateway); }
    std::vector<LocalAddress> LocalAddresses() override { return Read(m_facts.localAddresses); }
    std::vector<HostCard> Cards() override { return Read(m_facts.cards); }
    std::optional<std::string> GatewayForCard(uint32_t) override { return Read(m_facts.defaultGateway); }
    std::vector<uint32_t> NeighbourAddresses() override { return Read(m_facts.neighbours); }
    std::vector<PortHolder> UdpPortHolders(uint16_t) override { return { { 4242, "camsim" } }; }
    void FlushArp() override { }

private:
    template<class T> T Read(const T& value) const
    {
        const std::lock_guard lock(m_mutex);
        return value;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    Facts m_facts;
    std::vector<CameraInfo> m_records;
    std::vector<ReplyCard> m_replyCards;
    SearchStatus m_status = SearchStatus::Ran;
    bool m_truncated = false;
    int32_t m_typeAnswer = 0;
    TypeQueryOutcome m_typeFailure { TypeQueryEnd::ConnectTimedOut, 0, kTypeConnectTimeoutMs };
    bool m_holdTypeQueries = false;
    bool m_holdSetIps = false;
    std::chrono::seconds m_holdLimit { 30 };
    SetIpOutcome m_setIpAnswer { SETIP_ACCEPTED, {} };
    int m_searches = 0;
    int m_typeQueries = 0;
    int m_setIps = 0;
    std::string m_lastSerial;
    SetIpSettings m_lastSetIp;
    uint32_t m_lastSetIpCard = 0;
};

// Hands every call to `inner`; a test overrides the calls it replaces.
class ForwardingNetwork : public Network
{
public:
    explicit ForwardingNetwork(std::unique_ptr<Network> inner)
        : m_inner(std::move(inner))
    {
    }
    SearchResult Search(const SearchRequest& request) override { return m_inner->Search(request); }
    SetIpOutcome SetIp(const SetIpSettings& settings, uint32_t card) override { return m_inner->SetIp(settings, card); }
    TypeQueryOutcome QueryType(CameraInfo& camera) override { return m_inner->QueryType(camera); }
    DnsServers Dns() override { return m_inner->Dns(); }
    std::optional<std::string> DefaultGateway() override { return m_inner->DefaultGateway(); }
    std::vector<LocalAddress> LocalAddresses() override { return m_inner->LocalAddresses(); }
    std::vector<HostCard> Cards() override { return m_inner->Cards(); }
    std::optional<std::string> GatewayForCard(uint32_t card) override { return m_inner->GatewayForCard(card); }
    std::vector<uint32_t> NeighbourAddresses() override { return m_inner->NeighbourAddresses(); }
    std::vector<PortHolder> UdpPortHolders(uint16_t port) override { return m_inner->UdpPortHolders(port); }
    void FlushArp() override { m_inner->FlushArp(); }

protected:
    std::unique_ptr<Network> m_inner;
};

// A typical PC: 192.168.1.10/24 on eth0 (index 2), gateway 192.168.1.1, two name servers.
inline std::shared_ptr<FakeNetwork> TypicalNetwork()
{
    FakeNetwork::Facts facts;
    facts.dns = { "192.168.1.1", std::string("8.8.8.8") };
    facts.defaultGateway = std::string("192.168.1.1");
    const LocalAddress address { inet_addr("192.168.1.10"), inet_addr("255.255.255.0") };
    facts.localAddresses = { address };
    HostCard card;
    card.index = 2;
    card.name = "eth0";
    card.up = card.carrier = card.broadcast = true;
    card.addresses = { address };
    facts.cards = { card };
    return std::make_shared<FakeNetwork>(std::move(facts));
}

} // namespace tessaly::test
