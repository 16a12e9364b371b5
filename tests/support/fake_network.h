// Test helper: a Network of given facts and answers that sends nothing and needs no root. The
// core, CLI and window tests all use it.
//
// Two ways to drive it. A test that calls the core layer on its own thread sets the public
// members directly and reads what was asked of it (`searches`, `setIps`, `typeQueries`). A test
// whose calls run on a worker (the window's) uses the locked setters and getters, and may hold
// the type queries and set-IP commands until it lets them answer.
#pragma once

#include "base/process_guard.h"
#include "core/network.h"
#include "core/onvif_camera.h"
#include "tests/support/camera_record.h"
#include "tests/support/ip.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::test {

inline ReplyCard Card(uint32_t index, const char* name, const char* address)
{
    ReplyCard card;
    card.interfaceIndex = index;
    std::snprintf(card.name, sizeof card.name, "%s", name);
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
    // The facts of this computer as the window's tests install them, all at once.
    struct Facts
    {
        DnsServers dns;
        std::optional<std::string> defaultGateway;
        std::vector<LocalAddress> localAddresses;
        std::vector<HostCard> cards;
        std::vector<uint32_t> neighbours;
    };

private:
    // The value that `read` returns, read under the lock.
    template<class Read> auto Locked(Read read) const
    {
        const std::lock_guard lock(m_mutex);
        return read();
    }

public:
    // A PC with no cards, two name servers and no default route.
    FakeNetwork() = default;
    // A PC whose facts are `facts`, seen as the window sees a PC: the default gateway is the
    // gateway of every card, every search goes out of every card, a query that learns no type
    // names the camera's own port, and camsim holds the discovery port.
    explicit FakeNetwork(Facts facts)
    {
        SetFacts(std::move(facts));
        everyCardRoutesToDefaultGateway = true;
        searchesEveryCard = true;
        failureNamesCamerasPort = true;
        portHolders = { { 4242, "camsim" } };
    }

    // What the PC is, and how it answers; set before the calls run, or through the setters below.
    SearchResult searchResult; // what every search answers
    // What every ONVIF search with a card answers (a request without cards answers NoCard).
    onvif::OnvifSearchResult onvifResult = OnvifSearchEnded(onvif::OnvifSearchStatus::Ran);
    SetIpOutcome setIpOutcome { SETIP_ACCEPTED, {}, 0 };
    int32_t typeToReport = 0; // the type a query stores; 0: the camera does not tell
    // How a query that learns no type ends: by default no answer within the connection wait.
    TypeQueryOutcome typeFailure { TypeQueryEnd::ConnectTimedOut, 80, kTypeConnectTimeoutMs };
    DnsServers dns { "192.168.50.254", std::string("8.8.8.8") };
    std::optional<std::string> defaultGateway;
    std::vector<HostCard> cards;
    // The PC's addresses; when unset, those of `cards` less exactly 127.0.0.1.
    std::optional<std::vector<LocalAddress>> localAddresses;
    std::vector<std::pair<uint32_t, std::string>> gateways; // per card index
    std::vector<uint32_t> neighbours;
    std::vector<PortHolder> portHolders;
    bool everyCardRoutesToDefaultGateway = false; // GatewayForCard of a card not in `gateways`
    bool searchesEveryCard = false; // each search's searchedCards and allCards are `cards`
    bool failureNamesCamerasPort = false; // typeFailure's port is the camera's own

    // What was asked: each search's serial number (empty for the whole segment's) and card
    // names, copied, as the request's texts belong to the caller.
    struct SeenSearch
    {
        std::string serial;
        std::vector<std::string> interfaces;
    };
    std::vector<SeenSearch> searches;
    std::vector<std::vector<std::string>> onvifSearches; // each ONVIF search's card names
    std::vector<std::pair<SetIpSettings, uint32_t>> setIps;
    std::vector<std::string> typeQueries; // the ip of each camera asked
    int flushes = 0;

    // How the ONVIF device exchanges answer. The camera takes `onvifPassword` only; a read or
    // save that runs answers from the cards' reach first, as the real ones decide it.
    std::string onvifPassword = "secret";
    OnvifSettings onvifSettings; // what a read with the right password returns
    std::optional<onvif::CallError> onvifReadError; // a read that fails with it (at GetDeviceInformation)
    std::optional<onvif::CallError> onvifSaveError; // a save that fails with it (at SetNetworkInterfaces)
    bool onvifRebootNeeded = false; // the sets answer RebootNeeded, and the reboot is sent
    OnvifWatchResult onvifWatch; // what every watch answers (back: the record at the watched address)

    // What each device exchange was sent; of the password only whether it was the right one:
    // the fake keeps none past the call, and wipes the caller's as the real exchanges do.
    struct SeenOnvifCall
    {
        std::string endpoint;
        std::string user;
        bool rightPassword = false;
        OnvifSaveInput input; // for a save
        std::string interfaceToken; // for a save: the token of the settings it was handed
    };
    std::vector<SeenOnvifCall> onvifReads, onvifSaves;
    std::vector<OnvifWatchRequest> onvifWatches;

    Facts GetFacts() const
    {
        const std::lock_guard lock(m_mutex);
        return { dns, defaultGateway, LocalAddressesLocked(), cards, neighbours };
    }
    void SetFacts(Facts facts)
    {
        const std::lock_guard lock(m_mutex);
        dns = std::move(facts.dns);
        defaultGateway = std::move(facts.defaultGateway);
        localAddresses = std::move(facts.localAddresses);
        cards = std::move(facts.cards);
        neighbours = std::move(facts.neighbours);
    }
    // What every search answers: `records`, each arriving on `replyCards[i]` (or on no known
    // card); a search that does not run answers no records.
    void SetSearchAnswer(std::vector<CameraInfo> records, std::vector<ReplyCard> replyCards = {},
                         SearchStatus status = SearchStatus::Ran)
    {
        const std::lock_guard lock(m_mutex);
        searchResult.status = status;
        searchResult.error = status == SearchStatus::PortInUse ? EADDRINUSE : 0;
        searchResult.records.clear();
        searchResult.cards.clear();
        if (status == SearchStatus::Ran) {
            searchResult.records = std::move(records);
            searchResult.cards = std::move(replyCards);
            searchResult.cards.resize(searchResult.records.size());
        }
    }
    // What every ONVIF search answers: `records`, as they arrived.
    void SetOnvifAnswer(std::vector<onvif::OnvifRecord> records, bool truncated = false)
    {
        const std::lock_guard lock(m_mutex);
        onvifResult = OnvifSearchEnded(onvif::OnvifSearchStatus::Ran);
        onvifResult.records = std::move(records);
        onvifResult.truncated = truncated;
    }
    int OnvifSearches() const
    {
        return Locked([this] { return static_cast<int>(onvifSearches.size()); });
    }
    // Whether every search says that it hit the record cap.
    void SetTruncated(bool truncated)
    {
        const std::lock_guard lock(m_mutex);
        searchResult.truncated = truncated;
    }
    // The type that QueryType stores (0: the camera does not tell).
    void SetTypeAnswer(int32_t typeId)
    {
        const std::lock_guard lock(m_mutex);
        typeToReport = typeId;
    }
    // How a query that learns no type ends.
    void SetTypeFailure(TypeQueryOutcome failure)
    {
        const std::lock_guard lock(m_mutex);
        typeFailure = failure;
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
    // Set-IP commands wait until released (or the hold limit) while held.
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
        setIpOutcome = std::move(outcome);
    }

    // What the ONVIF device exchanges answer; see the members above.
    void SetOnvifSettings(OnvifSettings settings)
    {
        const std::lock_guard lock(m_mutex);
        onvifSettings = std::move(settings);
    }
    void SetOnvifReadError(std::optional<onvif::CallError> error)
    {
        const std::lock_guard lock(m_mutex);
        onvifReadError = std::move(error);
    }
    void SetOnvifSaveError(std::optional<onvif::CallError> error)
    {
        const std::lock_guard lock(m_mutex);
        onvifSaveError = std::move(error);
    }
    void SetOnvifWatchAnswer(OnvifWatchResult watch)
    {
        const std::lock_guard lock(m_mutex);
        onvifWatch = std::move(watch);
    }
    // ONVIF reads wait until released (or the hold limit) while held.
    void HoldOnvifReads(bool hold)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_holdOnvifReads = hold;
        }
        m_released.notify_all();
    }
    // ONVIF saves wait until released (or the hold limit) while held.
    void HoldOnvifSaves(bool hold)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_holdOnvifSaves = hold;
        }
        m_released.notify_all();
    }
    std::vector<SeenOnvifCall> OnvifReads() const
    {
        return Locked([this] { return onvifReads; });
    }
    std::vector<SeenOnvifCall> OnvifSaves() const
    {
        return Locked([this] { return onvifSaves; });
    }
    std::vector<OnvifWatchRequest> OnvifWatches() const
    {
        return Locked([this] { return onvifWatches; });
    }

    int Searches() const
    {
        return Locked([this] { return static_cast<int>(searches.size()); });
    }
    int TypeQueries() const
    {
        return Locked([this] { return static_cast<int>(typeQueries.size()); });
    }
    int SetIps() const
    {
        return Locked([this] { return static_cast<int>(setIps.size()); });
    }
    // The serial number of the last search (empty before any).
    std::string LastSerial() const
    {
        return Locked([this] { return searches.empty() ? std::string() : searches.back().serial; });
    }
    // The settings and card of the last set-IP command (empty and 0 before any).
    SetIpSettings LastSetIp() const
    {
        return Locked([this] { return setIps.empty() ? SetIpSettings {} : setIps.back().first; });
    }
    uint32_t LastSetIpCard() const
    {
        return Locked([this] { return setIps.empty() ? 0u : setIps.back().second; });
    }

    SearchResult Search(const SearchRequest& request) override
    {
        const std::lock_guard lock(m_mutex);
        searches.push_back({ request.serial ? request.serial : "", request.interfaces });
        SearchResult result = searchResult;
        if (result.status != SearchStatus::Ran)
            result.truncated = false;
        if (searchesEveryCard) {
            result.searchedCards = cards;
            result.allCards = cards;
        }
        return result;
    }
    onvif::OnvifSearchResult SearchOnvif(const onvif::OnvifSearchRequest& request) override
    {
        const std::lock_guard lock(m_mutex);
        std::vector<std::string> names;
        for (const onvif::OnvifSearchCard& card : request.cards)
            names.push_back(card.name);
        onvifSearches.push_back(std::move(names));
        if (request.cards.empty())
            return OnvifSearchEnded(onvif::OnvifSearchStatus::NoCard);
        return onvifResult;
    }
    SetIpOutcome SetIp(const SetIpSettings& settings, uint32_t interfaceIndex) override
    {
        std::unique_lock lock(m_mutex);
        m_released.wait_for(lock, m_holdLimit, [this] { return !m_holdSetIps; });
        setIps.emplace_back(settings, interfaceIndex);
        return setIpOutcome;
    }
    TypeQueryOutcome QueryType(CameraInfo& camera) override
    {
        std::unique_lock lock(m_mutex);
        typeQueries.push_back(camera.ip);
        m_released.wait_for(lock, m_holdLimit, [this] { return !m_holdTypeQueries; });
        if (typeToReport != 0)
            camera.typeId = typeToReport;
        const uint16_t port = static_cast<uint16_t>(camera.portctp & 0xFFFF);
        if (camera.typeId != 0)
            return { TypeQueryEnd::Answered, port, 0 };
        TypeQueryOutcome failure = typeFailure;
        if (failureNamesCamerasPort)
            failure.port = port;
        return failure;
    }
    OnvifReadResult ReadOnvif(OnvifAccess& access, std::span<const HostCard> givenCards, Language language) override
    {
        std::unique_lock lock(m_mutex);
        onvifReads.push_back(SeenOf(access));
        m_released.wait_for(lock, m_holdLimit, [this] { return !m_holdOnvifReads; });
        OnvifReadResult result;
        const OnvifReachDecision reach = DecideOnvifReach(access.record, givenCards);
        if (!reach.Allowed()) {
            result.failure = { OnvifStep::Reach, {}, reach, {}, OnvifReachText(reach, language) };
            result.failure.error.status = onvif::CallStatus::Ok;
        } else if (const std::optional<onvif::CallError> error = ExchangeError(access, onvifReadError)) {
            result.failure.step = OnvifStep::DeviceInformation;
            result.failure.error = *error;
            result.failure.text = OnvifCallErrorText(*error, reach.address, language);
        } else {
            result.ok = true;
            result.settings = onvifSettings;
        }
        WipeSecret(access.password);
        return result;
    }
    OnvifSaveResult SaveOnvif(OnvifAccess& access, const OnvifSettings& current, const OnvifSaveInput& input,
                              std::span<const HostCard> givenCards, Language language) override
    {
        std::unique_lock lock(m_mutex);
        onvifSaves.push_back(SeenOf(access));
        m_released.wait_for(lock, m_holdLimit, [this] { return !m_holdOnvifSaves; });
        onvifSaves.back().input = input;
        onvifSaves.back().interfaceToken = current.interfaceToken;
        OnvifSaveResult result;
        const OnvifStep order[] = { OnvifStep::Check,
                                    OnvifStep::Reach,
                                    OnvifStep::Clock,
                                    OnvifStep::SetDns,
                                    OnvifStep::SetDefaultGateway,
                                    OnvifStep::SetNetworkInterfaces,
                                    OnvifStep::Reboot };
        bool failed = false;
        const OnvifReachDecision reach = DecideOnvifReach(access.record, givenCards, current.prefixLength);
        const std::optional<onvif::CallError> error = ExchangeError(access, onvifSaveError);
        // Refused credentials stop the first exchange that carries them, a set error the address's.
        const OnvifStep failing
            = access.password != onvifPassword ? OnvifStep::SetDns : OnvifStep::SetNetworkInterfaces;
        for (OnvifStep step : order) {
            OnvifStepReport row { step, StepOutcome::NotRun, {} };
            if (failed || (step == OnvifStep::Reboot && !onvifRebootNeeded)) {
                result.steps.push_back(row);
                continue;
            }
            if (step == OnvifStep::Reach && !reach.Allowed()) {
                result.failure = { OnvifStep::Reach, {}, reach, {}, OnvifReachText(reach, language) };
                result.failure.error.status = onvif::CallStatus::Ok;
            } else if (step == failing && error) {
                result.failure.step = step;
                result.failure.error = *error;
                result.failure.text = OnvifCallErrorText(*error, reach.address, language);
            }
            failed = result.failure.step == step && !result.failure.text.empty();
            row.outcome = failed ? StepOutcome::Failed : StepOutcome::Done;
            row.text = failed ? result.failure.text : OnvifStepDoneText(step, onvifRebootNeeded, language);
            result.steps.push_back(row);
        }
        result.ok = !failed;
        result.rebootNeeded = result.ok && onvifRebootNeeded;
        result.rebooted = result.rebootNeeded;
        WipeSecret(access.password);
        return result;
    }
    OnvifWatchResult WatchOnvif(const OnvifWatchRequest& request) override
    {
        const std::lock_guard lock(m_mutex);
        onvifWatches.push_back(request);
        OnvifWatchResult result = onvifWatch;
        if (result.back && result.record.address == 0)
            result.record.address = request.newAddress;
        return result;
    }
    DnsServers Dns() override
    {
        return Locked([this] { return dns; });
    }
    std::optional<std::string> DefaultGateway() override
    {
        return Locked([this] { return defaultGateway; });
    }
    std::vector<LocalAddress> LocalAddresses() override
    {
        const std::lock_guard lock(m_mutex);
        return LocalAddressesLocked();
    }
    std::vector<HostCard> Cards() override
    {
        return Locked([this] { return cards; });
    }
    std::optional<std::string> GatewayForCard(uint32_t interfaceIndex) override
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [index, gateway] : gateways) {
            if (index == interfaceIndex)
                return gateway;
        }
        if (everyCardRoutesToDefaultGateway)
            return defaultGateway;
        return std::nullopt;
    }
    std::vector<uint32_t> NeighbourAddresses() override
    {
        return Locked([this] { return neighbours; });
    }
    std::vector<PortHolder> UdpPortHolders(uint16_t) override
    {
        return Locked([this] { return portHolders; });
    }
    void FlushArp() override
    {
        const std::lock_guard lock(m_mutex);
        ++flushes;
    }

private:
    SeenOnvifCall SeenOf(const OnvifAccess& access) const
    {
        SeenOnvifCall seen;
        seen.endpoint = access.record.endpoint;
        seen.user = access.user;
        seen.rightPassword = access.password == onvifPassword;
        return seen;
    }
    // The error an exchange with the camera ends with: a wrong password's NotAuthorized fault
    // first, else the one set for it.
    std::optional<onvif::CallError> ExchangeError(const OnvifAccess& access,
                                                  const std::optional<onvif::CallError>& set) const
    {
        if (access.password != onvifPassword)
            return NotAuthorizedFault();
        return set;
    }

public:
    // The fault that a camera answers for a user name or password it refuses.
    static onvif::CallError NotAuthorizedFault()
    {
        onvif::CallError error;
        error.status = onvif::CallStatus::Fault;
        error.httpStatus = 400;
        error.fault.code = "env:Sender";
        error.fault.subcode = "ter:NotAuthorized";
        error.fault.subcodeNs = onvif::kErrorNs;
        error.fault.subcodeLocal = "NotAuthorized";
        error.fault.reason = "Sender not authorized";
        return error;
    }

private:
    std::vector<LocalAddress> LocalAddressesLocked() const
    {
        if (localAddresses)
            return *localAddresses;
        std::vector<LocalAddress> all;
        for (const HostCard& card : cards) {
            for (const LocalAddress& own : card.addresses) {
                if (own.address != Ip("127.0.0.1"))
                    all.push_back(own);
            }
        }
        return all;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holdTypeQueries = false;
    bool m_holdSetIps = false;
    bool m_holdOnvifReads = false;
    bool m_holdOnvifSaves = false;
    std::chrono::seconds m_holdLimit { 30 };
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
    onvif::OnvifSearchResult SearchOnvif(const onvif::OnvifSearchRequest& request) override
    {
        return m_inner->SearchOnvif(request);
    }
    SetIpOutcome SetIp(const SetIpSettings& settings, uint32_t card) override { return m_inner->SetIp(settings, card); }
    TypeQueryOutcome QueryType(CameraInfo& camera) override { return m_inner->QueryType(camera); }
    DnsServers Dns() override { return m_inner->Dns(); }
    std::optional<std::string> DefaultGateway() override { return m_inner->DefaultGateway(); }
    std::vector<LocalAddress> LocalAddresses() override { return m_inner->LocalAddresses(); }
    std::vector<HostCard> Cards() override { return m_inner->Cards(); }
    std::optional<std::string> GatewayForCard(uint32_t card) override { return m_inner->GatewayForCard(card); }
    OnvifReadResult ReadOnvif(OnvifAccess& access, std::span<const HostCard> cards, Language language) override
    {
        return m_inner->ReadOnvif(access, cards, language);
    }
    OnvifSaveResult SaveOnvif(OnvifAccess& access, const OnvifSettings& current, const OnvifSaveInput& input,
                              std::span<const HostCard> cards, Language language) override
    {
        return m_inner->SaveOnvif(access, current, input, cards, language);
    }
    OnvifWatchResult WatchOnvif(const OnvifWatchRequest& request) override { return m_inner->WatchOnvif(request); }
    std::vector<uint32_t> NeighbourAddresses() override { return m_inner->NeighbourAddresses(); }
    std::vector<PortHolder> UdpPortHolders(uint16_t port) override { return m_inner->UdpPortHolders(port); }
    void FlushArp() override { m_inner->FlushArp(); }

protected:
    std::unique_ptr<Network> m_inner;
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

// A typical PC as the window sees it: 192.168.1.10/24 on eth0 (index 2), gateway 192.168.1.1,
// two name servers.
inline std::shared_ptr<FakeNetwork> TypicalNetwork()
{
    FakeNetwork::Facts facts;
    facts.dns = { "192.168.1.1", std::string("8.8.8.8") };
    facts.defaultGateway = std::string("192.168.1.1");
    const LocalAddress address { Ip("192.168.1.10"), Ip("255.255.255.0") };
    facts.localAddresses = { address };
    facts.cards = { HostCardOf(2, "eth0", { address }) };
    return std::make_shared<FakeNetwork>(std::move(facts));
}

} // namespace tessaly::test
