#include "camsim/onvif_device.h"

#include "camsim/onvif_xml.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessaly::camsim::onvif {

namespace {

namespace x = xml;

// Indexes of the reply keys that the ONVIF side takes over (see kReplyKeys).
constexpr int kName = 0, kSn = 1, kIntf = 3, kIp = 4, kNetmask = 5, kMdns = 7, kSdns = 8, kGw = 12, kMac = 13,
              kVersion = 14, kDhcpEn = 15;

// A UsernameToken's Created may be this far from the camera's clock, either way.
constexpr long kCreatedWindowS = 300;
// HTTP Digest nonces a camera remembers; older ones are stale.
constexpr size_t kDigestNonces = 64;
// The "huge" fault's body.
constexpr size_t kHugeBodyBytes = 20u << 20;
constexpr const char* kRealm = "camsim";

const char kEnvelopeHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
                             " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
                             " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
                             " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
                             " xmlns:ter=\"http://www.onvif.org/ver10/error\">";

std::string Envelope(const std::string& body)
{
    return std::string(kEnvelopeHead) + "<env:Body>" + body + "</env:Body></env:Envelope>\n";
}

std::string Element(const char* name, const std::string& text)
{
    return std::string("<") + name + ">" + x::Escape(text) + "</" + name + ">";
}

std::string Fault(const char* code, const char* subcode, const std::string& reason)
{
    return Envelope(std::string("<env:Fault><env:Code><env:Value>") + code + "</env:Value><env:Subcode><env:Value>"
                    + subcode + "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">"
                    + x::Escape(reason) + "</env:Text></env:Reason></env:Fault>");
}

int PrefixOf(const std::string& netmask)
{
    in_addr mask {};
    if (inet_pton(AF_INET, netmask.c_str(), &mask) != 1)
        return 24;
    return __builtin_popcount(ntohl(mask.s_addr));
}

bool IsIpv4(const std::string& text)
{
    in_addr address {};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::string RandomUuid()
{
    unsigned char bytes[16] {};
    RAND_bytes(bytes, sizeof bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[40];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string("urn:uuid:") + text;
}

std::string Hex(const unsigned char* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    return Hex(digest, length);
}

std::string Base64Decode(const std::string& text)
{
    std::string clean;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            clean += c;
    }
    if (clean.empty() || clean.size() % 4 != 0)
        return {};
    std::string bytes(clean.size() / 4 * 3, '\0');
    const int length
        = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (length < 0)
        return {};
    size_t padding = 0;
    for (size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i)
        ++padding;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

// The camera's types, as (namespace, local name).
const std::pair<const char*, const char*> kTypes[] = {
    { x::kNetworkWsdl, "NetworkVideoTransmitter" },
    { x::kDeviceWsdl, "Device" },
};

std::vector<std::string> Scopes(const Camera& camera)
{
    std::vector<std::string> scopes = {
        "onvif://www.onvif.org/type/video_encoder",
        "onvif://www.onvif.org/Profile/Streaming",
        "onvif://www.onvif.org/name/" + PercentEncode(camera.name),
        "onvif://www.onvif.org/hardware/" + PercentEncode(camera.settings.hardware),
    };
    if (!camera.settings.location.empty())
        scopes.push_back("onvif://www.onvif.org/location/" + PercentEncode(camera.settings.location));
    return scopes;
}

std::vector<std::string> SplitSpace(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// RFC 3986 scope matching as WS-Discovery's default rule: a probe scope matches a camera scope
// that equals it or continues it with more path segments.
bool ScopeMatches(std::string probe, const std::string& scope)
{
    while (!probe.empty() && probe.back() == '/')
        probe.pop_back();
    return scope == probe
        || (scope.size() > probe.size() && scope.compare(0, probe.size(), probe) == 0 && scope[probe.size()] == '/');
}

// Where the answer's faults are applied: malformed by a closing tag that does not match, an
// external entity declared and used in the first leaf element.
std::string WithMalformation(std::string body)
{
    const size_t end = body.rfind("</env:Envelope>");
    if (end != std::string::npos)
        body.replace(end, 15, "</env:Envelop>");
    return body;
}

std::string WithEntity(std::string body, const char* beforeTag)
{
    const size_t head = body.find("?>");
    if (head != std::string::npos)
        body.insert(head + 2, "\n<!DOCTYPE env:Envelope [<!ENTITY camsim SYSTEM \"file:///etc/passwd\">]>");
    const size_t leaf = body.find(beforeTag);
    if (leaf != std::string::npos)
        body.insert(leaf, "&camsim;");
    return body;
}

std::string ProbeMatchBody(const Camera& camera)
{
    std::string scopes;
    for (const std::string& scope : Scopes(camera))
        scopes += (scopes.empty() ? "" : " ") + scope;
    return "<wsa:EndpointReference><wsa:Address>" + x::Escape(camera.settings.endpoint)
        + "</wsa:Address></wsa:EndpointReference><wsd:Types>dn:NetworkVideoTransmitter tds:Device</wsd:Types>"
        + "<wsd:Scopes>" + x::Escape(scopes) + "</wsd:Scopes><wsd:XAddrs>" + x::Escape(DeviceXAddr(camera))
        + "</wsd:XAddrs><wsd:MetadataVersion>1</wsd:MetadataVersion>";
}

std::string DiscoveryMessage(Camera& camera, const std::string& action, const std::string& to,
                             const std::string& relatesTo, const std::string& body)
{
    ++camera.messageNumber;
    std::string header = "<wsa:MessageID>" + RandomUuid() + "</wsa:MessageID>";
    if (!relatesTo.empty())
        header += "<wsa:RelatesTo>" + x::Escape(relatesTo) + "</wsa:RelatesTo>";
    header += "<wsa:To>" + to + "</wsa:To><wsa:Action>" + action + "</wsa:Action>" + "<wsd:AppSequence InstanceId=\""
        + std::to_string(camera.instanceId) + "\" MessageNumber=\"" + std::to_string(camera.messageNumber) + "\"/>";
    std::string message = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
                          " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
                          " xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
                          " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\""
                          " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><env:Header>"
        + header + "</env:Header><env:Body>" + body + "</env:Body></env:Envelope>\n";
    if (camera.settings.fault == OnvifFault::MalformedProbe)
        return WithMalformation(message);
    if (camera.settings.fault == OnvifFault::EntityProbe)
        return WithEntity(message, "</wsd:Scopes>");
    return message;
}

// ---- credentials ----

enum class TokenCheck { Absent, Valid, WrongUser, WrongPassword, Stale, Incomplete, NotDigest };

struct TokenResult
{
    TokenCheck check = TokenCheck::Absent;
    std::string user;
};

TokenResult CheckUsernameToken(const Camera& camera, const xmlNode* header, time_t cameraNow)
{
    TokenResult result;
    const xmlNode* token = x::Child(x::Child(header, x::kSecurity, "Security"), x::kSecurity, "UsernameToken");
    if (token == nullptr)
        return result;
    result.user = x::Text(x::Child(token, x::kSecurity, "Username"));
    const xmlNode* password = x::Child(token, x::kSecurity, "Password");
    const xmlNode* nonce = x::Child(token, x::kSecurity, "Nonce");
    const xmlNode* created = x::Child(token, x::kSecurityUtility, "Created");
    if (password == nullptr || nonce == nullptr || created == nullptr) {
        result.check = TokenCheck::Incomplete;
        return result;
    }
    xmlChar* type = xmlGetProp(password, reinterpret_cast<const xmlChar*>("Type"));
    const std::string typeText = type != nullptr ? reinterpret_cast<const char*>(type) : "";
    xmlFree(type);
    if (typeText.size() < 15 || typeText.compare(typeText.size() - 15, 15, "#PasswordDigest") != 0) {
        result.check = TokenCheck::NotDigest; // a plain-text password over plain HTTP is refused
        return result;
    }
    const std::string createdText = x::Text(created);
    time_t createdAt = 0;
    if (!ParseDateTime(createdText, createdAt)) {
        result.check = TokenCheck::Incomplete;
        return result;
    }
    if (result.user != camera.settings.user) {
        result.check = TokenCheck::WrongUser;
        return result;
    }
    const std::string nonceBytes = Base64Decode(x::Text(nonce));
    // A client's reused nonce is accepted: onvif-util sends one nonce for a whole session.
    if (nonceBytes.empty() || PasswordDigest(nonceBytes, createdText, camera.password) != x::Text(password)) {
        result.check = TokenCheck::WrongPassword;
        return result;
    }
    const long skew = static_cast<long>(createdAt - cameraNow);
    result.check = skew > kCreatedWindowS || skew < -kCreatedWindowS ? TokenCheck::Stale : TokenCheck::Valid;
    return result;
}

// The parameters of an "Authorization: Digest ..." header.
std::vector<std::pair<std::string, std::string>> DigestParameters(const std::string& header)
{
    std::vector<std::pair<std::string, std::string>> parameters;
    if (header.size() < 7 || strncasecmp(header.c_str(), "Digest ", 7) != 0)
        return parameters;
    size_t at = 7;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ','))
            ++at;
        const size_t equals = header.find('=', at);
        if (equals == std::string::npos)
            break;
        std::string name = header.substr(at, equals - at);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        at = equals + 1;
        std::string value;
        if (at < header.size() && header[at] == '"') {
            ++at;
            while (at < header.size() && header[at] != '"') {
                if (header[at] == '\\' && at + 1 < header.size())
                    ++at;
                value += header[at++];
            }
            ++at;
        } else {
            while (at < header.size() && header[at] != ',')
                value += header[at++];
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
        }
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        parameters.emplace_back(name, value);
    }
    return parameters;
}

enum class DigestCheck { Absent, Valid, Wrong };

DigestCheck CheckHttpDigest(const Camera& camera, const HttpRequest& request, std::string& user)
{
    const auto parameters = DigestParameters(request.authorization);
    if (parameters.empty())
        return DigestCheck::Absent;
    auto value = [&](const char* name) {
        for (const auto& [key, text] : parameters) {
            if (key == name)
                return text;
        }
        return std::string();
    };
    user = value("username");
    const std::string nonce = value("nonce"), qop = value("qop");
    const bool known
        = std::find(camera.digestNonces.begin(), camera.digestNonces.end(), nonce) != camera.digestNonces.end();
    if (!known || user != camera.settings.user || value("realm") != kRealm || value("uri") != request.target)
        return DigestCheck::Wrong;
    const std::string ha1 = Md5Hex(user + ":" + kRealm + ":" + camera.password);
    const std::string ha2 = Md5Hex(request.method + ":" + value("uri"));
    const std::string expected = qop.empty()
        ? Md5Hex(ha1 + ":" + nonce + ":" + ha2)
        : Md5Hex(ha1 + ":" + nonce + ":" + value("nc") + ":" + value("cnonce") + ":" + qop + ":" + ha2);
    return expected == value("response") ? DigestCheck::Valid : DigestCheck::Wrong;
}

std::string DigestChallenge(Camera& camera)
{
    unsigned char bytes[16] {};
    RAND_bytes(bytes, sizeof bytes);
    const std::string nonce = Hex(bytes, sizeof bytes);
    camera.digestNonces.push_back(nonce);
    if (camera.digestNonces.size() > kDigestNonces)
        camera.digestNonces.pop_front();
    return std::string("Digest realm=\"") + kRealm + "\", qop=\"auth\", nonce=\"" + nonce + "\", algorithm=MD5";
}

// ---- the answers ----

std::string SystemDateAndTime(time_t cameraNow)
{
    tm parts {};
    gmtime_r(&cameraNow, &parts);
    auto dateTime = [&](const char* name) {
        return std::string("<tt:") + name + "><tt:Time><tt:Hour>" + std::to_string(parts.tm_hour)
            + "</tt:Hour><tt:Minute>" + std::to_string(parts.tm_min) + "</tt:Minute><tt:Second>"
            + std::to_string(parts.tm_sec) + "</tt:Second></tt:Time><tt:Date><tt:Year>"
            + std::to_string(parts.tm_year + 1900) + "</tt:Year><tt:Month>" + std::to_string(parts.tm_mon + 1)
            + "</tt:Month><tt:Day>" + std::to_string(parts.tm_mday) + "</tt:Day></tt:Date></tt:" + name + ">";
    };
    return "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType>"
           "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
        + dateTime("UTCDateTime") + dateTime("LocalDateTime")
        + "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>";
}

std::string MediaXAddr(const Camera& camera)
{
    return "http://" + camera.network.address + ":" + std::to_string(camera.settings.port) + "/onvif/media_service";
}

std::string Capabilities(const Camera& camera)
{
    return "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device>" + Element("tt:XAddr", DeviceXAddr(camera))
        + "<tt:Network><tt:IPFilter>false</tt:IPFilter><tt:ZeroConfiguration>false</tt:ZeroConfiguration>"
          "<tt:IPVersion6>false</tt:IPVersion6><tt:DynDNS>false</tt:DynDNS></tt:Network>"
          "<tt:System><tt:DiscoveryResolve>false</tt:DiscoveryResolve><tt:DiscoveryBye>false</tt:DiscoveryBye>"
          "<tt:RemoteDiscovery>false</tt:RemoteDiscovery><tt:SystemBackup>false</tt:SystemBackup>"
          "<tt:SystemLogging>false</tt:SystemLogging><tt:FirmwareUpgrade>false</tt:FirmwareUpgrade>"
          "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tt:SupportedVersions></tt:System>"
          "</tt:Device><tt:Media>"
        + Element("tt:XAddr", MediaXAddr(camera))
        + "<tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>true</tt:RTP_TCP>"
          "<tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media>"
          "</tds:Capabilities></tds:GetCapabilitiesResponse>";
}

std::string Services(const Camera& camera)
{
    auto service = [](const char* ns, const std::string& xaddr) {
        return std::string("<tds:Service><tds:Namespace>") + ns + "</tds:Namespace>" + Element("tds:XAddr", xaddr)
            + "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>";
    };
    return "<tds:GetServicesResponse>" + service(x::kDeviceWsdl, DeviceXAddr(camera))
        + service(x::kMediaWsdl, MediaXAddr(camera)) + "</tds:GetServicesResponse>";
}

std::string DeviceInformation(const Camera& camera)
{
    return "<tds:GetDeviceInformationResponse>" + Element("tds:Manufacturer", "Tessaly camsim")
        + Element("tds:Model", camera.settings.hardware) + Element("tds:FirmwareVersion", camera.firmware)
        + Element("tds:SerialNumber", camera.serial) + Element("tds:HardwareId", camera.settings.hardware)
        + "</tds:GetDeviceInformationResponse>";
}

std::string Hostname(const Camera& camera)
{
    return "<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>false</tt:FromDHCP>"
        + Element("tt:Name", camera.hostname) + "</tds:HostnameInformation></tds:GetHostnameResponse>";
}

std::string NetworkInterfaces(const Camera& camera)
{
    const NetworkSettings& net = camera.network;
    const std::string address
        = Element("tt:Address", net.address) + Element("tt:PrefixLength", std::to_string(net.prefixLength));
    std::string config
        = net.dhcp ? "<tt:FromDHCP>" + address + "</tt:FromDHCP>" : "<tt:Manual>" + address + "</tt:Manual>";
    config += std::string("<tt:DHCP>") + (net.dhcp ? "true" : "false") + "</tt:DHCP>";
    return "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"" + x::Escape(camera.interfaceToken)
        + "\"><tt:Enabled>true</tt:Enabled><tt:Info>" + Element("tt:Name", camera.interfaceToken)
        + Element("tt:HwAddress", camera.mac) + "<tt:MTU>1500</tt:MTU></tt:Info><tt:IPv4><tt:Enabled>true</tt:Enabled>"
        + "<tt:Config>" + config + "</tt:Config></tt:IPv4></tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>";
}

std::string DefaultGateway(const Camera& camera)
{
    std::string gateway;
    if (!camera.network.gateway.empty())
        gateway = Element("tt:IPv4Address", camera.network.gateway);
    return "<tds:GetNetworkDefaultGatewayResponse><tds:NetworkGateway>" + gateway
        + "</tds:NetworkGateway></tds:GetNetworkDefaultGatewayResponse>";
}

std::string Dns(const Camera& camera)
{
    std::string servers;
    for (const std::string& server : camera.network.dns) {
        servers += std::string(camera.network.dnsFromDhcp ? "<tt:DNSFromDHCP>" : "<tt:DNSManual>")
            + "<tt:Type>IPv4</tt:Type>" + Element("tt:IPv4Address", server)
            + (camera.network.dnsFromDhcp ? "</tt:DNSFromDHCP>" : "</tt:DNSManual>");
    }
    return std::string("<tds:GetDNSResponse><tds:DNSInformation><tt:FromDHCP>")
        + (camera.network.dnsFromDhcp ? "true" : "false") + "</tt:FromDHCP>" + servers
        + "</tds:DNSInformation></tds:GetDNSResponse>";
}

std::string NetworkProtocols(const Camera& camera)
{
    return "<tds:GetNetworkProtocolsResponse><tds:NetworkProtocols><tt:Name>HTTP</tt:Name><tt:Enabled>true</tt:Enabled>"
           "<tt:Port>"
        + std::to_string(camera.settings.port)
        + "</tt:Port></tds:NetworkProtocols><tds:NetworkProtocols><tt:Name>RTSP</tt:Name><tt:Enabled>true"
          "</tt:Enabled><tt:Port>554</tt:Port></tds:NetworkProtocols></tds:GetNetworkProtocolsResponse>";
}

std::string Profile(const char* element)
{
    return std::string("<") + element
        + " token=\"Profile_1\" fixed=\"true\"><tt:Name>MainStream</tt:Name>"
          "<tt:VideoSourceConfiguration token=\"VideoSource_1\"><tt:Name>VideoSource</tt:Name>"
          "<tt:UseCount>1</tt:UseCount><tt:SourceToken>VideoSource_1</tt:SourceToken>"
          "<tt:Bounds x=\"0\" y=\"0\" width=\"1920\" height=\"1080\"/></tt:VideoSourceConfiguration>"
          "<tt:VideoEncoderConfiguration token=\"VideoEncoder_1\"><tt:Name>VideoEncoder</tt:Name>"
          "<tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>1920</tt:Width>"
          "<tt:Height>1080</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality><tt:RateControl>"
          "<tt:FrameRateLimit>25</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval>"
          "<tt:BitrateLimit>4096</tt:BitrateLimit></tt:RateControl><tt:H264><tt:GovLength>50</tt:GovLength>"
          "<tt:H264Profile>Main</tt:H264Profile></tt:H264><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>"
          "<tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>1</tt:TTL>"
          "<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
          "</tt:VideoEncoderConfiguration></"
        + element + ">";
}

HttpAnswer SenderFault(const char* subcode, const std::string& reason, std::string verdict)
{
    HttpAnswer answer;
    answer.status = 400;
    answer.body = Fault("env:Sender", subcode, reason);
    answer.verdict = std::move(verdict);
    return answer;
}

// The operations that answer without a login (the device service's PRE_AUTH class).
bool IsPreAuth(const std::string& action)
{
    static const char* const names[]
        = { "GetSystemDateAndTime", "GetCapabilities", "GetServices",         "GetServiceCapabilities",
            "GetHostname",          "GetWsdlUrl",      "GetEndpointReference" };
    return std::any_of(std::begin(names), std::end(names), [&](const char* name) { return action == name; });
}

// SetNetworkInterfaces: the token, then the IPv4 part in either namespace and in any order.
HttpAnswer SetNetworkInterfaces(Camera& camera, const xmlNode* request)
{
    const std::string token = x::Text(x::ChildIn(request, x::kDeviceWsdl, x::kSchema, "InterfaceToken"));
    if (token != camera.interfaceToken)
        return SenderFault("ter:InvalidArgVal", "no network interface " + token, "refused-token");
    const xmlNode* ipv4 = x::ChildIn(x::ChildIn(request, x::kDeviceWsdl, x::kSchema, "NetworkInterface"), x::kSchema,
                                     x::kDeviceWsdl, "IPv4");
    if (ipv4 == nullptr)
        return SenderFault("ter:InvalidArgVal", "the request sets no IPv4 settings", "refused-no-ipv4");
    NetworkSettings next = camera.pending.value_or(camera.network);
    const xmlNode* dhcp = x::ChildIn(ipv4, x::kSchema, x::kDeviceWsdl, "DHCP");
    const xmlNode* manual = x::ChildIn(ipv4, x::kSchema, x::kDeviceWsdl, "Manual");
    if (dhcp != nullptr)
        next.dhcp = x::Text(dhcp) == "true" || x::Text(dhcp) == "1";
    if (manual != nullptr) {
        const std::string address = x::Text(x::ChildIn(manual, x::kSchema, x::kDeviceWsdl, "Address"));
        const std::string prefix = x::Text(x::ChildIn(manual, x::kSchema, x::kDeviceWsdl, "PrefixLength"));
        char* end = nullptr;
        const long length = std::strtol(prefix.c_str(), &end, 10);
        if (!IsIpv4(address) || prefix.empty() || *end != '\0' || length < 1 || length > 32)
            return SenderFault("ter:InvalidArgVal", "not an IPv4 address and prefix: " + address + "/" + prefix,
                               "refused-address");
        if (!next.dhcp) {
            next.address = address;
            next.prefixLength = static_cast<int>(length);
        }
    }
    camera.pending = next;
    HttpAnswer answer;
    answer.body = Envelope("<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>true</tds:RebootNeeded>"
                           "</tds:SetNetworkInterfacesResponse>");
    answer.verdict
        = "ok pending " + next.address + "/" + std::to_string(next.prefixLength) + (next.dhcp ? " dhcp" : " manual");
    return answer;
}

HttpAnswer SetDefaultGateway(Camera& camera, const xmlNode* request)
{
    const std::vector<xmlNode*> addresses = x::Children(request, x::kDeviceWsdl, x::kSchema, "IPv4Address");
    std::string gateway;
    if (!addresses.empty()) {
        gateway = x::Text(addresses.front());
        if (!IsIpv4(gateway))
            return SenderFault("ter:InvalidArgVal", "not an IPv4 address: " + gateway, "refused-address");
    }
    camera.network.gateway = gateway;
    if (camera.pending)
        camera.pending->gateway = gateway;
    HttpAnswer answer;
    answer.body = Envelope("<tds:SetNetworkDefaultGatewayResponse/>");
    answer.verdict = "ok gateway " + (gateway.empty() ? std::string("none") : gateway);
    return answer;
}

HttpAnswer SetDns(Camera& camera, const xmlNode* request)
{
    const std::string fromDhcp = x::Text(x::ChildIn(request, x::kDeviceWsdl, x::kSchema, "FromDHCP"));
    std::vector<std::string> servers;
    for (const xmlNode* manual : x::Children(request, x::kDeviceWsdl, x::kSchema, "DNSManual")) {
        const std::string server = x::Text(x::ChildIn(manual, x::kSchema, x::kDeviceWsdl, "IPv4Address"));
        if (!IsIpv4(server))
            return SenderFault("ter:InvalidArgVal", "not an IPv4 address: " + server, "refused-address");
        servers.push_back(server);
    }
    camera.network.dnsFromDhcp = fromDhcp == "true" || fromDhcp == "1";
    camera.network.dns = servers;
    if (camera.pending) {
        camera.pending->dnsFromDhcp = camera.network.dnsFromDhcp;
        camera.pending->dns = servers;
    }
    HttpAnswer answer;
    answer.body = Envelope("<tds:SetDNSResponse/>");
    std::string list;
    for (const std::string& server : servers)
        list += (list.empty() ? "" : "+") + server;
    answer.verdict = "ok dns " + (list.empty() ? std::string("none") : list);
    return answer;
}

} // namespace

Camera CameraFrom(const SimCamera& source, size_t index)
{
    Camera camera;
    camera.index = index;
    camera.settings = source.onvif;
    camera.password = source.password;
    const SimInterface& eth = source.interfaces.front();
    auto value = [&](int key) { return eth.values[static_cast<size_t>(key)].value_or(""); };
    camera.serial = value(kSn);
    camera.name = value(kName);
    camera.mac = value(kMac);
    camera.firmware = value(kVersion);
    camera.interfaceToken = value(kIntf).empty() ? "eth0" : value(kIntf);
    std::string host = "camsim-";
    for (char c : camera.serial)
        host += std::isalnum(static_cast<unsigned char>(c))
            ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
            : '-';
    camera.hostname = host;
    camera.network = NetworkFrom(eth);
    return camera;
}

NetworkSettings NetworkFrom(const SimInterface& intf)
{
    auto value = [&](int key) { return intf.values[static_cast<size_t>(key)].value_or(""); };
    NetworkSettings network;
    network.address = value(kIp);
    network.prefixLength = PrefixOf(value(kNetmask));
    network.dhcp = value(kDhcpEn) == "1";
    network.gateway = value(kGw);
    for (int key : { kMdns, kSdns }) {
        if (IsIpv4(value(key)))
            network.dns.push_back(value(key));
    }
    return network;
}

void ApplyNetwork(const NetworkSettings& network, SimInterface& intf)
{
    const uint32_t mask = network.prefixLength <= 0 ? 0 : ~0u << (32 - std::min(network.prefixLength, 32));
    in_addr maskAddress { htonl(mask) };
    char maskText[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &maskAddress, maskText, sizeof maskText);
    intf.values[kIp] = network.address;
    intf.values[kNetmask] = maskText;
    intf.values[kGw] = network.gateway;
    intf.values[kDhcpEn] = network.dhcp ? "1" : "0";
    intf.values[kMdns] = network.dns.size() > 0 ? network.dns[0] : "";
    intf.values[kSdns] = network.dns.size() > 1 ? network.dns[1] : "";
}

std::string PasswordDigest(const std::string& nonce, const std::string& created, const std::string& password)
{
    const std::string joined = nonce + created + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(joined.data(), joined.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        return {};
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    const int written
        = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest, static_cast<int>(length));
    text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return text;
}

bool ParseDateTime(const std::string& text, time_t& seconds)
{
    seconds = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed)
            != 6
        || consumed != 19)
        return false;
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
    }
    long offset = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int zoneHour = 0, zoneMinute = 0;
        if (text.size() != at + 6 || std::sscanf(text.c_str() + at + 1, "%2d:%2d", &zoneHour, &zoneMinute) != 2)
            return false;
        offset = (text[at] == '+' ? 1 : -1) * (zoneHour * 3600L + zoneMinute * 60L);
        at += 6;
    }
    if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    seconds = timegm(&parts) - offset;
    return true;
}

std::string PercentEncode(const std::string& value)
{
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

Probe ReadProbe(const std::string& datagram)
{
    Probe probe;
    std::string error;
    x::Document document = x::Read(datagram, error);
    if (!document) {
        probe.why = "not XML: " + error;
        return probe;
    }
    const xmlNode* envelope = xmlDocGetRootElement(document.get());
    if (!x::Is(envelope, x::kSoapEnvelope, "Envelope")) {
        probe.why = "not a SOAP 1.2 envelope";
        return probe;
    }
    const xmlNode* header = x::Child(envelope, x::kSoapEnvelope, "Header");
    const xmlNode* body = x::Child(x::Child(envelope, x::kSoapEnvelope, "Body"), x::kDiscovery, "Probe");
    const std::string action = x::Text(x::Child(header, x::kAddressing, "Action"));
    if (body == nullptr || action != std::string(x::kDiscovery) + "/Probe") {
        probe.why = "not a Probe";
        return probe;
    }
    probe.messageId = x::Text(x::Child(header, x::kAddressing, "MessageID"));
    if (probe.messageId.empty()) {
        probe.why = "a Probe without a MessageID";
        return probe;
    }
    // The types are qualified names, read where the Types element stands (onvif-util declares
    // its prefix on that element itself).
    if (const xmlNode* types = x::Child(body, x::kDiscovery, "Types")) {
        for (const std::string& qname : SplitSpace(x::Text(types))) {
            const size_t colon = qname.find(':');
            const std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
            const std::string ns = x::ResolvePrefix(types, prefix);
            probe.typesUnreadable |= ns.empty();
            probe.types.emplace_back(ns, colon == std::string::npos ? qname : qname.substr(colon + 1));
        }
    }
    if (const xmlNode* scopes = x::Child(body, x::kDiscovery, "Scopes"))
        probe.scopes = SplitSpace(x::Text(scopes));
    probe.valid = true;
    return probe;
}

ProbeDecision Decide(const Camera& camera, const Probe& probe)
{
    ProbeDecision decision;
    decision.relatesTo = probe.messageId;
    if (!probe.valid) {
        decision.why = probe.why;
        return decision;
    }
    if (probe.typesUnreadable) {
        decision.why = "a type with an undeclared prefix";
        return decision;
    }
    // A plain pair, not a structured binding: clang 14 cannot capture one in the lambda.
    for (const std::pair<std::string, std::string>& wanted : probe.types) {
        const bool known = std::any_of(std::begin(kTypes), std::end(kTypes), [&](const auto& type) {
            return wanted.first == type.first && wanted.second == type.second;
        });
        if (!known) {
            decision.why = "types differ: " + wanted.second + " in " + wanted.first;
            return decision;
        }
    }
    const std::vector<std::string> own = Scopes(camera);
    for (const std::string& wanted : probe.scopes) {
        if (std::none_of(own.begin(), own.end(),
                         [&](const std::string& scope) { return ScopeMatches(wanted, scope); })) {
            decision.why = "scopes differ: " + wanted;
            return decision;
        }
    }
    decision.answer = true;
    return decision;
}

ProbeDecision ReadProbe(const Camera& camera, const std::string& datagram)
{
    return Decide(camera, ReadProbe(datagram));
}

std::string BuildProbeMatches(Camera& camera, const std::string& relatesTo)
{
    return DiscoveryMessage(camera, std::string(x::kDiscovery) + "/ProbeMatches",
                            std::string(x::kAddressing) + "/role/anonymous", relatesTo,
                            "<wsd:ProbeMatches><wsd:ProbeMatch>" + ProbeMatchBody(camera)
                                + "</wsd:ProbeMatch></wsd:ProbeMatches>");
}

std::string BuildHello(Camera& camera)
{
    return DiscoveryMessage(camera, std::string(x::kDiscovery) + "/Hello",
                            "urn:schemas-xmlsoap-org:ws:2005:04:discovery", "",
                            "<wsd:Hello>" + ProbeMatchBody(camera) + "</wsd:Hello>");
}

std::string DeviceXAddr(const Camera& camera)
{
    return "http://" + camera.network.address + ":" + std::to_string(camera.settings.port) + "/onvif/device_service";
}

void Reboot(Camera& camera)
{
    if (camera.pending)
        camera.network = *camera.pending;
    camera.pending.reset();
    ++camera.instanceId;
    camera.messageNumber = 0;
}

namespace {

// The 401 answer that challenges the client to HTTP Digest.
HttpAnswer DigestRefusal(Camera& camera, const std::string& verdict, const std::string& credentials)
{
    HttpAnswer answer = SenderFault("ter:NotAuthorized", "the user name or password was refused", verdict);
    answer.status = 401;
    answer.wwwAuthenticate = DigestChallenge(camera);
    answer.credentials = credentials;
    return answer;
}

// The answer to a request whose UsernameToken is not valid (`check` is not Valid).
HttpAnswer TokenRefusal(Camera& camera, TokenCheck check, const std::string& credentials)
{
    switch (check) {
    case TokenCheck::Absent:
        if (camera.settings.auth == OnvifAuth::Either)
            return DigestRefusal(camera, "digest-challenge", credentials);
        return SenderFault("ter:NotAuthorized", "the request carries no credentials", "refused-missing");
    case TokenCheck::WrongUser:
        return SenderFault("ter:NotAuthorized", "the user name or password was refused", "refused-user");
    case TokenCheck::WrongPassword:
        return SenderFault("ter:NotAuthorized", "the user name or password was refused", "refused-password");
    case TokenCheck::Stale:
        return SenderFault("ter:NotAuthorized", "the token's Created is outside the camera's time window",
                           "refused-stale");
    case TokenCheck::Incomplete:
        return SenderFault("ter:NotAuthorized", "the token needs a nonce and a creation time", "refused-incomplete");
    case TokenCheck::NotDigest:
        return SenderFault("ter:NotAuthorized", "only PasswordDigest is accepted", "refused-plain-text");
    case TokenCheck::Valid:
        break;
    }
    return HttpAnswer {};
}

// Whether the request may run its operation: one that needs no credentials, or valid ones of a
// kind the camera takes (HTTP Digest first, then the UsernameToken). Otherwise `refused` is the
// answer.
bool Authorize(Camera& camera, bool preAuth, DigestCheck digest, TokenCheck token, const std::string& credentials,
               HttpAnswer& refused)
{
    if (preAuth || digest == DigestCheck::Valid)
        return true;
    if (digest == DigestCheck::Wrong) {
        refused = DigestRefusal(camera, "refused-digest", credentials);
        return false;
    }
    if (camera.settings.auth == OnvifAuth::HttpDigest) {
        refused = DigestRefusal(camera, token == TokenCheck::Absent ? "digest-challenge" : "refused-needs-digest",
                                credentials);
        return false;
    }
    if (token == TokenCheck::Valid)
        return true;
    refused = TokenRefusal(camera, token, credentials);
    return false;
}

// The answer to device-service operation `action`, or one with an empty body for an operation
// that camsim does not offer.
HttpAnswer DeviceAnswer(Camera& camera, const std::string& action, const xmlNode* operation, time_t cameraNow)
{
    if (action == "SetNetworkInterfaces")
        return SetNetworkInterfaces(camera, operation);
    if (action == "SetNetworkDefaultGateway")
        return SetDefaultGateway(camera, operation);
    if (action == "SetDNS")
        return SetDns(camera, operation);
    HttpAnswer answer;
    answer.verdict = IsPreAuth(action) ? "pre-auth" : "ok";
    if (action == "GetSystemDateAndTime")
        answer.body = Envelope(SystemDateAndTime(cameraNow));
    else if (action == "GetCapabilities")
        answer.body = Envelope(Capabilities(camera));
    else if (action == "GetServices")
        answer.body = Envelope(Services(camera));
    else if (action == "GetHostname")
        answer.body = Envelope(Hostname(camera));
    else if (action == "GetDeviceInformation")
        answer.body = Envelope(DeviceInformation(camera));
    else if (action == "GetNetworkInterfaces")
        answer.body = Envelope(NetworkInterfaces(camera));
    else if (action == "GetNetworkDefaultGateway")
        answer.body = Envelope(DefaultGateway(camera));
    else if (action == "GetDNS")
        answer.body = Envelope(Dns(camera));
    else if (action == "GetNetworkProtocols")
        answer.body = Envelope(NetworkProtocols(camera));
    else if (action == "SystemReboot") {
        answer.body = Envelope("<tds:SystemRebootResponse><tds:Message>Rebooting</tds:Message>"
                               "</tds:SystemRebootResponse>");
        answer.reboot = true;
    } else {
        return HttpAnswer {};
    }
    return answer;
}

// The answer to media-service operation `action`, or one with an empty body.
HttpAnswer MediaAnswer(const std::string& action)
{
    HttpAnswer answer;
    if (action != "GetProfiles" && action != "GetProfile")
        return answer;
    answer.verdict = "ok";
    answer.body = Envelope(action == "GetProfiles"
                               ? "<trt:GetProfilesResponse>" + Profile("trt:Profiles") + "</trt:GetProfilesResponse>"
                               : "<trt:GetProfileResponse>" + Profile("trt:Profile") + "</trt:GetProfileResponse>");
    return answer;
}

HttpAnswer AnswerSoap(Camera& camera, const HttpRequest& request, time_t now)
{
    const time_t cameraNow = now + camera.settings.clockOffsetS;
    const bool digestTaken = camera.settings.auth != OnvifAuth::UsernameToken;

    std::string digestUser;
    const DigestCheck digest = digestTaken ? CheckHttpDigest(camera, request, digestUser) : DigestCheck::Absent;
    // A Digest client's first request (curl --digest sends it with an empty body) gets its
    // challenge before the body is read.
    if (request.body.empty() && digestTaken && digest == DigestCheck::Absent)
        return DigestRefusal(camera, "digest-challenge", "-");

    std::string error;
    x::Document document = x::Read(request.body, error);
    if (!document)
        return SenderFault("ter:WellFormed", "the request is not well-formed XML: " + error, "refused-xml");
    const xmlNode* envelope = xmlDocGetRootElement(document.get());
    if (!x::Is(envelope, x::kSoapEnvelope, "Envelope")) {
        HttpAnswer answer = SenderFault("ter:WellFormed", "not a SOAP 1.2 envelope", "refused-envelope");
        answer.body = Fault("env:VersionMismatch", "ter:WellFormed", "not a SOAP 1.2 envelope");
        return answer;
    }
    const xmlNode* header = x::Child(envelope, x::kSoapEnvelope, "Header");
    const xmlNode* operation = x::FirstElement(x::Child(envelope, x::kSoapEnvelope, "Body"));
    const std::string ns = x::NamespaceOf(operation);
    const std::string action = operation != nullptr ? reinterpret_cast<const char*>(operation->name) : "-";

    const TokenResult token = CheckUsernameToken(camera, header, cameraNow);
    std::string credentials = "-";
    if (digest != DigestCheck::Absent)
        credentials = "digest:" + digestUser;
    else if (token.check != TokenCheck::Absent)
        credentials = "wsse:" + token.user;

    HttpAnswer answer;
    const bool allowed
        = Authorize(camera, operation != nullptr && IsPreAuth(action), digest, token.check, credentials, answer);
    if (allowed && operation == nullptr)
        answer = SenderFault("ter:InvalidArgVal", "the request's body is empty", "refused-empty-body");
    else if (allowed && ns == x::kDeviceWsdl)
        answer = DeviceAnswer(camera, action, operation, cameraNow);
    else if (allowed && ns == x::kMediaWsdl)
        answer = MediaAnswer(action);
    if (allowed && operation != nullptr && answer.body.empty()) {
        answer.status = 500;
        answer.body = Fault("env:Receiver", "ter:ActionNotSupported", "camsim does not offer " + action);
        answer.verdict = "not-supported";
    }
    answer.action = action;
    answer.credentials = credentials;
    return answer;
}

} // namespace

HttpAnswer Answer(Camera& camera, const HttpRequest& request, time_t now)
{
    HttpAnswer answer = AnswerSoap(camera, request, now);
    if (answer.action.empty())
        answer.action = "-";
    if (answer.credentials.empty())
        answer.credentials = "-";
    switch (camera.settings.fault) {
    case OnvifFault::Malformed:
        answer.body = WithMalformation(answer.body);
        break;
    case OnvifFault::Entity:
        answer.body = WithEntity(answer.body, "</tt:");
        break;
    case OnvifFault::HugeBody: {
        // A well-formed answer padded out with one long comment: only a reader's size cap stops it.
        const size_t bodyEnd = answer.body.rfind("</env:Body>");
        if (bodyEnd != std::string::npos) {
            std::string padding = "<!--" + std::string(kHugeBodyBytes, 'x') + "-->";
            answer.body.insert(bodyEnd, padding);
        }
        break;
    }
    default:
        break;
    }
    return answer;
}

} // namespace tessaly::camsim::onvif
