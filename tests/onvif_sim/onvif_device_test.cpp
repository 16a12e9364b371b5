// The simulated ONVIF camera's own checks, apart from sockets: the UsernameToken digest against
// the published worked example, its reading of Probes, and its answers to credentials of every kind.
#include "camsim/camera_generation.h"
#include "camsim/onvif_device.h"
#include "camsim/sim_camera.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

namespace tessaly::camsim::onvif {
namespace {

// The worked example of the ONVIF application programmer's guide: a nonce, a creation time and
// the password "userpassword" give this digest.
TEST(OnvifDeviceTest, PasswordDigestMatchesTheWorkedExample)
{
    unsigned char nonce[32] {};
    const std::string nonceBase64 = "LKqI6G/AikKCQrN0zqZFlg==";
    // EVP_DecodeBlock writes three bytes for each four characters and counts the "=" padding as
    // zero bytes, so these 24 characters give 18. The 32-byte buffer leaves room for them.
    const int length = EVP_DecodeBlock(nonce, reinterpret_cast<const unsigned char*>(nonceBase64.data()),
                                       static_cast<int>(nonceBase64.size()));
    ASSERT_EQ(length, 18); // 16 bytes and two of padding
    // The digest is taken over the nonce's raw bytes, not its base64 text, so exactly 16 of the 18
    // decoded bytes are passed on. With the two padding zeros left in, the hash would differ from
    // the published one.
    EXPECT_EQ(PasswordDigest(std::string(reinterpret_cast<char*>(nonce), 16), "2010-09-16T07:50:45Z", "userpassword"),
              "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

// Builds a camera from the same kind of settings text that the --camera option takes. It returns a
// value, so it can't use ASSERT_TRUE, which needs a void function: settings that don't parse are
// recorded as a failure, but CameraFrom still runs on whatever was read.
Camera MakeCamera(const std::string& settings)
{
    SimCamera sim;
    std::string error;
    EXPECT_TRUE(ParseCameraSettings(settings, "admin", sim, error)) << error;
    return CameraFrom(sim, 0);
}

// Both arguments are pasted in as markup: `messageId` is a whole a:MessageID element or nothing,
// and `typesAndScopes` is what stands inside the Probe. Only the prefixes s, a and p are declared
// here, so a case that uses another prefix in Types has to declare it itself, or leave it
// undeclared on purpose.
std::string ProbeWith(const std::string& messageId, const std::string& typesAndScopes)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><s:Header>"
           "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
        + messageId + "</s:Header><s:Body><p:Probe xmlns:p=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
        + typesAndScopes + "</p:Probe></s:Body></s:Envelope>";
}

// Each case goes straight to ReadProbe, with no socket in between. The camera's name and location
// hold a space, so the scope cases also show how the settings are turned into scope URIs: "Lab
// Cam" must match as Lab%20Cam. Scopes match by whole path segments, so "Lab" alone isn't enough,
// while "location/" matches with no value after it.
TEST(OnvifDeviceTest, AnswersTheProbesWhoseTypesAndScopesItHas)
{
    const Camera camera = MakeCamera("sn=C1,ip=192.168.1.20,name=Lab Cam,onvif=1,onvif.location=Room 4");
    const std::string id = "<a:MessageID>urn:uuid:1</a:MessageID>";
    struct Case
    {
        const char* label;
        std::string datagram;
        bool answer;
    };
    // The last case puts a DOCTYPE between the XML declaration and the envelope. The declaration
    // <?xml version="1.0"?> is 21 characters long, so substr(21) drops the one ProbeWith wrote and
    // the new text supplies its own. If ProbeWith's opening changes, that number must change too.
    const Case cases[] = {
        { "no Types", ProbeWith(id, ""), true },
        { "onvif-util's own: the prefix declared on Types",
          ProbeWith(id,
                    "<d:Types xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
                    "xmlns:dp0=\"http://www.onvif.org/ver10/network/wsdl\">dp0:NetworkVideoTransmitter</d:Types>"),
          true },
        { "both types, another prefix",
          ProbeWith(
              id,
              "<p:Types xmlns:n=\"http://www.onvif.org/ver10/network/wsdl\" "
              "xmlns:t=\"http://www.onvif.org/ver10/device/wsdl\"> n:NetworkVideoTransmitter t:Device </p:Types>"),
          true },
        { "the right local name in another namespace",
          ProbeWith(id, "<p:Types xmlns:n=\"urn:other\">n:NetworkVideoTransmitter</p:Types>"), false },
        { "an undeclared prefix", ProbeWith(id, "<p:Types>dn:NetworkVideoTransmitter</p:Types>"), false },
        { "a scope it has, by its first segments",
          ProbeWith(id, "<p:Scopes>onvif://www.onvif.org/location/</p:Scopes>"), true },
        { "its percent-encoded name", ProbeWith(id, "<p:Scopes>onvif://www.onvif.org/name/Lab%20Cam</p:Scopes>"),
          true },
        { "a part of a segment is no match", ProbeWith(id, "<p:Scopes>onvif://www.onvif.org/name/Lab</p:Scopes>"),
          false },
        { "no MessageID", ProbeWith("", ""), false },
        { "not XML", "<s:Envelope", false },
        { "a document type declaration",
          "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY e \"x\">]>" + ProbeWith(id, "").substr(21), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ProbeDecision decision = ReadProbe(camera, c.datagram);
        EXPECT_EQ(decision.answer, c.answer) << decision.why;
        // relatesTo must repeat the Probe's MessageID, by which the client pairs the answer with
        // its question. It is checked only for Probes that get an answer.
        if (c.answer) {
            EXPECT_EQ(decision.relatesTo, "urn:uuid:1");
        }
    }
}

// Makes the s:Header with a UsernameToken. The type decides what the Password element carries: for
// "PasswordDigest" the digest of nonce, `created` and password, for anything else the password as
// it stands. The prefix s is not declared here, so the result can be read only inside Request's
// envelope.
std::string Token(const std::string& user, const std::string& password, const std::string& created,
                  const std::string& type = "PasswordDigest")
{
    const std::string nonce = "0123456789abcdef";
    unsigned char nonceText[32] {};
    // The 16-byte nonce becomes 24 base64 characters, and EVP_EncodeBlock adds a terminating NUL,
    // which lets the buffer be appended as a C string below. A longer nonce needs a larger buffer:
    // 32 bytes hold the text of at most 21.
    EVP_EncodeBlock(nonceText, reinterpret_cast<const unsigned char*>(nonce.data()), static_cast<int>(nonce.size()));
    return "<s:Header><w:Security xmlns:w=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-secext-1.0.xsd\" xmlns:u=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><w:UsernameToken><w:Username>"
        + user
        + "</w:Username><w:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
          "oasis-200401-wss-username-token-profile-1.0#"
        + type + "\">" + (type == "PasswordDigest" ? PasswordDigest(nonce, created, password) : password)
        + "</w:Password><w:Nonce>" + reinterpret_cast<char*>(nonceText) + "</w:Nonce><u:Created>" + created
        + "</u:Created></w:UsernameToken></w:Security></s:Header>";
}

// Declares s and tds but not tt, so an operation that uses tt: must declare it on its own element,
// as the SetNetworkInterfaces text below does.
std::string Request(const std::string& header, const std::string& operation)
{
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
        + header + "<s:Body>" + operation + "</s:Body></s:Envelope>";
}

// Time is an argument of Answer, so the cases run at one fixed moment and don't depend on the
// machine's clock. They pin down both the HTTP status and the verdict: a bad or missing token
// gives 400 with a SOAP fault, while a camera that requires HTTP Digest gives 401 even for a token
// that would otherwise be valid.
TEST(OnvifDeviceTest, ChecksCredentialsAgainstItsOwnClock)
{
    const time_t now = 1'800'000'000; // 2027-01-15T08:00:00Z
    const std::string atNow = "2027-01-15T08:00:00Z";
    struct Case
    {
        const char* label;
        const char* settings;
        std::string header;
        const char* operation;
        int status;
        const char* verdict;
    };
    const char* base = "sn=C1,ip=192.168.1.20,onvif=1,pswd=secret";
    // Created is compared as an instant, not as text: 09:00:00.250+01:00 is a quarter of a second
    // after 08:00:00Z and passes. With onvif.clock=86400 the camera believes it is
    // 2027-01-16T08:00:00Z, so a token made from `now` is a day old to it, and one dated the 16th
    // is fresh.
    const Case cases[] = {
        { "a valid token", base, Token("admin", "secret", atNow), "<tds:GetDeviceInformation/>", 200, "ok" },
        { "with fractions and a zone", base, Token("admin", "secret", "2027-01-15T09:00:00.250+01:00"),
          "<tds:GetDeviceInformation/>", 200, "ok" },
        { "a wrong password", base, Token("admin", "admin", atNow), "<tds:GetDeviceInformation/>", 400,
          "refused-password" },
        { "another user", base, Token("root", "secret", atNow), "<tds:GetDeviceInformation/>", 400, "refused-user" },
        { "Created six minutes early", base, Token("admin", "secret", "2027-01-15T07:54:00Z"),
          "<tds:GetDeviceInformation/>", 400, "refused-stale" },
        { "a plain-text password", base, Token("admin", "secret", atNow, "PasswordText"), "<tds:GetDeviceInformation/>",
          400, "refused-plain-text" },
        { "no token", base, "", "<tds:GetDeviceInformation/>", 400, "refused-missing" },
        { "no token for the clock", base, "", "<tds:GetSystemDateAndTime/>", 200, "pre-auth" },
        { "a valid token where Digest is required", "sn=C1,ip=192.168.1.20,onvif=1,pswd=secret,onvif.auth=digest",
          Token("admin", "secret", atNow), "<tds:GetDeviceInformation/>", 401, "refused-needs-digest" },
        { "a camera whose clock is a day ahead, Created from the PC's clock",
          "sn=C1,ip=192.168.1.20,onvif=1,pswd=secret,onvif.clock=86400", Token("admin", "secret", atNow),
          "<tds:GetDeviceInformation/>", 400, "refused-stale" },
        { "the same camera, Created from its own clock", "sn=C1,ip=192.168.1.20,onvif=1,pswd=secret,onvif.clock=86400",
          Token("admin", "secret", "2027-01-16T08:00:00Z"), "<tds:GetDeviceInformation/>", 200, "ok" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new camera for each case keeps one request from influencing the next.
        Camera camera = MakeCamera(c.settings);
        HttpRequest request { "POST", "/onvif/device_service", "", Request(c.header, c.operation) };
        const HttpAnswer answer = Answer(camera, request, now);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.verdict, c.verdict);
        if (c.status == 400) {
            EXPECT_NE(answer.body.find("<env:Value>ter:NotAuthorized</env:Value>"), std::string::npos) << answer.body;
        }
    }
}

// onvif-util's SetNetworkInterfaces: the arguments in tt: where the WSDL says tds:, DHCP first.
TEST(OnvifDeviceTest, TakesANewAddressOnlyOnReboot)
{
    Camera camera = MakeCamera("sn=C1,ip=192.168.1.20,onvif=1");
    const std::string set = "<tds:SetNetworkInterfaces xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
                            "<tt:InterfaceToken>eth0</tt:InterfaceToken><tt:NetworkInterface><tt:Enabled>true"
                            "</tt:Enabled><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:DHCP>false</tt:DHCP><tt:Manual>"
                            "<tt:Address>10.10.3.4</tt:Address><tt:PrefixLength>16</tt:PrefixLength></tt:Manual>"
                            "</tt:IPv4></tt:NetworkInterface></tds:SetNetworkInterfaces>";
    // The same `now` dates the token and is handed to Answer, so the token's age is zero however
    // slowly the test runs.
    const time_t now = std::time(nullptr);
    char created[32];
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    HttpRequest request { "POST", "/onvif/device_service", "", Request(Token("admin", "admin", created), set) };
    const HttpAnswer answer = Answer(camera, request, now);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_NE(answer.body.find("<tds:RebootNeeded>true</tds:RebootNeeded>"), std::string::npos);
    // The request has succeeded, but the address in use must still be the old one: the new values
    // only wait until Reboot applies them.
    EXPECT_EQ(camera.network.address, "192.168.1.20");
    Reboot(camera);
    EXPECT_EQ(camera.network.address, "10.10.3.4");
    EXPECT_EQ(camera.network.prefixLength, 16);
    // The service address has to be derived from the address now in use, since this is where
    // clients are sent after the move.
    EXPECT_EQ(DeviceXAddr(camera), "http://10.10.3.4:8080/onvif/device_service");
}

// --onvif-count's cameras speak ONVIF alone: no CTP reply, no CTP service port, no set-IP; each has
// an endpoint reference of its own.
TEST(OnvifDeviceTest, GeneratedOnvifCamerasAreSilentOnCtpAndEachHasItsOwnEndpoint)
{
    GeneratedCameras how;
    how.count = 1;
    how.onvifCount = 3;
    std::vector<SimCamera> cameras;
    std::string error;
    ASSERT_TRUE(GenerateCameras(how, "admin", cameras, error)) << error;
    ASSERT_EQ(cameras.size(), 4u);
    EXPECT_FALSE(cameras[0].onvif.enabled);
    std::vector<std::string> endpoints;
    // The one ordinary camera comes first in the list, at index 0, and the three ONVIF ones follow
    // at 1 to 3.
    for (size_t i = 1; i < cameras.size(); ++i) {
        SCOPED_TRACE("ONVIF camera " + std::to_string(i));
        const SimCamera& camera = cameras[i];
        EXPECT_TRUE(camera.onvif.enabled && camera.onvif.only);
        EXPECT_EQ(camera.replyFault, ReplyFault::Silent);
        EXPECT_FALSE(EndpointOf(camera, camera.interfaces[0]).has_value());
        // The request carries the camera's own serial number and address, and the password given
        // to GenerateCameras, so that a refusal can't be put down to a mismatch in them.
        SetIpRequest request;
        request.sn = camera.interfaces[0].values[1].value_or("");
        request.interfaceIp = camera.interfaces[0].values[4].value_or("");
        request.pswd = "admin";
        // HandleSetIp may change the camera it is given, so it gets a copy and the generated one
        // stays as it was for the checks that follow.
        SimCamera copy = camera;
        SetIpDecision decision;
        EXPECT_FALSE(HandleSetIp(copy, request, decision, nullptr));
        EXPECT_EQ(camera.onvif.endpoint.rfind("urn:uuid:", 0), 0u) << camera.onvif.endpoint;
        // Each endpoint is compared with those collected before it, which covers every pair once.
        for (const std::string& other : endpoints)
            EXPECT_NE(camera.onvif.endpoint, other);
        endpoints.push_back(camera.onvif.endpoint);
    }
    EXPECT_EQ(cameras[1].interfaces[0].values[4].value_or(""), "10.10.128.1");
}

} // namespace
} // namespace tessaly::camsim::onvif
