// A simulated ONVIF camera apart from sockets: its discovery messages, its device and media
// service answers, and its checks of the credentials a client sends.
#pragma once

#include "camsim/sim_camera.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::camsim::onvif {

// The camera's network settings as the device service reports and changes them.
struct NetworkSettings
{
    std::string address; // dotted IPv4
    int prefixLength = 24;
    bool dhcp = false;
    std::string gateway;
    bool dnsFromDhcp = false;
    std::vector<std::string> dns;
};

struct Camera
{
    size_t index = 0; // among camsim's cameras
    OnvifSettings settings;
    std::string serial, name, mac, firmware, interfaceToken, hostname, password;
    NetworkSettings network; // what it uses now
    std::optional<NetworkSettings> pending; // set by SetNetworkInterfaces, taken on reboot
    uint32_t instanceId = 1; // WS-Discovery's AppSequence: a reboot starts a new instance
    uint32_t messageNumber = 0;
    std::deque<std::string> digestNonces; // the HTTP Digest nonces it handed out, newest last
};

// The ONVIF side of `camera` (which must have onvif.enabled). Cannot fail.
Camera CameraFrom(const SimCamera& camera, size_t index);

// A camera that speaks both protocols keeps one set of network settings: these turn its CTP
// interface into the ONVIF view and back. Neither can fail.
NetworkSettings NetworkFrom(const SimInterface& intf);
void ApplyNetwork(const NetworkSettings& network, SimInterface& intf);

// Base64(SHA-1(nonce + created + password)), where `nonce` is the raw nonce bytes: the
// UsernameToken's PasswordDigest. Returns empty only if libcrypto fails.
std::string PasswordDigest(const std::string& nonce, const std::string& created, const std::string& password);

// Seconds since the epoch of an xs:dateTime ("2026-12-25T04:30:00Z", fractions and +hh:mm
// allowed, no zone read as UTC); false when `text` is not one.
bool ParseDateTime(const std::string& text, time_t& seconds);

// "onvif://www.onvif.org/name/Lab%20Cam": `value` percent-encoded after RFC 3986.
std::string PercentEncode(const std::string& value);

// A datagram on port 3702 read as a Probe, once for all cameras.
struct Probe
{
    bool valid = false; // a SOAP 1.2 Probe with a MessageID
    std::string messageId;
    bool typesUnreadable = false; // a type whose prefix is not declared matches no camera
    std::vector<std::pair<std::string, std::string>> types; // (namespace, local name)
    std::vector<std::string> scopes;
    std::string why; // when not valid: "not XML: ...", "not a Probe", ...
};
// Reads `datagram`. Cannot fail: what is not a Probe comes back not valid, with the reason.
Probe ReadProbe(const std::string& datagram);

// What a camera does with a Probe.
struct ProbeDecision
{
    bool answer = false; // a matching Probe: send a ProbeMatches
    std::string relatesTo; // the Probe's MessageID
    std::string why; // for the log when it does not answer: "not a Probe", "types differ", ...
};
// Whether `camera` has every type and scope that `probe` asks for. Cannot fail.
ProbeDecision Decide(const Camera& camera, const Probe& probe);
// Both in one, for one camera.
ProbeDecision ReadProbe(const Camera& camera, const std::string& datagram);

// The ProbeMatches to a Probe with MessageID `relatesTo`, faults applied; counts a message.
std::string BuildProbeMatches(Camera& camera, const std::string& relatesTo);
// The Hello a camera multicasts when it (re)starts at its address; counts a message.
std::string BuildHello(Camera& camera);

// An HTTP request as the device service sees it.
struct HttpRequest
{
    std::string method;
    std::string target;
    std::string authorization; // the Authorization header, or empty
    std::string body;
};

// The service's answer to one request.
struct HttpAnswer
{
    int status = 200;
    std::string body; // SOAP 1.2, faults applied
    std::string wwwAuthenticate; // for a 401
    std::string action; // for the log: "GetHostname", "-" when none was read
    std::string credentials; // for the log: "wsse:USER", "digest:USER" or "-"
    std::string verdict; // for the log: "ok", "pre-auth", "refused-password", ...
    bool reboot = false; // SystemReboot was accepted
};

// Answers one request to `camera` at the real time `now` (UTC seconds); the camera's clock is
// `now` plus its offset. Changes the camera's settings for a Set. Cannot fail: every refusal is
// an answer (a SOAP fault).
HttpAnswer Answer(Camera& camera, const HttpRequest& request, time_t now);

// Takes the pending network settings, as a reboot does; starts a new discovery instance.
void Reboot(Camera& camera);

// The device service's address: "http://ADDRESS:PORT/onvif/device_service".
std::string DeviceXAddr(const Camera& camera);

} // namespace tessaly::camsim::onvif
