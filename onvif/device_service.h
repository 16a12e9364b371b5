// The ONVIF device service: the requests that read and set a camera's network settings, the
// parser of each answer, and a client that sends them with the UsernameToken (and HTTP Digest
// when the camera asks for it).
#pragma once

#include "onvif/http_client.h"
#include "onvif/soap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::onvif {

enum class CallStatus {
    Ok,
    Fault, // the camera answered with a SOAP fault (error.fault)
    Unauthorized, // HTTP 401 without a SOAP fault (after HTTP Digest, when it was asked for)
    HttpError, // another HTTP status without a SOAP fault (error.httpStatus)
    BadResponse, // the body is not the expected answer (refused XML, not SOAP, another element)
    TimedOut,
    ConnectFailed,
    TooLarge,
    CertificateRefused, // https and the certificate did not verify; HttpOptions::acceptUntrustedCertificate takes it
    TlsHandshakeFailed, // https and the handshake failed for another reason; no option takes it
    Failed, // no handle, no nonce, or libcurl failed in another way
};

struct CallError
{
    CallStatus status = CallStatus::Failed;
    long httpStatus = 0;
    SoapFault fault;
    XmlStatus xmlStatus = XmlStatus::Ok; // why the XML was refused, for BadResponse
};

template<typename T> struct DeviceReply
{
    CallError error;
    T value {};
    bool ok() const { return error.status == CallStatus::Ok; }
};

struct SystemDateAndTime
{
    bool ntp = false; // DateTimeType is NTP
    std::string timeZone; // the POSIX TZ text, as sent
    bool hasUtc = false;
    int64_t utcSeconds = 0; // UTCDateTime as seconds since 1970, when hasUtc
};

struct DeviceInformation
{
    std::string manufacturer, model, firmwareVersion, serialNumber, hardwareId;
};

struct PrefixedIpv4
{
    uint32_t address = 0; // network byte order
    int prefixLength = 0;
};

struct NetworkInterface
{
    std::string token; // the camera's name for the interface, used by SetNetworkInterfaces
    bool enabled = false;
    std::string name; // Info/Name
    std::string hardwareAddress; // Info/HwAddress, as sent ("00:11:22:33:44:55")
    int mtu = 0;
    bool ipv4Enabled = false;
    bool dhcp = false;
    std::vector<PrefixedIpv4> manual;
    std::optional<PrefixedIpv4> fromDhcp;
    std::optional<PrefixedIpv4> linkLocal;
    // The address in use: FromDHCP under DHCP, else the first Manual; none when neither is given.
    std::optional<PrefixedIpv4> Current() const;
};

struct DnsInformation
{
    bool fromDhcp = false;
    std::vector<std::string> searchDomains;
    std::vector<uint32_t> dhcpServers; // IPv4 only, network byte order
    std::vector<uint32_t> manualServers;
};

struct HostnameInformation
{
    bool fromDhcp = false;
    std::string name;
};

struct NetworkProtocol
{
    std::string name; // HTTP, HTTPS, RTSP
    bool enabled = false;
    std::vector<uint16_t> ports;
};
// The first port of the first enabled HTTP protocol, or none.
std::optional<uint16_t> HttpPortOf(const std::vector<NetworkProtocol>& protocols);

// The IPv4 settings SetNetworkInterfaces sends.
struct InterfaceSetting
{
    bool dhcp = false; // true: address and prefix are not sent
    uint32_t address = 0; // network byte order
    int prefixLength = 24;
};

struct DnsSetting
{
    bool fromDhcp = false;
    std::vector<std::string> searchDomains; // sent back as they were read, so that a set keeps them
    std::vector<uint32_t> servers; // manual servers; ignored under DHCP
};

// Request bodies: one element in the device namespace, ready for BuildSoapEnvelope. Every text
// from the camera (the interface token) is escaped.
std::string GetSystemDateAndTimeRequest();
std::string GetDeviceInformationRequest();
std::string GetNetworkInterfacesRequest();
std::string GetNetworkDefaultGatewayRequest();
std::string GetDnsRequest();
std::string GetHostnameRequest();
std::string GetNetworkProtocolsRequest();
std::string SetNetworkInterfacesRequest(std::string_view token, const InterfaceSetting& setting);
std::string SetNetworkDefaultGatewayRequest(const std::vector<uint32_t>& gateways);
std::string SetDnsRequest(const DnsSetting& setting);
std::string SystemRebootRequest();

// Answer parsers: each reads one SOAP answer body of at most kSoapResponseLimit bytes. `out` is
// reset at entry. Returns Ok (out filled), Fault (`error.fault` filled), or BadResponse (the
// XML was refused, is not SOAP 1.2, or the Body holds another element). Fields the camera left
// out keep their defaults; an address that is not a dotted quad is left out. Never throws
// except std::bad_alloc.
CallStatus ReadSystemDateAndTime(const char* body, size_t size, SystemDateAndTime& out, CallError& error);
CallStatus ReadDeviceInformation(const char* body, size_t size, DeviceInformation& out, CallError& error);
CallStatus ReadNetworkInterfaces(const char* body, size_t size, std::vector<NetworkInterface>& out, CallError& error);
CallStatus ReadNetworkDefaultGateway(const char* body, size_t size, std::vector<uint32_t>& out, CallError& error);
CallStatus ReadDns(const char* body, size_t size, DnsInformation& out, CallError& error);
CallStatus ReadHostname(const char* body, size_t size, HostnameInformation& out, CallError& error);
CallStatus ReadNetworkProtocols(const char* body, size_t size, std::vector<NetworkProtocol>& out, CallError& error);
// `out`: the answer's RebootNeeded.
CallStatus ReadSetNetworkInterfaces(const char* body, size_t size, bool& out, CallError& error);
CallStatus ReadSetNetworkDefaultGateway(const char* body, size_t size, bool& out, CallError& error);
CallStatus ReadSetDns(const char* body, size_t size, bool& out, CallError& error);
// `out`: the answer's Message.
CallStatus ReadSystemReboot(const char* body, size_t size, std::string& out, CallError& error);

// One camera's device service. Not thread-safe: one client per camera per worker.
class DeviceClient
{
public:
    // `deviceUrl`: the XAddr from discovery. `options` bound every exchange.
    DeviceClient(std::string deviceUrl, HttpOptions options = {});
    ~DeviceClient(); // wipes the credentials
    DeviceClient(const DeviceClient&) = delete;
    DeviceClient& operator=(const DeviceClient&) = delete;

    // Keeps a copy of the credentials for the calls that need them; the old copy is wiped.
    void SetCredentials(std::string_view user, std::string_view password);
    // Wipes the copy; later calls go without a UsernameToken.
    void ClearCredentials();

    // The camera's clock less the PC's, in seconds; learnt by GetSystemDateAndTime.
    int64_t ClockOffset() const { return m_clockOffset; }

    // Without credentials, as the standard allows; on success the clock offset is kept.
    DeviceReply<SystemDateAndTime> GetSystemDateAndTime();
    DeviceReply<DeviceInformation> GetDeviceInformation();
    DeviceReply<std::vector<NetworkInterface>> GetNetworkInterfaces();
    DeviceReply<std::vector<uint32_t>> GetNetworkDefaultGateway();
    DeviceReply<DnsInformation> GetDns();
    DeviceReply<HostnameInformation> GetHostname();
    DeviceReply<std::vector<NetworkProtocol>> GetNetworkProtocols();
    DeviceReply<bool> SetNetworkInterfaces(std::string_view token, const InterfaceSetting& setting); // RebootNeeded
    DeviceReply<bool> SetNetworkDefaultGateway(const std::vector<uint32_t>& gateways);
    DeviceReply<bool> SetDns(const DnsSetting& setting);
    DeviceReply<std::string> SystemReboot();

private:
    // Sends one request (with the UsernameToken when `authenticate`), then hands the answer to
    // `read`. Transport failures become the status; an HTTP error without a fault too.
    template<typename T, typename Reader>
    DeviceReply<T> Call(std::string_view bodyXml, std::string_view action, bool authenticate, Reader read);

    std::string m_url;
    HttpOptions m_options;
    HttpClient m_http;
    std::string m_user;
    std::string m_password;
    int64_t m_clockOffset = 0;
};

} // namespace tessaly::onvif
