// What the tool decides for an ONVIF camera: whether the PC can reach it by unicast over the card
// it answered on, reading its settings through the device service, saving new ones, and watching
// for it to come back. Plain C++; the front ends call these on a worker, never on the window's
// thread, since every exchange waits on the network.
#pragma once

#include "core/addresses.h"
#include "core/language.h"
#include "core/save_flow.h"
#include "hostnet/hostnet.h"
#include "onvif/device_service.h"
#include "onvif/ws_discovery.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// How an ONVIF camera's address stands to the PC's cards.
enum class OnvifReach {
    Reachable, // in the subnet of an address of the card it answered on: unicast leaves from there
    NoAddress, // no XAddr names an IPv4 address
    NotACameraAddress, // loopback, the PC's own, multicast, broadcast or 0.0.0.0 (see `use`)
    OutsideEveryCard, // in the subnet of no up card: say how to give a card an address there
    CardUnknown, // discovery did not say which card the answer came on, or that card is gone or down
    NotOnAnsweringCard, // reachable, but over another card than the one it answered on
};

struct OnvifReachDecision
{
    OnvifReach reach = OnvifReach::NoAddress;
    CameraAddressUse use = CameraAddressUse::Holdable; // for NotACameraAddress
    std::string address; // the camera's address, dotted; empty for NoAddress
    std::string cardName; // the card it answered on (OutsideEveryCard: the card to give an address)
    uint32_t localAddress = 0; // Reachable: the PC's address the exchange leaves from (network byte order)
    std::string suggestedCommand; // OutsideEveryCard: "sudo ip addr add 192.168.1.200/24 dev eth0"
    bool Allowed() const { return reach == OnvifReach::Reachable; }
};

// Decides whether credentials may go to the camera of `record` over unicast. `cards` is the PC's
// card list (Network::Cards()); `cameraPrefix` the camera's own prefix length when a read told it
// (0: unknown, the suggestion then uses a /24). The rule for what counts as a camera's address is
// ClassifyCameraAddress's, against every card's addresses. An empty card list gives CardUnknown:
// nothing is known, so nothing is sent. Never fails.
OnvifReachDecision DecideOnvifReach(const onvif::OnvifRecord& record, std::span<const HostCard> cards,
                                    int cameraPrefix = 0);

// The address the suggestion gives the PC's card in the camera's subnet `camera`/`prefixLength`:
// host 200 of the subnet when it has one and it is not the camera's, else a host counted down
// from the subnet's end that is not the camera's. A prefix outside 8 to 30 is taken as 24. Never
// fails.
uint32_t SuggestedCardAddress(uint32_t camera, int prefixLength);

// Why the PC cannot (or may not) talk to the camera, in the user's words, with what to do; empty
// for Reachable. Camera texts escaped. Never fails.
std::string OnvifReachText(const OnvifReachDecision& decision, Language language);
// The protocol mark's words beside an ONVIF camera in a list ("ONVIF" in both languages).
std::string OnvifProtocolMarkText(Language language);
// Where the camera's location scope says it stands ("Location: Hall 2."), escaped; empty for an
// empty location. Never fails.
std::string OnvifLocationText(std::string_view location, Language language);

// One step of a read or a save, for the reports and the texts.
enum class OnvifStep {
    Reach,
    Clock, // GetSystemDateAndTime, without credentials
    DeviceInformation,
    NetworkInterfaces,
    DefaultGateway,
    Dns,
    Hostname,
    Protocols,
    Check, // the new settings' own checks, before anything is sent
    SetDns,
    SetDefaultGateway,
    SetNetworkInterfaces,
    Reboot,
};

// What the device service returned, as the panel shows it. Addresses dotted; empty when the
// camera did not tell.
struct OnvifSettings
{
    std::string interfaceToken; // the camera's name for its interface, for a later save
    std::string address;
    int prefixLength = 0;
    std::string netmask;
    bool dhcp = false;
    std::string gateway;
    bool dnsFromDhcp = false;
    std::string dns1, dns2;
    std::vector<std::string> searchDomains; // sent back by a save, so that it keeps them
    std::string hostName;
    std::string mac;
    std::string manufacturer, model, firmwareVersion, serialNumber, hardwareId;
    uint16_t httpPort = 0; // 0: no enabled HTTP protocol was listed
    int64_t clockOffsetSeconds = 0; // the camera's clock less the PC's
};

// How a read or a save failed: the step, the exchange's error, and the text in plain words.
struct OnvifFailure
{
    OnvifStep step = OnvifStep::Reach;
    onvif::CallError error; // status Ok for Reach and Check failures
    OnvifReachDecision reach; // for Reach
    SavePlan plan; // for Check: what PrepareSave said (its password is wiped)
    std::string text;
};

// The option that takes a certificate that does not verify, as both front ends name it.
inline constexpr const char* kAcceptCertificateOption = "--accept-untrusted-certificate";

// What every exchange with one camera needs.
struct OnvifAccess
{
    onvif::OnvifRecord record; // from discovery: the XAddrs, the address and the card it answered on
    std::string user = "admin";
    std::string password; // wiped by the call that takes it, on every path
    bool acceptUntrustedCertificate = false; // https: take a self-signed certificate
    std::chrono::milliseconds connectTimeout { 2000 };
    std::chrono::milliseconds exchangeTimeout { 5000 }; // each request, its Digest round trip included
};

struct OnvifReadResult
{
    bool ok = false;
    OnvifSettings settings; // filled as far as the read came
    OnvifFailure failure; // when not ok
};

// Reads the camera's settings: decides the reach (refusing without sending anything), then, over
// the card it answered on, GetSystemDateAndTime without credentials (for the clock offset), then
// GetDeviceInformation, GetNetworkInterfaces, GetNetworkDefaultGateway, GetDNS, GetHostname and
// GetNetworkProtocols with the credentials. Stops at the first failure and says which step and
// why. `access.password` is wiped before the return, whatever happens. Never throws except
// std::bad_alloc.
OnvifReadResult ReadOnvifSettings(OnvifAccess& access, std::span<const HostCard> cards,
                                  Language language = Language::English);

// The new settings, as the panel's boxes hold them (dotted texts; blank reads as 0.0.0.0).
struct OnvifSaveInput
{
    bool dhcp = false;
    std::string ip, netmask, gateway, dns1, dns2;
    AddressBox incompleteBox = AddressBox::None; // as SaveInput's
};

enum class StepOutcome { Done, Failed, NotRun };
struct OnvifStepReport
{
    OnvifStep step = OnvifStep::Check;
    StepOutcome outcome = StepOutcome::NotRun;
    std::string text; // what happened, in the user's words
};

struct OnvifSaveResult
{
    bool ok = false; // every step that was needed went through
    bool rebooted = false; // SystemReboot was sent and accepted
    bool rebootNeeded = false; // a set answered RebootNeeded
    // Check, Reach, Clock, SetDns, SetDefaultGateway, SetNetworkInterfaces, Reboot, in that order;
    // a step after a failure is NotRun, and so is Reboot when no answer asked for it.
    std::vector<OnvifStepReport> steps;
    OnvifFailure failure; // when not ok
};

// Saves `input` to the camera that `current` was read from: checks it with the save flow's own
// address checks (PrepareSave: the subnet, the values no camera can hold), decides the reach,
// learns the clock offset, then sends SetDNS and SetNetworkDefaultGateway while the camera still
// sits at its old address, SetNetworkInterfaces (manual address and prefix, or DHCP) last, and
// SystemReboot when any answer said RebootNeeded. Stops at the first failure. `access.password`
// is wiped before the return. Never throws except std::bad_alloc.
OnvifSaveResult SaveOnvifSettings(OnvifAccess& access, const OnvifSettings& current, const OnvifSaveInput& input,
                                  std::span<const HostCard> cards, Language language = Language::English);

// The save flow's checks of `input` for the camera of `camera`, as SaveOnvifSettings runs them
// before it sends anything (the password, the incomplete box, the subnet, the values no camera
// can hold, a mask with a prefix length), with `password` the one the save will send (empty: the
// check is NoPassword); check Ready when they pass. The plan's password is wiped. Never fails.
SavePlan CheckOnvifSaveValues(const onvif::OnvifRecord& camera, const OnvifSaveInput& input, std::string_view password);
// The same checks but the password's, for a plan, which checks every row before it asks for the
// password. Never fails.
SavePlan CheckOnvifSaveValues(const onvif::OnvifRecord& camera, const OnvifSaveInput& input);

// The after-save watch: Probes over one card until the camera answers from its new address.
struct OnvifWatchRequest
{
    std::string endpoint; // the camera's endpoint reference
    uint32_t newAddress = 0; // network byte order; 0 (a DHCP save): any address counts
    onvif::OnvifSearchCard card; // the card it answered on
    std::chrono::milliseconds patience { 60000 }; // the watch gives up after this long
    std::chrono::milliseconds pause { 400 }; // between one search's end and the next Probe
    // The camera was told to restart where it stands: an answer counts only once it shows the
    // restart (an InstanceId other than instanceBefore) or after a search that missed it, since a
    // camera answers from its old life until it goes down.
    bool awaitRestart = false;
    uint32_t instanceBefore = 0; // the camera's InstanceId before the save; 0: it sent none
};

// The watch after `saved` for the camera of `camera` (its discovery record): the new address (any,
// under DHCP), its card, and awaitRestart when it restarted without leaving its address. Never fails.
OnvifWatchRequest WatchRequestAfterSave(const onvif::OnvifRecord& camera, const OnvifSaveInput& input,
                                        const OnvifSaveResult& saved);

struct OnvifWatchResult
{
    bool back = false;
    onvif::OnvifRecord record; // the camera's answer, when back
    int searches = 0; // how many searches ran
    std::chrono::milliseconds waited { 0 };
    onvif::OnvifSearchStatus lastStatus = onvif::OnvifSearchStatus::Ran; // NoSocket/NoCard stop the watch
};

// Runs searches over the card, `pause` apart (each one RunOnvifSearch's window, at most
// patience / window + 1 of them), until one finds `endpoint` at `newAddress`, or the patience has
// passed (the last search may end up to one window later), or a search could not start (then back
// is false and lastStatus says why). Never throws except std::bad_alloc.
OnvifWatchResult WatchOnvifCameraBack(const OnvifWatchRequest& request);

// "The camera is back at 192.168.1.77." or that it was not found within the patience. Never fails.
std::string OnvifWatchText(const OnvifWatchResult& result, std::string_view newAddress, Language language);

// The failed exchange in plain words: a SOAP fault by its code and reason, refused credentials,
// a timeout, a refused connection, a body too large, an unreadable answer, a refused certificate
// (naming kAcceptCertificateOption), a failed TLS handshake (which that option cannot mend).
// `address` names the camera. Camera texts escaped. Never fails.
std::string OnvifCallErrorText(const onvif::CallError& error, std::string_view address, Language language);

// What a step that went through did: "The camera took the new DNS settings." (with
// `rebootNeeded`: "...; they take effect when it restarts."). Never fails.
std::string OnvifStepDoneText(OnvifStep step, bool rebootNeeded, Language language);
// "No restart was needed: the camera uses the new settings already." Never fails.
std::string OnvifNoRestartText(Language language);

// The step's name in the user's words ("Reading the DNS settings"). Never fails.
std::string OnvifStepName(OnvifStep step, Language language);

} // namespace tessaly
