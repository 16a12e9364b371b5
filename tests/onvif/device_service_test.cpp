// The UsernameToken digest against the standard's worked example, the envelope around a request,
// and every answer parser on a real answer, on the camera's fault and on XML it must refuse.
#include "onvif/device_service.h"
#include "onvif/soap.h"
#include "onvif_samples.h"
#include "tests/support/ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>

namespace tessaly::onvif {
namespace {

using namespace test;

using tessaly::test::Ip;

// The digest is the base64 form of a SHA-1 over the raw nonce bytes, the created text and the
// password, in that order. The nonce must therefore be decoded first; hashing its base64 text
// would give another value.
TEST(UsernameToken, DigestOfTheWorkedExample)
{
    // The ONVIF programmer's guide example: nonce LKqI6G/AikKCQrN0zqZFlg== (base64), created
    // 2010-09-16T07:50:45Z, password "userpassword".
    unsigned char nonce[32];
    const int size = EVP_DecodeBlock(nonce, reinterpret_cast<const unsigned char*>("LKqI6G/AikKCQrN0zqZFlg=="), 24);
    ASSERT_EQ(size, 18); // EVP_DecodeBlock counts the two pad bytes
    // The length passed is 16, not the 18 from the decoder: 24 base64 characters stand for 18
    // bytes, less one for each of the two pad characters. With 18, two bytes that are no part of
    // the nonce would be hashed too.
    EXPECT_EQ(PasswordDigest(nonce, 16, "2010-09-16T07:50:45Z", "userpassword"), "tuPHnTkVsKCkmge1NLPppEcEAAD=");
}

// Nonce and time are not known in advance here, so the test parses the envelope back and
// recomputes the digest from the parts that the token itself carries.
TEST(UsernameToken, EnvelopeCarriesDigestNonceAndShiftedCreated)
{
    std::string envelope;
    // The "<" in the user name would break the XML if it were written unescaped, so parsing the
    // envelope and reading the name back also covers the escaping. The 3600 is the shift in
    // seconds to add to the local clock for the created time.
    const SoapCredentials credentials { "ad<min", "s3cret", 3600 };
    ASSERT_TRUE(BuildSoapEnvelope(GetDeviceInformationRequest(), credentials, envelope));
    // The password may enter the envelope only through the digest, never as text.
    EXPECT_EQ(envelope.find("s3cret"), std::string::npos);
    XmlDocument document;
    ASSERT_EQ(XmlDocument::Parse(envelope.data(), envelope.size(), kSoapResponseLimit, document), XmlStatus::Ok);
    const XmlNode token = FirstChild(
        FirstChild(FirstChild(document.Root(), { kSoapEnvelopeNs, "Header" }), { kSecurityNs, "Security" }),
        { kSecurityNs, "UsernameToken" });
    EXPECT_EQ(TextOf(FirstChild(token, { kSecurityNs, "Username" })), "ad<min");
    const std::string nonceText = TextOf(FirstChild(token, { kSecurityNs, "Nonce" }));
    const std::string created = TextOf(FirstChild(token, { kUtilityNs, "Created" }));
    unsigned char nonce[32];
    // A decoded size of 18 means 24 characters of base64, which with two pad characters is a nonce
    // of 16 bytes, the length given to PasswordDigest below.
    ASSERT_EQ(EVP_DecodeBlock(nonce, reinterpret_cast<const unsigned char*>(nonceText.data()),
                              static_cast<int>(nonceText.size())),
              18);
    EXPECT_EQ(TextOf(FirstChild(token, { kSecurityNs, "Password" })), PasswordDigest(nonce, 16, created, "s3cret"));
    // The clock is read after the envelope was built, so a second may have passed in between. If
    // the envelope was built at second 100 and now is 101, created stands for 3700, which is now +
    // 3599; without a tick it is now + 3600.
    const std::time_t now = std::time(nullptr);
    EXPECT_TRUE(created == UtcTimestamp(now + 3600) || created == UtcTimestamp(now + 3599)) << created;
    EXPECT_TRUE(IsElement(FirstElementChild(FirstChild(document.Root(), { kSoapEnvelopeNs, "Body" })),
                          { kDeviceNs, "GetDeviceInformation" }));

    // The same string is used again on purpose: it still holds the first envelope with its
    // Security header, so the check below also shows that the old content is replaced and not
    // added to.
    ASSERT_TRUE(BuildSoapEnvelope(GetSystemDateAndTimeRequest(), {}, envelope));
    EXPECT_EQ(envelope.find("Security"), std::string::npos); // no user: no header
}

TEST(DeviceRequests, SetRequestsSayWhatTheyShould)
{
    const std::string manual = SetNetworkInterfacesRequest("eth<0", { false, Ip("10.1.2.3"), 16 });
    EXPECT_NE(manual.find("<tds:InterfaceToken>eth&lt;0</tds:InterfaceToken>"), std::string::npos);
    EXPECT_NE(manual.find("<tt:Manual><tt:Address>10.1.2.3</tt:Address><tt:PrefixLength>16</tt:PrefixLength>"),
              std::string::npos);
    EXPECT_NE(manual.find("<tt:DHCP>false</tt:DHCP>"), std::string::npos);
    // An address and a prefix length are given here as well, yet with DHCP on they must not reach
    // the request.
    const std::string dhcp = SetNetworkInterfacesRequest("eth0", { true, Ip("10.1.2.3"), 16 });
    EXPECT_EQ(dhcp.find("Manual"), std::string::npos);
    EXPECT_NE(dhcp.find("<tt:DHCP>true</tt:DHCP>"), std::string::npos);
    const std::string dns = SetDnsRequest({ false, { "lab" }, { Ip("8.8.8.8"), Ip("1.1.1.1") } });
    // The match starts at the opening DNSManual tag and holds the second server, so it succeeds
    // only if each server gets a DNSManual element of its own instead of sharing the first one's.
    EXPECT_NE(dns.find("<tds:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>1.1.1.1</tt:IPv4Address>"),
              std::string::npos);
    EXPECT_NE(SetNetworkDefaultGatewayRequest({ Ip("10.1.0.1") }).find("<tds:IPv4Address>10.1.0.1</tds:IPv4Address>"),
              std::string::npos);
    // Text searches would not notice an unclosed tag, so each body is also parsed as a document by
    // itself, including the gateway request that is given no address.
    for (const std::string& body : { manual, dhcp, dns, SetNetworkDefaultGatewayRequest({}), SystemRebootRequest() }) {
        XmlDocument document;
        EXPECT_EQ(XmlDocument::Parse(body.data(), body.size(), kSoapResponseLimit, document), XmlStatus::Ok) << body;
    }
}

TEST(DeviceAnswers, ReadRealAnswers)
{
    // The blocks share this error object, and an ASSERT that fails in one of them ends the whole
    // test, so the blocks after it do not run.
    CallError error;
    {
        SystemDateAndTime out;
        const std::string body = Envelope(
            "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>NTP</tt:DateTimeType>"
            "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>CST-8</tt:TZ></tt:TimeZone>"
            "<tt:UTCDateTime><tt:Time><tt:Hour>7</tt:Hour><tt:Minute>50</tt:Minute><tt:Second>45</tt:Second></tt:Time>"
            "<tt:Date><tt:Year>2010</tt:Year><tt:Month>9</tt:Month><tt:Day>16</tt:Day></tt:Date></tt:UTCDateTime>"
            "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
        ASSERT_EQ(ReadSystemDateAndTime(body.data(), body.size(), out, error), CallStatus::Ok);
        EXPECT_TRUE(out.ntp);
        EXPECT_EQ(out.timeZone, "CST-8");
        ASSERT_TRUE(out.hasUtc);
        // 2010-09-16 is day 14868 after 1970-01-01, so 14868 * 86400 + 7 * 3600 + 50 * 60 + 45 =
        // 1284623445. The zone CST-8 is only reported and must not shift this value, as the
        // camera's fields are already in UTC.
        EXPECT_EQ(out.utcSeconds, 1284623445);
        const std::string noUtc = Envelope("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime>"
                                           "<tt:Time><tt:Hour>25</tt:Hour></tt:Time></tt:UTCDateTime>"
                                           "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
        // An hour of 25 and a missing date do not make the answer bad; only the time counts as
        // absent. Since out still has hasUtc set from the call before, the parser has to reset it.
        ASSERT_EQ(ReadSystemDateAndTime(noUtc.data(), noUtc.size(), out, error), CallStatus::Ok);
        EXPECT_FALSE(out.hasUtc);
    }
    {
        DeviceInformation out;
        const std::string body = Envelope(
            "<tds:GetDeviceInformationResponse><tds:Manufacturer>Tessaly Lab</tds:Manufacturer><tds:Model>TS-100"
            "</tds:Model><tds:FirmwareVersion>1.2</tds:FirmwareVersion><tds:SerialNumber> SN0001 </tds:SerialNumber>"
            "<tds:HardwareId>hw1</tds:HardwareId></tds:GetDeviceInformationResponse>");
        ASSERT_EQ(ReadDeviceInformation(body.data(), body.size(), out, error), CallStatus::Ok);
        EXPECT_EQ(out.manufacturer, "Tessaly Lab");
        // The answer has blanks around the serial number, and they must be trimmed.
        EXPECT_EQ(out.serialNumber, "SN0001");
        EXPECT_EQ(out.hardwareId, "hw1");
    }
    {
        std::vector<NetworkInterface> out;
        const std::string body = Envelope(
            "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"eth0\"><tt:Enabled>true</tt:Enabled>"
            "<tt:Info><tt:Name>eth0</tt:Name><tt:HwAddress>00:11:22:33:44:55</tt:HwAddress><tt:MTU>1500</tt:MTU>"
            "</tt:Info><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config><tt:Manual><tt:Address>192.168.1.20"
            "</tt:Address><tt:PrefixLength>24</tt:PrefixLength></tt:Manual><tt:Manual><tt:Address>bad</tt:Address>"
            "<tt:PrefixLength>24</tt:PrefixLength></tt:Manual><tt:FromDHCP><tt:Address>10.0.0.9</tt:Address>"
            "<tt:PrefixLength>8</tt:PrefixLength></tt:FromDHCP><tt:DHCP>false</tt:DHCP></tt:Config></tt:IPv4>"
            "</tds:NetworkInterfaces><tds:NetworkInterfaces token=\"wlan0\"><tt:Enabled>false</tt:Enabled>"
            "<tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config><tt:FromDHCP><tt:Address>172.20.0.4</tt:Address>"
            "<tt:PrefixLength>16</tt:PrefixLength></tt:FromDHCP><tt:DHCP>true</tt:DHCP></tt:Config></tt:IPv4>"
            "</tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>");
        ASSERT_EQ(ReadNetworkInterfaces(body.data(), body.size(), out, error), CallStatus::Ok);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].token, "eth0");
        EXPECT_EQ(out[0].hardwareAddress, "00:11:22:33:44:55");
        EXPECT_EQ(out[0].mtu, 1500);
        ASSERT_EQ(out[0].manual.size(), 1u); // the malformed address is left out
        EXPECT_FALSE(out[0].dhcp);
        EXPECT_EQ(out[0].Current()->address, Ip("192.168.1.20"));
        EXPECT_EQ(out[0].Current()->prefixLength, 24);
        EXPECT_TRUE(out[1].dhcp);
        // The interface's own Enabled is false while the one inside IPv4 is true. The outer one
        // decides this field, and the address of a disabled interface can still be read.
        EXPECT_FALSE(out[1].enabled);
        EXPECT_EQ(out[1].Current()->address, Ip("172.20.0.4"));
    }
    {
        std::vector<uint32_t> out;
        const std::string body = Envelope("<tds:GetNetworkDefaultGatewayResponse><tds:NetworkGateway><tt:IPv4Address>"
                                          "192.168.1.254</tt:IPv4Address><tt:IPv6Address>fe80::1</tt:IPv6Address>"
                                          "</tds:NetworkGateway></tds:GetNetworkDefaultGatewayResponse>");
        ASSERT_EQ(ReadNetworkDefaultGateway(body.data(), body.size(), out, error), CallStatus::Ok);
        // The result holds IPv4 addresses as 32-bit numbers, so the IPv6 gateway fe80::1 is passed
        // over without making the call fail.
        EXPECT_EQ(out, std::vector<uint32_t> { Ip("192.168.1.254") });
    }
    {
        DnsInformation out;
        const std::string body
            = Envelope("<tds:GetDNSResponse><tds:DNSInformation><tt:FromDHCP>false</tt:FromDHCP><tt:SearchDomain>lab"
                       "</tt:SearchDomain><tt:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>8.8.8.8</tt:IPv4Address>"
                       "</tt:DNSManual><tt:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>1.1.1.1</tt:IPv4Address>"
                       "</tt:DNSManual></tds:DNSInformation></tds:GetDNSResponse>");
        ASSERT_EQ(ReadDns(body.data(), body.size(), out, error), CallStatus::Ok);
        EXPECT_FALSE(out.fromDhcp);
        EXPECT_EQ(out.searchDomains, std::vector<std::string> { "lab" });
        // The comparison depends on order: servers from separate DNSManual elements must come out
        // in the order of the answer.
        EXPECT_EQ(out.manualServers, (std::vector<uint32_t> { Ip("8.8.8.8"), Ip("1.1.1.1") }));
    }
    {
        HostnameInformation out;
        const std::string body = Envelope("<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>true"
                                          "</tt:FromDHCP><tt:Name>cam-1</tt:Name></tds:HostnameInformation>"
                                          "</tds:GetHostnameResponse>");
        ASSERT_EQ(ReadHostname(body.data(), body.size(), out, error), CallStatus::Ok);
        EXPECT_TRUE(out.fromDhcp);
        EXPECT_EQ(out.name, "cam-1");
    }
    {
        std::vector<NetworkProtocol> out;
        const std::string body = Envelope(
            "<tds:GetNetworkProtocolsResponse><tds:NetworkProtocols><tt:Name>HTTP</tt:Name><tt:Enabled>false"
            "</tt:Enabled><tt:Port>81</tt:Port></tds:NetworkProtocols><tds:NetworkProtocols><tt:Name>RTSP</tt:Name>"
            "<tt:Enabled>true</tt:Enabled><tt:Port>554</tt:Port></tds:NetworkProtocols><tds:NetworkProtocols>"
            "<tt:Name>HTTP</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>8080</tt:Port><tt:Port>99999</tt:Port>"
            "</tds:NetworkProtocols></tds:GetNetworkProtocolsResponse>");
        ASSERT_EQ(ReadNetworkProtocols(body.data(), body.size(), out, error), CallStatus::Ok);
        ASSERT_EQ(out.size(), 3u);
        // 99999 does not fit a port and has to be dropped. A plain cast to uint16_t would turn it
        // into 99999 - 65536 = 34463.
        EXPECT_EQ(out[2].ports, std::vector<uint16_t> { 8080 });
        // The first HTTP entry, port 81, is disabled, and RTSP on 554 is enabled but is not HTTP,
        // so the third entry wins.
        EXPECT_EQ(HttpPortOf(out), 8080); // the first enabled HTTP protocol
    }
    {
        // Starting from false makes the check below depend on the parser really writing the value.
        bool reboot = false;
        const std::string body = Envelope("<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>true</tds:RebootNeeded>"
                                          "</tds:SetNetworkInterfacesResponse>");
        ASSERT_EQ(ReadSetNetworkInterfaces(body.data(), body.size(), reboot, error), CallStatus::Ok);
        EXPECT_TRUE(reboot);
        std::string message;
        const std::string rebooting = Envelope("<tds:SystemRebootResponse><tds:Message>Rebooting in 5 s"
                                               "</tds:Message></tds:SystemRebootResponse>");
        ASSERT_EQ(ReadSystemReboot(rebooting.data(), rebooting.size(), message, error), CallStatus::Ok);
        EXPECT_EQ(message, "Rebooting in 5 s");
    }
}

// Each parser, by name, for the rows that every one of them must handle alike.
using Parser = std::function<CallStatus(const std::string&, CallError&)>;
// The parsers differ only in the type of their result, which T is deduced from. The wrapper makes
// a fresh result for each call and throws it away, so that parsers of different types fit in one
// list and can be compared by status and error alone.
template<typename T> Parser Wrap(CallStatus (*read)(const char*, size_t, T&, CallError&))
{
    return [read](const std::string& body, CallError& error) {
        T out {};
        return read(body.data(), body.size(), out, error);
    };
}
// The list is kept by hand: a new parser is covered by the shared rows below only once it has an
// entry here.
std::vector<std::pair<const char*, Parser>> EveryParser()
{
    return {
        { "ReadSystemDateAndTime", Wrap(&ReadSystemDateAndTime) },
        { "ReadDeviceInformation", Wrap(&ReadDeviceInformation) },
        { "ReadNetworkInterfaces", Wrap(&ReadNetworkInterfaces) },
        { "ReadNetworkDefaultGateway", Wrap(&ReadNetworkDefaultGateway) },
        { "ReadDns", Wrap(&ReadDns) },
        { "ReadHostname", Wrap(&ReadHostname) },
        { "ReadNetworkProtocols", Wrap(&ReadNetworkProtocols) },
        { "ReadSetNetworkInterfaces", Wrap(&ReadSetNetworkInterfaces) },
        { "ReadSetNetworkDefaultGateway", Wrap(&ReadSetNetworkDefaultGateway) },
        { "ReadSetDns", Wrap(&ReadSetDns) },
        { "ReadSystemReboot", Wrap(&ReadSystemReboot) },
    };
}

TEST(DeviceAnswers, EveryParserReadsFaultsAndRefusesWhatIsNotItsAnswer)
{
    const std::string fault = NotAuthorizedFault();
    // This fault differs from the usual one where a parser might rely on habit: the prefix is e
    // and not env, one subcode is nested in another, and the only reason text is not English.
    const std::string foreignFault
        = "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:v=\"urn:vendor\"><e:Body><e:Fault>"
          "<e:Code><e:Value>e:Receiver</e:Value><e:Subcode><e:Value>v:Busy</e:Value><e:Subcode><e:Value>v:Later"
          "</e:Value></e:Subcode></e:Subcode></e:Code><e:Reason><e:Text xml:lang=\"fr\">occupé</e:Text></e:Reason>"
          "</e:Fault></e:Body></e:Envelope>";
    // The two expected values tell apart why an answer is refused: XmlStatus::Ok with BadResponse
    // means that the XML was readable but is not the answer asked for, while another XmlStatus
    // means that the XML itself was refused.
    struct Row
    {
        const char* label;
        std::string body;
        CallStatus status;
        XmlStatus xml;
    } rows[] = {
        { "another answer", Envelope("<tds:GetHostnameResponseX/>"), CallStatus::BadResponse, XmlStatus::Ok },
        { "answer in the wrong namespace",
          Envelope("<tt:GetDNSResponse/><tt:GetHostnameResponse/><tt:SystemRebootResponse/>"), CallStatus::BadResponse,
          XmlStatus::Ok },
        { "empty body", Envelope(""), CallStatus::BadResponse, XmlStatus::Ok },
        { "not SOAP", "<html><body>Login</body></html>", CallStatus::BadResponse, XmlStatus::Ok },
        { "external entity",
          "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/shadow\">]><e>&x;</e>",
          CallStatus::BadResponse, XmlStatus::HasDtd },
        { "too large", std::string(kSoapResponseLimit + 1, ' '), CallStatus::BadResponse, XmlStatus::TooLarge },
        { "empty", "", CallStatus::BadResponse, XmlStatus::Malformed },
    };
    for (const auto& [name, parse] : EveryParser()) {
        SCOPED_TRACE(name);
        // One error object serves all calls of a parser, and the two faults come first. Each
        // refused row must then leave the fault code empty, so a parser that does not clear the
        // earlier fault fails here.
        CallError error;
        ASSERT_EQ(parse(fault, error), CallStatus::Fault);
        EXPECT_EQ(error.fault.code, "env:Sender");
        EXPECT_EQ(error.fault.subcode, "ter:NotAuthorized");
        EXPECT_EQ(error.fault.subcodeNs, kErrorNs);
        EXPECT_EQ(error.fault.subcodeLocal, "NotAuthorized");
        EXPECT_EQ(error.fault.reason, "Sender not Authorized"); // the English text of two
        ASSERT_EQ(parse(foreignFault, error), CallStatus::Fault);
        // The camera wrote e:Receiver. The code is given with the fixed prefix env, so callers can
        // compare it whatever prefix a camera picks, whereas the subcode keeps the camera's prefix
        // and has its namespace reported separately.
        EXPECT_EQ(error.fault.code, "env:Receiver"); // SOAP's namespace under any prefix
        EXPECT_EQ(error.fault.subcode, "v:Later"); // the innermost subcode, as the camera wrote it
        EXPECT_EQ(error.fault.subcodeNs, "urn:vendor");
        // With no English text to choose, the reason that is there is used instead of an empty
        // one.
        EXPECT_EQ(error.fault.reason, "occupé");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.label);
            EXPECT_EQ(parse(row.body, error), row.status);
            EXPECT_EQ(error.xmlStatus, row.xml);
            EXPECT_TRUE(error.fault.code.empty());
        }
    }
}

} // namespace
} // namespace tessaly::onvif
