#include "core/onvif_camera.h"

#include "base/ipv4.h"
#include "base/process_guard.h"
#include "core/text_fill.h"
#include "core/web_pages.h"
#include "hostnet/host_tables.h"
#include "onvif/soap.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace tessaly {

using onvif::CallError;
using onvif::CallStatus;
using onvif::DeviceClient;

namespace {

// Wipes a password when the call that took it ends, however it ends.
class PasswordWipe
{
public:
    explicit PasswordWipe(std::string& password)
        : m_password(password)
    {
    }
    ~PasswordWipe() { WipeSecret(m_password); }
    PasswordWipe(const PasswordWipe&) = delete;
    PasswordWipe& operator=(const PasswordWipe&) = delete;

private:
    std::string& m_password;
};

const HostCard* AnsweringCard(const onvif::OnvifReplyCard& card, std::span<const HostCard> cards)
{
    for (const HostCard& candidate : cards) {
        if (card.interfaceIndex != 0 ? candidate.index == card.interfaceIndex
                                     : !card.name.empty() && candidate.name == card.name)
            return &candidate;
    }
    if (card.interfaceIndex == 0 && card.name.empty() && card.address != 0) {
        for (const HostCard& candidate : cards) {
            for (const LocalAddress& own : candidate.addresses) {
                if (own.address == card.address)
                    return &candidate;
            }
        }
    }
    return nullptr;
}

// The card to give an address in the camera's subnet: the one it answered on when it is up, else
// the first up card that can broadcast, else the first card that is no loopback.
std::string CardToGiveAnAddress(const HostCard* answering, std::span<const HostCard> cards)
{
    if (answering != nullptr && answering->up && !answering->loopback)
        return answering->name;
    for (const HostCard& card : cards) {
        if (card.up && card.broadcast && !card.loopback && !card.pointToPoint)
            return card.name;
    }
    for (const HostCard& card : cards) {
        if (!card.loopback)
            return card.name;
    }
    return {};
}

// The device service address to use: the first XAddr that names the record's address (another
// XAddr could name a host on another network, where the credentials must not go).
std::string DeviceUrl(const onvif::OnvifRecord& record)
{
    for (const std::string& xaddr : record.xaddrs) {
        uint32_t address = 0;
        uint16_t port = 0;
        if (onvif::XAddrIpv4(xaddr, address, port) && address == record.address)
            return xaddr;
    }
    return {};
}

std::string Dotted(uint32_t address)
{
    return address == 0 ? std::string() : DottedText(address);
}

// Bound to the card the camera answered on, by its address there and by the card itself, so that
// the credentials leave by that card or not at all.
onvif::HttpOptions HttpOptionsFor(const OnvifAccess& access, const OnvifReachDecision& decision)
{
    onvif::HttpOptions options;
    options.connectTimeout = access.connectTimeout;
    options.totalTimeout = access.exchangeTimeout;
    options.acceptUntrustedCertificate = access.acceptUntrustedCertificate;
    options.localAddress = decision.localAddress;
    options.interfaceName = decision.cardName;
    return options;
}

// The interface that carries the camera's address; else the first with IPv4 on; else the first.
const onvif::NetworkInterface* InterfaceInUse(const std::vector<onvif::NetworkInterface>& interfaces, uint32_t address)
{
    for (const onvif::NetworkInterface& candidate : interfaces) {
        const auto current = candidate.Current();
        if (current && current->address == address)
            return &candidate;
    }
    for (const onvif::NetworkInterface& candidate : interfaces) {
        if (candidate.ipv4Enabled)
            return &candidate;
    }
    return interfaces.empty() ? nullptr : &interfaces.front();
}

void FillInterface(const onvif::NetworkInterface& chosen, OnvifSettings& settings)
{
    settings.interfaceToken = chosen.token;
    settings.dhcp = chosen.dhcp;
    settings.mac = chosen.hardwareAddress;
    if (const auto current = chosen.Current()) {
        settings.address = Dotted(current->address);
        settings.prefixLength = current->prefixLength;
        if (const auto mask = MaskOfPrefixLength(current->prefixLength))
            settings.netmask = DottedText(*mask);
    }
}

void FillDns(const onvif::DnsInformation& dns, OnvifSettings& settings)
{
    settings.dnsFromDhcp = dns.fromDhcp;
    settings.searchDomains = dns.searchDomains;
    const std::vector<uint32_t>& servers
        = dns.fromDhcp && !dns.dhcpServers.empty() ? dns.dhcpServers : dns.manualServers;
    if (!servers.empty())
        settings.dns1 = Dotted(servers[0]);
    if (servers.size() > 1)
        settings.dns2 = Dotted(servers[1]);
}

// The failure of one exchange.
OnvifFailure CallFailure(OnvifStep step, const CallError& error, std::string_view address, Language language)
{
    OnvifFailure failure;
    failure.step = step;
    failure.error = error;
    failure.text = OnvifCallErrorText(error, address, language);
    return failure;
}

OnvifFailure ReachFailure(const OnvifReachDecision& decision, Language language)
{
    OnvifFailure failure;
    failure.step = OnvifStep::Reach;
    failure.error.status = CallStatus::Ok; // nothing was sent
    failure.reach = decision;
    failure.text = OnvifReachText(decision, language);
    return failure;
}

// A dotted text as an address the camera gets: none for blank, 0.0.0.0 or no dotted quad.
std::optional<uint32_t> SentAddress(std::string_view text)
{
    const std::optional<uint32_t> address = ParseDottedQuad(text);
    if (!address || *address == 0)
        return std::nullopt;
    return address;
}

// The random source's first use costs a millisecond or more (OpenSSL seeds it then). Paid before
// the first request, so that it does not fall between the clock's answer and the first request
// with credentials, whose nonce needs it: the exchanges with the camera then run back to back.
void PrepareNonceSource()
{
    unsigned char scratch[16];
    onvif::RandomBytes(scratch); // a failure shows again, and is reported, where a nonce is needed
    WipeSecret(scratch, sizeof scratch);
}

} // namespace

uint32_t SuggestedCardAddress(uint32_t camera, int prefixLength)
{
    if (prefixLength < 8 || prefixLength > 30)
        prefixLength = 24;
    const uint32_t hostCamera = ntohl(camera);
    const uint32_t size = uint32_t { 1 } << (32 - prefixLength);
    const uint32_t network = hostCamera & ~(size - 1);
    const uint32_t cameraHost = hostCamera - network;
    // .200 reads as an address an installer picked by hand, away from a router's .1 and a DHCP
    // pool's low end.
    uint32_t host = 200;
    if (host >= size - 1 || host == cameraHost) {
        host = size - 2;
        if (host == cameraHost)
            --host;
    }
    return htonl(network + host);
}

OnvifReachDecision DecideOnvifReach(const onvif::OnvifRecord& record, std::span<const HostCard> cards, int cameraPrefix)
{
    OnvifReachDecision decision;
    if (record.address == 0) {
        decision.reach = OnvifReach::NoAddress;
        return decision;
    }
    decision.address = DottedText(record.address);
    std::vector<LocalAddress> own;
    for (const HostCard& card : cards)
        own.insert(own.end(), card.addresses.begin(), card.addresses.end());
    decision.use = ClassifyCameraAddress(decision.address, own);
    if (decision.use != CameraAddressUse::Holdable) {
        decision.reach = OnvifReach::NotACameraAddress;
        return decision;
    }
    const HostCard* answering = AnsweringCard(record.card, cards);
    if (OutsideEveryUpCard(decision.address, cards)) {
        decision.reach = OnvifReach::OutsideEveryCard;
        decision.cardName = CardToGiveAnAddress(answering, cards);
        const int prefix = cameraPrefix >= 8 && cameraPrefix <= 30 ? cameraPrefix : 24;
        if (!decision.cardName.empty())
            decision.suggestedCommand = text::Fill("sudo ip addr add %1/%2 dev %3",
                                                   { DottedText(SuggestedCardAddress(record.address, prefix)),
                                                     std::to_string(prefix), decision.cardName });
        return decision;
    }
    if (answering == nullptr || !answering->up) {
        decision.reach = OnvifReach::CardUnknown;
        decision.cardName = answering != nullptr ? answering->name : record.card.name;
        return decision;
    }
    decision.cardName = answering->name;
    for (const LocalAddress& address : answering->addresses) {
        if (address.mask != 0 && (address.address & address.mask) == (record.address & address.mask)) {
            decision.reach = OnvifReach::Reachable;
            decision.localAddress = address.address;
            return decision;
        }
    }
    decision.reach = OnvifReach::NotOnAnsweringCard;
    return decision;
}

OnvifReadResult ReadOnvifSettings(OnvifAccess& access, std::span<const HostCard> cards, Language language)
{
    PasswordWipe wipe(access.password);
    OnvifReadResult result;
    const OnvifReachDecision decision = DecideOnvifReach(access.record, cards);
    const std::string url = DeviceUrl(access.record);
    if (!decision.Allowed() || url.empty()) {
        result.failure = ReachFailure(decision, language);
        return result;
    }
    PrepareNonceSource();
    DeviceClient client(url, HttpOptionsFor(access, decision));
    auto failed = [&](OnvifStep step, const CallError& error) {
        result.failure = CallFailure(step, error, decision.address, language);
        return result;
    };
    const auto clock = client.GetSystemDateAndTime();
    if (!clock.ok())
        return failed(OnvifStep::Clock, clock.error);
    result.settings.clockOffsetSeconds = client.ClockOffset();
    // The client keeps its own copy (wiped with it); the caller's is wiped at once.
    client.SetCredentials(access.user, access.password);
    WipeSecret(access.password);

    const auto information = client.GetDeviceInformation();
    if (!information.ok())
        return failed(OnvifStep::DeviceInformation, information.error);
    result.settings.manufacturer = information.value.manufacturer;
    result.settings.model = information.value.model;
    result.settings.firmwareVersion = information.value.firmwareVersion;
    result.settings.serialNumber = information.value.serialNumber;
    result.settings.hardwareId = information.value.hardwareId;

    const auto interfaces = client.GetNetworkInterfaces();
    if (!interfaces.ok())
        return failed(OnvifStep::NetworkInterfaces, interfaces.error);
    if (const onvif::NetworkInterface* chosen = InterfaceInUse(interfaces.value, access.record.address))
        FillInterface(*chosen, result.settings);

    const auto gateway = client.GetNetworkDefaultGateway();
    if (!gateway.ok())
        return failed(OnvifStep::DefaultGateway, gateway.error);
    if (!gateway.value.empty())
        result.settings.gateway = Dotted(gateway.value.front());

    const auto dns = client.GetDns();
    if (!dns.ok())
        return failed(OnvifStep::Dns, dns.error);
    FillDns(dns.value, result.settings);

    const auto hostname = client.GetHostname();
    if (!hostname.ok())
        return failed(OnvifStep::Hostname, hostname.error);
    result.settings.hostName = hostname.value.name;

    const auto protocols = client.GetNetworkProtocols();
    if (!protocols.ok())
        return failed(OnvifStep::Protocols, protocols.error);
    result.settings.httpPort = onvif::HttpPortOf(protocols.value).value_or(0);
    result.ok = true;
    return result;
}

namespace {

// The save flow's checks of an ONVIF save, and the address and prefix that pass them.
struct CheckedOnvifSave
{
    SavePlan plan; // its password wiped; its settings the checked values
    std::optional<uint32_t> address;
    std::optional<int> prefix;
};

// Runs the save flow's own checks on a record that carries what they read (the password and the
// camera's present address); ONVIF carries a prefix length, so a fixed address's mask must have
// one. Never fails: a refusal is the plan's check.
CheckedOnvifSave CheckOnvifSave(const OnvifAccess& access, const OnvifSaveInput& input)
{
    SaveInput checked;
    checked.password = access.password;
    PasswordWipe wipeChecked(checked.password);
    checked.ip = input.ip;
    checked.netmask = input.netmask;
    checked.gateway = input.gateway;
    checked.dns1 = input.dns1;
    checked.dns2 = input.dns2;
    checked.dhcp = input.dhcp;
    checked.incompleteBox = input.incompleteBox;
    CameraInfo camera {};
    std::strncpy(camera.sn, access.record.endpoint.c_str(), sizeof camera.sn - 1);
    std::strncpy(camera.ip, Dotted(access.record.address).c_str(), sizeof camera.ip - 1);
    CheckedOnvifSave result;
    result.plan = PrepareSave(checked, &camera);
    WipeSecret(result.plan.settings.password);
    result.address = ParseDottedQuad(result.plan.settings.ip);
    const std::optional<uint32_t> mask = ParseDottedQuad(result.plan.settings.netmask);
    result.prefix = mask ? PrefixLengthOfMask(*mask) : std::nullopt;
    if (result.plan.check == SaveCheck::Ready && !input.dhcp && (!result.address || !result.prefix)) {
        // PrepareSave refuses an address that is no dotted quad already; this is kept only so
        // that nothing unchecked is sent.
        result.plan.check = SaveCheck::UnusableAddress;
        result.plan.unusable = result.address ? UnusableAddress { AddressField::Netmask, AddressFault::MaskWithHoles }
                                              : UnusableAddress { AddressField::Ip, AddressFault::Unspecified };
    }
    return result;
}

// The name servers to send: the checked ones, or the camera's DHCP's.
onvif::DnsSetting DnsSettingFor(const OnvifSaveInput& input, const OnvifSettings& current, const SetIpSettings& values)
{
    onvif::DnsSetting dns;
    dns.fromDhcp = input.dhcp;
    dns.searchDomains = current.searchDomains;
    for (const std::string* text : { &values.dns1, &values.dns2 }) {
        if (const auto server = SentAddress(*text))
            dns.servers.push_back(*server);
    }
    return dns;
}

// The interface's new IPv4 setting: DHCP, or the checked address and prefix.
onvif::InterfaceSetting InterfaceSettingFor(const OnvifSaveInput& input, const CheckedOnvifSave& checked)
{
    onvif::InterfaceSetting setting;
    setting.dhcp = input.dhcp;
    if (!input.dhcp) {
        setting.address = *checked.address; // both known: CheckOnvifSave refuses a save without them
        setting.prefixLength = *checked.prefix;
    }
    return setting;
}

} // namespace

SavePlan CheckOnvifSaveValues(const onvif::OnvifRecord& camera, const OnvifSaveInput& input, std::string_view password)
{
    OnvifAccess access;
    access.record = camera;
    access.password.assign(password);
    PasswordWipe wipe(access.password);
    return CheckOnvifSave(access, input).plan;
}

SavePlan CheckOnvifSaveValues(const onvif::OnvifRecord& camera, const OnvifSaveInput& input)
{
    // The checks need a password to go on; the one of the save comes later.
    return CheckOnvifSaveValues(camera, input, "-");
}

OnvifSaveResult SaveOnvifSettings(OnvifAccess& access, const OnvifSettings& current, const OnvifSaveInput& input,
                                  std::span<const HostCard> cards, Language language)
{
    PasswordWipe wipe(access.password);
    OnvifSaveResult result;
    const OnvifStep order[] = { OnvifStep::Check,
                                OnvifStep::Reach,
                                OnvifStep::Clock,
                                OnvifStep::SetDns,
                                OnvifStep::SetDefaultGateway,
                                OnvifStep::SetNetworkInterfaces,
                                OnvifStep::Reboot };
    for (OnvifStep step : order)
        result.steps.push_back({ step, StepOutcome::NotRun, {} });
    auto report = [&](OnvifStep step, StepOutcome outcome, std::string text) {
        for (OnvifStepReport& row : result.steps) {
            if (row.step == step) {
                row.outcome = outcome;
                row.text = std::move(text);
            }
        }
    };
    auto stop = [&](OnvifFailure failure) {
        report(failure.step, StepOutcome::Failed, failure.text);
        result.failure = std::move(failure);
        return std::move(result);
    };

    // From here on the values are the checked ones: PrepareSave's, cut as an address box holds them.
    const CheckedOnvifSave checked = CheckOnvifSave(access, input);
    const SetIpSettings& checkedValues = checked.plan.settings;
    if (checked.plan.check != SaveCheck::Ready) {
        OnvifFailure checkFailure;
        checkFailure.step = OnvifStep::Check;
        checkFailure.error.status = CallStatus::Ok; // nothing was sent
        checkFailure.plan = checked.plan;
        checkFailure.text = SavePlanMessage(checkFailure.plan, language).text;
        return stop(std::move(checkFailure));
    }
    report(OnvifStep::Check, StepOutcome::Done, OnvifStepDoneText(OnvifStep::Check, false, language));

    const OnvifReachDecision decision = DecideOnvifReach(access.record, cards, current.prefixLength);
    const std::string url = DeviceUrl(access.record);
    if (!decision.Allowed() || url.empty())
        return stop(ReachFailure(decision, language));
    report(OnvifStep::Reach, StepOutcome::Done, OnvifStepDoneText(OnvifStep::Reach, false, language));
    PrepareNonceSource();
    DeviceClient client(url, HttpOptionsFor(access, decision));
    const auto clock = client.GetSystemDateAndTime();
    if (!clock.ok())
        return stop(CallFailure(OnvifStep::Clock, clock.error, decision.address, language));
    client.SetCredentials(access.user, access.password);
    WipeSecret(access.password);
    report(OnvifStep::Clock, StepOutcome::Done, OnvifStepDoneText(OnvifStep::Clock, false, language));

    auto sent = [&](OnvifStep step, const onvif::DeviceReply<bool>& reply) {
        if (!reply.ok())
            return false;
        result.rebootNeeded = result.rebootNeeded || reply.value;
        report(step, StepOutcome::Done, OnvifStepDoneText(step, reply.value, language));
        return true;
    };

    // DNS and gateway first: a camera that takes a new address at once is gone from the old one.
    const auto dnsReply = client.SetDns(DnsSettingFor(input, current, checkedValues));
    if (!sent(OnvifStep::SetDns, dnsReply))
        return stop(CallFailure(OnvifStep::SetDns, dnsReply.error, decision.address, language));

    std::vector<uint32_t> gateways;
    if (const auto gateway = SentAddress(checkedValues.gateway); gateway && !input.dhcp)
        gateways.push_back(*gateway);
    const auto gatewayReply = client.SetNetworkDefaultGateway(gateways);
    if (!sent(OnvifStep::SetDefaultGateway, gatewayReply))
        return stop(CallFailure(OnvifStep::SetDefaultGateway, gatewayReply.error, decision.address, language));

    const auto interfaceReply
        = client.SetNetworkInterfaces(current.interfaceToken, InterfaceSettingFor(input, checked));
    if (!sent(OnvifStep::SetNetworkInterfaces, interfaceReply))
        return stop(CallFailure(OnvifStep::SetNetworkInterfaces, interfaceReply.error, decision.address, language));

    if (result.rebootNeeded) {
        const auto reboot = client.SystemReboot();
        if (!reboot.ok())
            return stop(CallFailure(OnvifStep::Reboot, reboot.error, decision.address, language));
        result.rebooted = true;
        report(OnvifStep::Reboot, StepOutcome::Done, OnvifStepDoneText(OnvifStep::Reboot, false, language));
    } else {
        report(OnvifStep::Reboot, StepOutcome::NotRun, OnvifNoRestartText(language));
    }
    result.ok = true;
    return result;
}

OnvifWatchRequest WatchRequestAfterSave(const onvif::OnvifRecord& camera, const OnvifSaveInput& input,
                                        const OnvifSaveResult& saved)
{
    OnvifWatchRequest request;
    request.endpoint = camera.endpoint;
    request.newAddress = input.dhcp ? 0 : ParseDottedQuad(input.ip).value_or(0);
    request.card = { camera.card.interfaceIndex, camera.card.address, camera.card.name };
    request.awaitRestart = saved.rebooted && (request.newAddress == 0 || request.newAddress == camera.address);
    request.instanceBefore = camera.instanceId;
    return request;
}

OnvifWatchResult WatchOnvifCameraBack(const OnvifWatchRequest& request)
{
    OnvifWatchResult result;
    onvif::OnvifSearchRequest search;
    search.cards = { request.card };
    // Each search takes its whole window, so the count bounds the watch even if the clock stalls.
    const int most = static_cast<int>(request.patience / search.window) + 1;
    const auto started = SteadyClock::now();
    const auto giveUp = started + request.patience;
    bool wentAway = false; // a search missed the camera: it was down
    for (int i = 0; i < most && !result.back; ++i) {
        if (i > 0) {
            const auto now = SteadyClock::now();
            if (now >= giveUp)
                break;
            std::this_thread::sleep_for(std::min<SteadyClock::duration>(request.pause, giveUp - now));
        }
        onvif::OnvifSearchResult found = onvif::RunOnvifSearch(search);
        ++result.searches;
        result.lastStatus = found.status;
        if (found.status != onvif::OnvifSearchStatus::Ran)
            break;
        bool seen = false;
        for (onvif::OnvifRecord& record : found.records) {
            if (record.endpoint != request.endpoint)
                continue;
            seen = true;
            const bool restarted = !request.awaitRestart || wentAway
                || (record.instanceId != 0 && record.instanceId != request.instanceBefore);
            if (restarted && (request.newAddress == 0 || record.address == request.newAddress)) {
                result.back = true;
                result.record = std::move(record);
                break;
            }
        }
        wentAway = wentAway || !seen;
    }
    result.waited = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
    return result;
}

} // namespace tessaly
