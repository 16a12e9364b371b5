/*
 * Talks to a camera's ONVIF device service, reading its clock, identity and network settings,
 * changing the latter and rebooting it. An operation has three parts: a function that builds the
 * request XML, one that reads the answer into a value, and a DeviceClient method that joins the
 * two through Call. Call wraps the request in a SOAP envelope, posts it and folds transport, HTTP
 * and SOAP outcomes into one CallStatus. The client keeps the credentials and a clock offset
 * between calls. GetSystemDateAndTime sets that offset for the authenticated calls, so it belongs
 * before them when the camera's clock may be wrong.
 */
#include "onvif/device_service.h"

#include "base/ipv4.h"
#include "base/process_guard.h"

#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <ctime>

namespace tessaly::onvif {

namespace {

// Call appends the operation name to this prefix to form the action URI, so the trailing slash is
// needed.
constexpr const char* kDeviceAction = "http://www.onvif.org/ver10/device/wsdl/";

// The answer element and its direct children are looked up in this namespace, and what lies deeper
// in the schema namespace of Tt. Mixing the two makes a lookup miss an element that is there.
XmlName Tds(const char* local)
{
    return { kDeviceNs, local };
}
XmlName Tt(const char* local)
{
    return { kSchemaNs, local };
}

// XML Schema spells true as "true" or "1". The match is exact, so "TRUE" or "yes" reads as false.
bool ReadBoolean(XmlNode node)
{
    const std::string text = TextOf(node);
    return text == "true" || text == "1";
}

// A decimal integer within [low, high]; none for anything else.
std::optional<long long> ReadInteger(XmlNode node, long long low, long long high)
{
    const std::string text = TextOf(node);
    long long value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so the end check is what refuses
    // "24a", and an overflowing number arrives as an error code. A minus sign is parsed, a plus
    // sign is not.
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value < low
        || value > high)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> ReadAddress(XmlNode node)
{
    return ParseDottedQuad(TextOf(node));
}

// Both parts must be good for a result: an address with a prefix length of 33, or with none, is
// dropped whole rather than given a made-up prefix.
std::optional<PrefixedIpv4> ReadPrefixed(XmlNode node)
{
    if (node == nullptr)
        return std::nullopt;
    const std::optional<uint32_t> address = ReadAddress(FirstChild(node, Tt("Address")));
    const std::optional<long long> prefix = ReadInteger(FirstChild(node, Tt("PrefixLength")), 0, 32);
    if (!address || !prefix)
        return std::nullopt;
    return PrefixedIpv4 { *address, static_cast<int>(*prefix) };
}

// The value goes into in_addr unchanged, so it must be in network byte order: the bytes 10, 0, 0,
// 1 in memory, which a little-endian host sees as 0x0100000A.
std::string AddressText(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr value { address };
    inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

// The SOAP envelope check shared by every answer: a fault, or `element` in the device namespace
// handed to `fill`.
template<typename Fill>
CallStatus ReadAnswer(const char* body, size_t size, const char* element, CallError& error, Fill fill)
{
    // Clears what an earlier use left behind. Anything the caller wants to add to the error has to
    // be set after this function returns.
    error = CallError();
    SoapMessage message;
    ReadSoapMessage(body, size, message);
    // Recorded before the outcome is decided, so the XML status is there for a fault and a bad
    // response too.
    error.xmlStatus = message.xmlStatus;
    if (message.status == SoapStatus::Fault) {
        error.fault = std::move(message.fault);
        return error.status = CallStatus::Fault;
    }
    // A well-formed answer to some other operation is refused here, so `fill` can count on the
    // element it was written for.
    if (message.status != SoapStatus::Ok || !IsElement(message.payload, Tds(element)))
        return error.status = CallStatus::BadResponse;
    // `fill` has no way to report failure. Missing or unreadable fields show only in the value,
    // and the status is still Ok.
    fill(message.payload);
    return error.status = CallStatus::Ok;
}

// Builds the operation's element with both namespace prefixes declared on it, so `inner` may use
// tds and tt freely. `inner` is inserted as it stands: callers must escape free text first.
// Without it the element closes itself.
std::string Request(const char* element, std::string_view inner = {})
{
    std::string body;
    body.append("<tds:").append(element).append(" xmlns:tds=\"").append(kDeviceNs).append("\" xmlns:tt=\"");
    body.append(kSchemaNs).append("\"");
    if (inner.empty())
        return body.append("/>");
    return body.append(">").append(inner).append("</tds:").append(element).append(">");
}

// Call asks this only about a post that was not answered. The switch has no default, which lets
// the compiler warn when a new HttpStatus is left out; Failed and any stray value end in the last
// return.
CallStatus StatusOfTransport(HttpStatus status)
{
    switch (status) {
    case HttpStatus::Answered:
        return CallStatus::Ok;
    case HttpStatus::TimedOut:
        return CallStatus::TimedOut;
    case HttpStatus::ConnectFailed:
        return CallStatus::ConnectFailed;
    case HttpStatus::TooLarge:
        return CallStatus::TooLarge;
    case HttpStatus::CertificateRefused:
        return CallStatus::CertificateRefused;
    case HttpStatus::TlsHandshakeFailed:
        return CallStatus::TlsHandshakeFailed;
    case HttpStatus::Failed:
        break;
    }
    return CallStatus::Failed;
}

} // namespace

// Picks the address most likely in use. With DHCP on, a reported lease wins; with DHCP on but no
// lease yet, the first manual address is given. With DHCP off, manual comes first and a lease is
// only the last resort. The link-local address is not considered.
std::optional<PrefixedIpv4> NetworkInterface::Current() const
{
    if (dhcp && fromDhcp)
        return fromDhcp;
    if (!manual.empty())
        return manual.front();
    return fromDhcp;
}

// The first enabled entry named exactly "HTTP" that lists a port decides, so "HTTPS" does not
// match. A disabled or portless entry does not end the search.
std::optional<uint16_t> HttpPortOf(const std::vector<NetworkProtocol>& protocols)
{
    for (const NetworkProtocol& protocol : protocols) {
        if (protocol.name == "HTTP" && protocol.enabled && !protocol.ports.empty())
            return protocol.ports.front();
    }
    return std::nullopt;
}

// This and the other requests without arguments are a single empty element; the operation name
// must match the one the client method passes as action.
std::string GetSystemDateAndTimeRequest()
{
    return Request("GetSystemDateAndTime");
}
std::string GetDeviceInformationRequest()
{
    return Request("GetDeviceInformation");
}
std::string GetNetworkInterfacesRequest()
{
    return Request("GetNetworkInterfaces");
}
std::string GetNetworkDefaultGatewayRequest()
{
    return Request("GetNetworkDefaultGateway");
}
std::string GetDnsRequest()
{
    return Request("GetDNS");
}
std::string GetHostnameRequest()
{
    return Request("GetHostname");
}
std::string GetNetworkProtocolsRequest()
{
    return Request("GetNetworkProtocols");
}
std::string SystemRebootRequest()
{
    return Request("SystemReboot");
}

// Switches on both the interface and its IPv4, whatever their state was. With DHCP on, the address
// and prefix length of `setting` are not sent. The schema fixes the order of the children, so
// Manual has to stay ahead of DHCP.
std::string SetNetworkInterfacesRequest(std::string_view token, const InterfaceSetting& setting)
{
    std::string inner;
    // The token is text chosen by the device and may hold characters such as an ampersand, which
    // would break the XML unescaped.
    inner.append("<tds:InterfaceToken>").append(XmlEscape(token)).append("</tds:InterfaceToken>");
    inner.append("<tds:NetworkInterface><tt:Enabled>true</tt:Enabled><tt:IPv4><tt:Enabled>true</tt:Enabled>");
    if (!setting.dhcp) {
        inner.append("<tt:Manual><tt:Address>").append(AddressText(setting.address)).append("</tt:Address>");
        inner.append("<tt:PrefixLength>").append(std::to_string(setting.prefixLength)).append("</tt:PrefixLength>");
        inner.append("</tt:Manual>");
    }
    inner.append("<tt:DHCP>").append(setting.dhcp ? "true" : "false").append("</tt:DHCP>");
    inner.append("</tt:IPv4></tds:NetworkInterface>");
    return Request("SetNetworkInterfaces", inner);
}

// Sends the gateways in list order. An empty list gives a request element with no addresses in it.
std::string SetNetworkDefaultGatewayRequest(const std::vector<uint32_t>& gateways)
{
    std::string inner;
    for (uint32_t gateway : gateways)
        inner.append("<tds:IPv4Address>").append(AddressText(gateway)).append("</tds:IPv4Address>");
    return Request("SetNetworkDefaultGateway", inner.empty() ? std::string_view() : inner);
}

// The schema fixes the order FromDHCP, SearchDomain, DNSManual. Search domains go out in both
// modes, but servers only when DHCP is off, so with DHCP on a filled server list is silently left
// out.
std::string SetDnsRequest(const DnsSetting& setting)
{
    std::string inner;
    inner.append("<tds:FromDHCP>").append(setting.fromDhcp ? "true" : "false").append("</tds:FromDHCP>");
    for (const std::string& domain : setting.searchDomains)
        inner.append("<tds:SearchDomain>").append(XmlEscape(domain)).append("</tds:SearchDomain>");
    if (!setting.fromDhcp) {
        for (uint32_t server : setting.servers) {
            inner.append("<tds:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>").append(AddressText(server));
            inner.append("</tt:IPv4Address></tds:DNSManual>");
        }
    }
    return Request("SetDNS", inner);
}

CallStatus ReadSystemDateAndTime(const char* body, size_t size, SystemDateAndTime& out, CallError& error)
{
    out = SystemDateAndTime();
    return ReadAnswer(body, size, "GetSystemDateAndTimeResponse", error, [&](XmlNode payload) {
        const XmlNode info = FirstChild(payload, Tds("SystemDateAndTime"));
        out.ntp = TextOf(FirstChild(info, Tt("DateTimeType"))) == "NTP";
        out.timeZone = TextOf(FirstChild(FirstChild(info, Tt("TimeZone")), Tt("TZ")));
        const XmlNode utc = FirstChild(info, Tt("UTCDateTime"));
        const XmlNode date = FirstChild(utc, Tt("Date"));
        const XmlNode time = FirstChild(utc, Tt("Time"));
        const auto year = ReadInteger(FirstChild(date, Tt("Year")), 1970, 9999);
        const auto month = ReadInteger(FirstChild(date, Tt("Month")), 1, 12);
        const auto day = ReadInteger(FirstChild(date, Tt("Day")), 1, 31);
        const auto hour = ReadInteger(FirstChild(time, Tt("Hour")), 0, 23);
        const auto minute = ReadInteger(FirstChild(time, Tt("Minute")), 0, 59);
        const auto second = ReadInteger(FirstChild(time, Tt("Second")), 0, 60); // a leap second
        // One missing or out-of-range part makes the whole time unusable. The NTP flag and time
        // zone read above stay in `out`, and hasUtc remains false to tell the caller.
        if (!year || !month || !day || !hour || !minute || !second)
            return;
        // tm counts years from 1900 and months from 0: March 2024 becomes tm_year 124 and tm_mon
        // 2.
        std::tm parts {};
        parts.tm_year = static_cast<int>(*year - 1900);
        parts.tm_mon = static_cast<int>(*month - 1);
        parts.tm_mday = static_cast<int>(*day);
        parts.tm_hour = static_cast<int>(*hour);
        parts.tm_min = static_cast<int>(*minute);
        parts.tm_sec = static_cast<int>(*second);
        // timegm takes the parts as UTC, where mktime would apply this host's time zone. It also
        // normalises: 31 February 2023 becomes 3 March, and second 60 becomes second 0 of the next
        // minute.
        const std::time_t seconds = timegm(&parts);
        // The error value is also the second before 1970, but years start at 1970 here, so no
        // accepted date can be mistaken for it.
        if (seconds == static_cast<std::time_t>(-1))
            return;
        out.hasUtc = true;
        out.utcSeconds = static_cast<int64_t>(seconds);
    });
}

// No field is required, and the text is passed on unchecked.
CallStatus ReadDeviceInformation(const char* body, size_t size, DeviceInformation& out, CallError& error)
{
    out = DeviceInformation();
    return ReadAnswer(body, size, "GetDeviceInformationResponse", error, [&](XmlNode payload) {
        out.manufacturer = TextOf(FirstChild(payload, Tds("Manufacturer")));
        out.model = TextOf(FirstChild(payload, Tds("Model")));
        out.firmwareVersion = TextOf(FirstChild(payload, Tds("FirmwareVersion")));
        out.serialNumber = TextOf(FirstChild(payload, Tds("SerialNumber")));
        out.hardwareId = TextOf(FirstChild(payload, Tds("HardwareId")));
    });
}

CallStatus ReadNetworkInterfaces(const char* body, size_t size, std::vector<NetworkInterface>& out, CallError& error)
{
    out.clear();
    return ReadAnswer(body, size, "GetNetworkInterfacesResponse", error, [&](XmlNode payload) {
        for (XmlNode node = FirstChild(payload, Tds("NetworkInterfaces")); node != nullptr;
             node = NextSibling(node, Tds("NetworkInterfaces"))) {
            NetworkInterface entry;
            // The token is an attribute without a namespace, hence the null. It is what
            // SetNetworkInterfaces needs to name this interface.
            AttributeOf(node, { nullptr, "token" }, entry.token);
            entry.enabled = ReadBoolean(FirstChild(node, Tt("Enabled")));
            const XmlNode info = FirstChild(node, Tt("Info"));
            entry.name = TextOf(FirstChild(info, Tt("Name")));
            entry.hardwareAddress = TextOf(FirstChild(info, Tt("HwAddress")));
            // An MTU that is missing, not a number or outside 0 to 1048576 becomes 0, so 0 means
            // unknown.
            entry.mtu = static_cast<int>(ReadInteger(FirstChild(info, Tt("MTU")), 0, 1 << 20).value_or(0));
            const XmlNode ipv4 = FirstChild(node, Tt("IPv4"));
            entry.ipv4Enabled = ReadBoolean(FirstChild(ipv4, Tt("Enabled")));
            const XmlNode config = FirstChild(ipv4, Tt("Config"));
            for (XmlNode manual = FirstChild(config, Tt("Manual")); manual != nullptr;
                 manual = NextSibling(manual, Tt("Manual"))) {
                // An unreadable entry is skipped and the rest keep their order, so the front entry
                // that Current() picks is the first usable one.
                if (std::optional<PrefixedIpv4> address = ReadPrefixed(manual))
                    entry.manual.push_back(*address);
            }
            entry.linkLocal = ReadPrefixed(FirstChild(config, Tt("LinkLocal")));
            entry.fromDhcp = ReadPrefixed(FirstChild(config, Tt("FromDHCP")));
            entry.dhcp = ReadBoolean(FirstChild(config, Tt("DHCP")));
            out.push_back(std::move(entry));
        }
    });
}

// Gives the IPv4 gateways in the device's order. An address that does not parse is left out, so an
// empty list with status Ok can also mean that none was readable.
CallStatus ReadNetworkDefaultGateway(const char* body, size_t size, std::vector<uint32_t>& out, CallError& error)
{
    out.clear();
    return ReadAnswer(body, size, "GetNetworkDefaultGatewayResponse", error, [&](XmlNode payload) {
        const XmlNode gateway = FirstChild(payload, Tds("NetworkGateway"));
        for (XmlNode node = FirstChild(gateway, Tt("IPv4Address")); node != nullptr;
             node = NextSibling(node, Tt("IPv4Address"))) {
            if (std::optional<uint32_t> address = ReadAddress(node))
                out.push_back(*address);
        }
    });
}

CallStatus ReadDns(const char* body, size_t size, DnsInformation& out, CallError& error)
{
    out = DnsInformation();
    return ReadAnswer(body, size, "GetDNSResponse", error, [&](XmlNode payload) {
        const XmlNode info = FirstChild(payload, Tds("DNSInformation"));
        out.fromDhcp = ReadBoolean(FirstChild(info, Tt("FromDHCP")));
        for (XmlNode node = FirstChild(info, Tt("SearchDomain")); node != nullptr;
             node = NextSibling(node, Tt("SearchDomain")))
            out.searchDomains.push_back(TextOf(node));
        // Both server lists have the same shape. Entries without a readable IPv4 address, such as
        // IPv6 servers, are skipped. Both lists are filled whatever FromDHCP says, so the caller
        // must pick by `fromDhcp`.
        auto servers = [&](const char* element, std::vector<uint32_t>& list) {
            for (XmlNode node = FirstChild(info, Tt(element)); node != nullptr; node = NextSibling(node, Tt(element))) {
                if (std::optional<uint32_t> address = ReadAddress(FirstChild(node, Tt("IPv4Address"))))
                    list.push_back(*address);
            }
        };
        servers("DNSFromDHCP", out.dhcpServers);
        servers("DNSManual", out.manualServers);
    });
}

CallStatus ReadHostname(const char* body, size_t size, HostnameInformation& out, CallError& error)
{
    out = HostnameInformation();
    return ReadAnswer(body, size, "GetHostnameResponse", error, [&](XmlNode payload) {
        const XmlNode info = FirstChild(payload, Tds("HostnameInformation"));
        out.fromDhcp = ReadBoolean(FirstChild(info, Tt("FromDHCP")));
        out.name = TextOf(FirstChild(info, Tt("Name")));
    });
}

CallStatus ReadNetworkProtocols(const char* body, size_t size, std::vector<NetworkProtocol>& out, CallError& error)
{
    out.clear();
    return ReadAnswer(body, size, "GetNetworkProtocolsResponse", error, [&](XmlNode payload) {
        for (XmlNode node = FirstChild(payload, Tds("NetworkProtocols")); node != nullptr;
             node = NextSibling(node, Tds("NetworkProtocols"))) {
            NetworkProtocol protocol;
            protocol.name = TextOf(FirstChild(node, Tt("Name")));
            protocol.enabled = ReadBoolean(FirstChild(node, Tt("Enabled")));
            for (XmlNode port = FirstChild(node, Tt("Port")); port != nullptr; port = NextSibling(port, Tt("Port"))) {
                // Port 0 or 70000 is dropped while its protocol is kept, so `ports` may be empty
                // even for an enabled protocol. The range also makes the cast to 16 bits lossless.
                if (std::optional<long long> number = ReadInteger(port, 1, 65535))
                    protocol.ports.push_back(static_cast<uint16_t>(*number));
            }
            out.push_back(std::move(protocol));
        }
    });
}

// Here `out` tells whether the device wants a reboot before the setting takes effect. It is false
// on failure as well, so check the status first.
CallStatus ReadSetNetworkInterfaces(const char* body, size_t size, bool& out, CallError& error)
{
    out = false;
    return ReadAnswer(body, size, "SetNetworkInterfacesResponse", error,
                      [&](XmlNode payload) { out = ReadBoolean(FirstChild(payload, Tds("RebootNeeded"))); });
}

// Unlike the interface answer, nothing inside this one is read: `out` is true once the expected
// element has arrived.
CallStatus ReadSetNetworkDefaultGateway(const char* body, size_t size, bool& out, CallError& error)
{
    out = false;
    return ReadAnswer(body, size, "SetNetworkDefaultGatewayResponse", error, [&](XmlNode) { out = true; });
}

CallStatus ReadSetDns(const char* body, size_t size, bool& out, CallError& error)
{
    out = false;
    return ReadAnswer(body, size, "SetDNSResponse", error, [&](XmlNode) { out = true; });
}

CallStatus ReadSystemReboot(const char* body, size_t size, std::string& out, CallError& error)
{
    out.clear();
    return ReadAnswer(body, size, "SystemRebootResponse", error,
                      [&](XmlNode payload) { out = TextOf(FirstChild(payload, Tds("Message"))); });
}

DeviceClient::DeviceClient(std::string deviceUrl, HttpOptions options)
    : m_url(std::move(deviceUrl))
    , m_options(options)
{
}

// Hands the credentials to WipeSecret before the strings release their memory.
DeviceClient::~DeviceClient()
{
    ClearCredentials();
}

void DeviceClient::SetCredentials(std::string_view user, std::string_view password)
{
    // The old secrets are wiped first because assign may move to a larger buffer and free the old
    // one with its contents. For the same reason the arguments must not be views of this client's
    // own strings.
    ClearCredentials();
    m_user.assign(user);
    m_password.assign(password);
}

void DeviceClient::ClearCredentials()
{
    WipeSecret(m_user);
    WipeSecret(m_password);
}

// Runs one exchange and reports every outcome in the reply. `read` must take a T as its output; it
// runs only when an HTTP answer came back. A failure earlier than that leaves the value in its
// default state.
template<typename T, typename Reader>
DeviceReply<T> DeviceClient::Call(std::string_view bodyXml, std::string_view action, bool authenticate, Reader read)
{
    DeviceReply<T> reply;
    std::string envelope;
    SoapCredentials credentials;
    // Without authentication the credentials stay at their defaults, and the stored user and
    // password go neither into the envelope nor to the HTTP layer.
    if (authenticate) {
        credentials.user = m_user;
        credentials.password = m_password;
        // Lets the envelope's timestamp follow the camera's clock, since a camera may refuse a
        // security header whose time is too far from its own.
        credentials.clockOffsetSeconds = m_clockOffset;
    }
    if (!BuildSoapEnvelope(bodyXml, credentials, envelope)) {
        reply.error.status = CallStatus::Failed;
        return reply;
    }
    const std::string actionUri = std::string(kDeviceAction).append(action);
    // The same credentials also go to the HTTP layer, for cameras that ask for authentication
    // there instead of in the SOAP header.
    HttpReply http = m_http.PostSoap(m_url, envelope, actionUri, authenticate ? std::string_view(m_user) : "",
                                     authenticate ? std::string_view(m_password) : "", m_options);
    if (http.status != HttpStatus::Answered) {
        reply.error.status = StatusOfTransport(http.status);
        return reply;
    }
    // The body is read before the HTTP status is judged, because SOAP faults normally come with
    // status 400 or 500.
    read(http.body.data(), http.body.size(), reply.value, reply.error);
    // Set after `read`, which resets the whole error through ReadAnswer.
    reply.error.httpStatus = http.code;
    // A fault is the camera's word whatever the HTTP status; without one, the status speaks.
    if (reply.error.status != CallStatus::Fault && (http.code < 200 || http.code > 299)) {
        // Drops whatever was parsed from a refused answer. For example, a 401 with an HTML page
        // reads as BadResponse and ends as Unauthorized, a 500 with a fault stays Fault, and a 200
        // with an unreadable body stays BadResponse.
        reply.value = T {};
        reply.error.status = http.code == 401 ? CallStatus::Unauthorized : CallStatus::HttpError;
    }
    return reply;
}

// Sent without credentials, so it works while the clocks still disagree and authenticated calls
// might be refused.
DeviceReply<SystemDateAndTime> DeviceClient::GetSystemDateAndTime()
{
    auto reply
        = Call<SystemDateAndTime>(GetSystemDateAndTimeRequest(), "GetSystemDateAndTime", false, ReadSystemDateAndTime);
    // A failed call or an answer without a usable UTC time leaves the earlier offset in force.
    if (reply.ok() && reply.value.hasUtc) {
        const int64_t now
            = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        // Camera time minus local time: a camera at 1000 and a host at 940 give 60, to be added to
        // local time. The host's clock is read after the answer arrives, so the offset is short by
        // the time the answer travelled.
        m_clockOffset = reply.value.utcSeconds - now;
    }
    return reply;
}

DeviceReply<DeviceInformation> DeviceClient::GetDeviceInformation()
{
    return Call<DeviceInformation>(GetDeviceInformationRequest(), "GetDeviceInformation", true, ReadDeviceInformation);
}

DeviceReply<std::vector<NetworkInterface>> DeviceClient::GetNetworkInterfaces()
{
    return Call<std::vector<NetworkInterface>>(GetNetworkInterfacesRequest(), "GetNetworkInterfaces", true,
                                               ReadNetworkInterfaces);
}

DeviceReply<std::vector<uint32_t>> DeviceClient::GetNetworkDefaultGateway()
{
    return Call<std::vector<uint32_t>>(GetNetworkDefaultGatewayRequest(), "GetNetworkDefaultGateway", true,
                                       ReadNetworkDefaultGateway);
}

DeviceReply<DnsInformation> DeviceClient::GetDns()
{
    return Call<DnsInformation>(GetDnsRequest(), "GetDNS", true, ReadDns);
}

DeviceReply<HostnameInformation> DeviceClient::GetHostname()
{
    return Call<HostnameInformation>(GetHostnameRequest(), "GetHostname", true, ReadHostname);
}

DeviceReply<std::vector<NetworkProtocol>> DeviceClient::GetNetworkProtocols()
{
    return Call<std::vector<NetworkProtocol>>(GetNetworkProtocolsRequest(), "GetNetworkProtocols", true,
                                              ReadNetworkProtocols);
}

// `token` comes from GetNetworkInterfaces, and a true value means a reboot is needed. The call
// leaves m_url alone, so a URL that names the camera's old address goes on being used after the
// change.
DeviceReply<bool> DeviceClient::SetNetworkInterfaces(std::string_view token, const InterfaceSetting& setting)
{
    return Call<bool>(SetNetworkInterfacesRequest(token, setting), "SetNetworkInterfaces", true,
                      ReadSetNetworkInterfaces);
}

// The value is true when the device confirmed the change; a refusal shows in the error.
DeviceReply<bool> DeviceClient::SetNetworkDefaultGateway(const std::vector<uint32_t>& gateways)
{
    return Call<bool>(SetNetworkDefaultGatewayRequest(gateways), "SetNetworkDefaultGateway", true,
                      ReadSetNetworkDefaultGateway);
}

DeviceReply<bool> DeviceClient::SetDns(const DnsSetting& setting)
{
    return Call<bool>(SetDnsRequest(setting), "SetDNS", true, ReadSetDns);
}

// The value is the device's own message about the reboot. An Ok status means the request was
// accepted, not that the camera is back up.
DeviceReply<std::string> DeviceClient::SystemReboot()
{
    return Call<std::string>(SystemRebootRequest(), "SystemReboot", true, ReadSystemReboot);
}

} // namespace tessaly::onvif
