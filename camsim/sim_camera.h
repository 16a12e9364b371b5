// The simulated cameras' settings and their answers on the discovery port, apart from sockets.
#pragma once

#include "camsim/setip_reader.h"
#include "camsim/tcp_service.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::camsim {

// The 18 keys of a discovery reply, in the order a camera sends them.
inline constexpr std::array<const char*, 18> kReplyKeys = {
    "name",    "sn",    "typeid", "intf", "ip",  "netmask", "portctp", "mdns",    "sdns",
    "ddnsusr", "ddnsp", "ddn",    "gw",   "mac", "version", "dhcpen",  "extport", "extip",
};

// How a camera's discovery reply is malformed.
enum class ReplyFault {
    None,
    Silent, // never answers a search
    LowerCase, // "reply" in small letters
    NoCrLf, // the whole reply on one line, no "\r\n" anywhere
    NoLastCrLf, // the last key line lacks its "\r\n" and there is no blank line
    Size512, // padded to exactly 512 bytes
    Size513, // padded to exactly 513 bytes
};

// How a camera's set-IP answer is malformed.
enum class SetIpFault {
    None, // "CTP/1.0 200 OK\r\n" (or 401 on a wrong password)
    Silent, // no answer, settings kept
    LowerCase, // "ctp/1.0 ..." in small letters
    Short12, // the 12 bytes "CTP/1.0 200\r"
    Short13, // the 13 bytes "CTP/1.0 200\r\n"
    Status, // "CTP/1.0 <status text>\r\n" with the camera's configured status text
    Keep, // "CTP/1.0 200 OK\r\n", but the camera keeps its old settings
};

// One network interface of a camera: the 18 reply values as texts; an absent value is left out
// of the reply.
struct SimInterface
{
    std::array<std::optional<std::string>, 18> values;
};

// How a camera speaks ONVIF: WS-Discovery and the device service (camsim/onvif_service.h).
enum class OnvifAuth {
    UsernameToken, // a WS-Security UsernameToken with PasswordDigest; nothing else counts
    HttpDigest, // HTTP Digest only: without it, a 401 challenge
    Either, // either one; with neither, a 401 challenge so that a Digest client can go on
};

// How a camera's ONVIF side misbehaves, for the tests of the tool's client.
enum class OnvifFault {
    None,
    Silent, // never answers a Probe; takes HTTP requests and never answers them
    Malformed, // HTTP answers that are not well-formed XML
    MalformedProbe, // ProbeMatches that are not well-formed XML
    HugeBody, // HTTP answers with a 20 MB body
    Entity, // HTTP answers that declare and use an external entity
    EntityProbe, // ProbeMatches that declare and use an external entity
};

struct OnvifSettings
{
    bool enabled = false; // answers Probes and serves the device service
    bool only = false; // ONVIF only: silent on the CTP discovery port and without a CTP service port
    std::string endpoint; // urn:uuid:...; generated from the serial number when not given
    std::string hardware = "camsim"; // the hardware scope and the model
    std::string location; // the location scope; empty leaves it out
    std::string user = "admin";
    uint16_t port = 8080; // the device service's HTTP port
    OnvifAuth auth = OnvifAuth::UsernameToken;
    OnvifFault fault = OnvifFault::None;
    int slowMs = 0; // every ProbeMatch and HTTP answer waits this long more
    long clockOffsetS = 0; // the camera's clock runs this far from the real one
};

struct SimCamera
{
    std::vector<SimInterface> interfaces; // eth0 first, then an optional wireless one
    std::string password;
    ReplyFault replyFault = ReplyFault::None;
    SetIpFault setIpFault = SetIpFault::None;
    std::string setIpStatus; // for SetIpFault::Status, e.g. "403 Forbidden"
    TcpFault tcpFault = TcpFault::None;
    std::string tcpTypeId; // the typeid the service port answers
    int delayMs = 0; // added to the global reply delay
    bool answersAnyHelo = false; // answers HELO whatever serial number it names
    OnvifSettings onvif;
};

// Index of `key` in kReplyKeys, or -1.
int ReplyKeyIndex(const std::string& key);

// Sets `camera` from a "key=value,key=value" description (a backslash escapes ',' and '\').
// Returns false with a reason in `error` for an unknown key or a bad value.
bool ParseCameraSettings(const std::string& settings, const std::string& defaultPassword, SimCamera& camera,
                         std::string& error);

// The reply datagram of one interface, faults applied. Cannot fail.
std::string BuildReply(const SimCamera& camera, const SimInterface& intf);

// What the camera does with a setip command.
struct SetIpDecision
{
    bool answer = false; // send `datagram`
    std::string datagram;
    bool applied = false; // the camera took the new settings
    std::string verdict; // for the log: "accepted", "refused-password", "silent", ...
};

// Decides the camera's answer to `request` and, when it accepts, takes the new settings into
// `camera` (interface `*changedInterface`). Returns false when the command is not for this
// camera (serial number or interface address unknown): nothing is answered then.
bool HandleSetIp(SimCamera& camera, const SetIpRequest& request, SetIpDecision& decision, size_t* changedInterface);

// The service port endpoint of an interface, or nothing when its address or port is unusable.
std::optional<TcpEndpoint> EndpointOf(const SimCamera& camera, const SimInterface& intf);

} // namespace tessaly::camsim
