// The device service client against a scripted HTTP server on 127.0.0.1: the Digest fallback,
// the clock offset in the UsernameToken, a silent server, a 20 MB body and a SOAP fault.
#include "base/unique_fd.h"
#include "onvif/device_service.h"
#include "onvif_samples.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessaly::onvif {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

// What the server does with one request: the bytes to send (empty: stay silent until the client
// leaves), and how many times to send them (a body streamed in pieces).
struct Answer
{
    std::string bytes;
    int repeat = 1;
};

std::string Http(int code, const std::string& body, const std::string& extraHeaders = {})
{
    return "HTTP/1.1 " + std::to_string(code) + (code == 200 ? " OK" : " Error") + "\r\n" + extraHeaders
        + "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

// Serves connections one after another, requests one after another on each, for at most 10 s.
class ScriptedHttpServer
{
public:
    explicit ScriptedHttpServer(std::function<Answer(const std::string&)> script)
        : m_script(std::move(script))
    {
        m_listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener.get(), 8) != 0
            || ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedHttpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/onvif/device_service"; }
    int Connections() const { return m_connections; }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    // One whole request (head and Content-Length body) from `fd`; false when the client left.
    bool ReadRequest(int fd, std::string& pending, std::string& request)
    {
        for (;;) {
            const size_t headEnd = pending.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                size_t bodyLength = 0;
                const size_t field = pending.find("Content-Length: ");
                if (field != std::string::npos && field < headEnd)
                    bodyLength = std::stoul(pending.substr(field + 16));
                if (pending.size() >= headEnd + 4 + bodyLength) {
                    request = pending.substr(0, headEnd + 4 + bodyLength);
                    pending.erase(0, request.size());
                    return true;
                }
            }
            if (m_stop || Clock::now() > m_end)
                return false;
            pollfd watch { fd, POLLIN, 0 };
            if (::poll(&watch, 1, 20) <= 0)
                continue;
            char chunk[8192];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            pending.append(chunk, static_cast<size_t>(got));
        }
    }

    void Serve(int fd)
    {
        std::string pending, request;
        while (ReadRequest(fd, pending, request)) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            const Answer answer = m_script(request);
            if (answer.bytes.empty()) {
                // Silent: hold the connection until the client gives up or the test ends.
                char scratch[512];
                while (!m_stop && Clock::now() < m_end) {
                    pollfd watch { fd, POLLIN, 0 };
                    if (::poll(&watch, 1, 20) > 0 && ::recv(fd, scratch, sizeof scratch, 0) <= 0)
                        return;
                }
                return;
            }
            for (int i = 0; i < answer.repeat; ++i) {
                if (m_stop || ::send(fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL) < 0)
                    return;
            }
        }
    }

    void Run()
    {
        m_end = Clock::now() + std::chrono::seconds(10);
        while (!m_stop && Clock::now() < m_end) {
            pollfd watch { m_listener.get(), POLLIN, 0 };
            if (::poll(&watch, 1, 20) <= 0)
                continue;
            UniqueFd connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.valid()) {
                ++m_connections;
                Serve(connection.get());
            }
        }
    }

    std::function<Answer(const std::string&)> m_script;
    UniqueFd m_listener;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    Clock::time_point m_end {};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// The fields of an "Authorization: Digest" header; empty when the request has none.
std::map<std::string, std::string> DigestFields(const std::string& request)
{
    std::map<std::string, std::string> fields;
    const size_t at = request.find("Authorization: Digest ");
    if (at == std::string::npos)
        return fields;
    const std::string line = request.substr(at + 22, request.find("\r\n", at) - at - 22);
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == ','))
            ++i;
        const size_t equals = line.find('=', i);
        if (equals == std::string::npos)
            break;
        const std::string key = line.substr(i, equals - i);
        std::string value;
        i = equals + 1;
        if (i < line.size() && line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            value = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const size_t comma = line.find(',', i);
            value = line.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
            i = comma == std::string::npos ? line.size() : comma;
        }
        fields[key] = value;
    }
    return fields;
}

const std::string kInformation = Envelope("<tds:GetDeviceInformationResponse><tds:Manufacturer>Tessaly Lab"
                                          "</tds:Manufacturer><tds:SerialNumber>SN7</tds:SerialNumber>"
                                          "</tds:GetDeviceInformationResponse>");

TEST(DeviceClientHttp, DigestOnlyAfterTheCameraAsksForIt)
{
    const std::string realm = "tessaly-cam", nonce = "5b6ea228dc0a";
    ScriptedHttpServer server([&](const std::string& request) {
        const auto fields = DigestFields(request);
        if (fields.empty())
            return Answer { Http(401, "",
                                 "WWW-Authenticate: Digest realm=\"" + realm + "\", qop=\"auth\", nonce=\"" + nonce
                                     + "\", algorithm=MD5\r\n") };
        const std::string ha1 = Md5Hex("admin:" + realm + ":pa:ss word");
        const std::string ha2 = Md5Hex("POST:" + fields.at("uri"));
        const std::string expected = Md5Hex(ha1 + ":" + nonce + ":" + fields.at("nc") + ":" + fields.at("cnonce") + ":"
                                            + fields.at("qop") + ":" + ha2);
        if (fields.at("response") != expected || fields.at("username") != "admin")
            return Answer { Http(401, "") };
        return Answer { Http(200, kInformation) };
    });
    DeviceClient client(server.Url());
    client.SetCredentials("admin", "pa:ss word");
    const auto reply = client.GetDeviceInformation();
    ASSERT_TRUE(reply.ok()) << static_cast<int>(reply.error.status);
    EXPECT_EQ(reply.value.serialNumber, "SN7");
    const std::vector<std::string> requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_TRUE(DigestFields(requests.front()).empty()); // the first try goes without HTTP authentication
    EXPECT_NE(requests.front().find("PasswordDigest"), std::string::npos); // but with the UsernameToken
    EXPECT_NE(requests.front().find("application/soap+xml; charset=utf-8; action=\"http://www.onvif.org/ver10/"
                                    "device/wsdl/GetDeviceInformation\""),
              std::string::npos);
    for (const std::string& request : requests)
        EXPECT_EQ(request.find("pa:ss word"), std::string::npos); // the password itself never travels
}

TEST(DeviceClientHttp, WithoutAChallengeNoSecondTry)
{
    ScriptedHttpServer server(
        [](const std::string&) { return Answer { Http(401, "", "WWW-Authenticate: Basic realm=\"x\"\r\n") }; });
    DeviceClient client(server.Url());
    client.SetCredentials("admin", "secret");
    const auto reply = client.GetDeviceInformation();
    EXPECT_EQ(reply.error.status, CallStatus::Unauthorized);
    EXPECT_EQ(reply.error.httpStatus, 401);
    EXPECT_EQ(server.Requests().size(), 1u); // no Basic: the password is never sent in the clear
}

TEST(DeviceClientHttp, CreatedFollowsTheCameraClock)
{
    const auto cameraNow = std::chrono::system_clock::now() + std::chrono::hours(5);
    const std::time_t cameraSeconds = std::chrono::system_clock::to_time_t(cameraNow);
    std::tm utc {};
    gmtime_r(&cameraSeconds, &utc);
    const std::string dateTime = Envelope(
        "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime><tt:Time><tt:Hour>"
        + std::to_string(utc.tm_hour) + "</tt:Hour><tt:Minute>" + std::to_string(utc.tm_min) + "</tt:Minute><tt:Second>"
        + std::to_string(utc.tm_sec) + "</tt:Second></tt:Time><tt:Date><tt:Year>" + std::to_string(utc.tm_year + 1900)
        + "</tt:Year><tt:Month>" + std::to_string(utc.tm_mon + 1) + "</tt:Month><tt:Day>" + std::to_string(utc.tm_mday)
        + "</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
    ScriptedHttpServer server([&](const std::string& request) {
        if (request.find("GetSystemDateAndTime") != std::string::npos)
            return Answer { Http(200, dateTime) };
        return Answer { Http(200, kInformation) };
    });
    DeviceClient client(server.Url());
    client.SetCredentials("admin", "secret");
    ASSERT_TRUE(client.GetSystemDateAndTime().ok());
    EXPECT_NEAR(static_cast<double>(client.ClockOffset()), 5 * 3600.0, 2.0);
    ASSERT_TRUE(client.GetDeviceInformation().ok());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("UsernameToken"), std::string::npos); // the clock is read without credentials
    const size_t created = requests[1].find("<wsu:Created>");
    ASSERT_NE(created, std::string::npos);
    const std::string stamp = requests[1].substr(created + 13, 20);
    bool near = false;
    for (int slack = -2; slack <= 2; ++slack)
        near = near || stamp == UtcTimestamp(cameraSeconds + slack);
    EXPECT_TRUE(near) << stamp;
}

TEST(DeviceClientHttp, FaultsAndBrokenServersEndBounded)
{
    struct Row
    {
        const char* label;
        Answer answer;
        CallStatus status;
    } rows[] = {
        { "SOAP fault with HTTP 400", { Http(400, NotAuthorizedFault()) }, CallStatus::Fault },
        { "HTTP 500 without a fault", { Http(500, "<html/>") }, CallStatus::HttpError },
        { "silent server", { "" }, CallStatus::TimedOut },
        // A 20 MB body announced and streamed: cut at the cap, long before its end.
        { "20 MB body",
          { "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: 20971520\r\n\r\n"
                + std::string(64 * 1024, ' '),
            320 },
          CallStatus::TooLarge },
        { "20 MB body without a length",
          { "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nConnection: close\r\n\r\n"
                + std::string(64 * 1024, ' '),
            320 },
          CallStatus::TooLarge },
        { "not HTTP", { "SSH-2.0-OpenSSH_9.2\r\n" }, CallStatus::Failed },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScriptedHttpServer server([&](const std::string&) { return row.answer; });
        HttpOptions options;
        options.totalTimeout = std::chrono::milliseconds(400);
        DeviceClient client(server.Url(), options);
        client.SetCredentials("admin", "secret");
        const auto start = Clock::now();
        const auto reply = client.GetDeviceInformation();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(reply.error.status, row.status);
        if (row.status == CallStatus::Fault) {
            EXPECT_EQ(reply.error.fault.subcode, "ter:NotAuthorized");
            EXPECT_EQ(reply.error.httpStatus, 400);
        }
    }
}

TEST(DeviceClientHttp, NoListenerIsAConnectFailure)
{
    // A port just freed on loopback: nothing listens there.
    UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    probe.reset();
    DeviceClient client("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/onvif/device_service");
    EXPECT_EQ(client.GetSystemDateAndTime().error.status, CallStatus::ConnectFailed);
    DeviceClient wrongScheme("file:///etc/passwd");
    EXPECT_EQ(wrongScheme.GetSystemDateAndTime().error.status, CallStatus::Failed);
}

TEST(DeviceClientHttp, ReadsOneCameraOverOneConnectionWithFreshNonces)
{
    const std::map<std::string, std::string> answers = {
        { "GetSystemDateAndTime",
          "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime/></tds:GetSystemDateAndTimeResponse>" },
        { "GetDeviceInformation", "<tds:GetDeviceInformationResponse/>" },
        { "GetNetworkInterfaces", "<tds:GetNetworkInterfacesResponse/>" },
        { "GetNetworkDefaultGateway", "<tds:GetNetworkDefaultGatewayResponse/>" },
        { "GetDNS", "<tds:GetDNSResponse/>" },
        { "GetHostname", "<tds:GetHostnameResponse/>" },
        { "GetNetworkProtocols", "<tds:GetNetworkProtocolsResponse/>" },
    };
    ScriptedHttpServer server([&](const std::string& request) {
        for (const auto& [operation, body] : answers) {
            if (request.find("<tds:" + operation + " ") != std::string::npos)
                return Answer { Http(200, Envelope(body)) };
        }
        return Answer { Http(500, "") };
    });
    DeviceClient client(server.Url());
    client.SetCredentials("admin", "secret");
    const auto start = Clock::now();
    EXPECT_TRUE(client.GetSystemDateAndTime().ok());
    EXPECT_TRUE(client.GetDeviceInformation().ok());
    EXPECT_TRUE(client.GetNetworkInterfaces().ok());
    EXPECT_TRUE(client.GetNetworkDefaultGateway().ok());
    EXPECT_TRUE(client.GetDns().ok());
    EXPECT_TRUE(client.GetHostname().ok());
    EXPECT_TRUE(client.GetNetworkProtocols().ok());
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    RecordProperty("read_settings_us", static_cast<int>(took.count()));
    EXPECT_EQ(server.Connections(), 1); // kept alive across the seven exchanges
    std::set<std::string> nonces;
    for (const std::string& request : server.Requests()) {
        const size_t at = request.find("Base64Binary\">");
        if (at != std::string::npos)
            nonces.insert(request.substr(at + 14, 24));
    }
    EXPECT_EQ(nonces.size(), 6u); // a camera that refuses a replayed nonce refuses none of ours
}

// https against openssl s_server with a self-signed certificate on 127.0.0.1.
TEST(DeviceClientHttp, UnverifiedCertificateIsRefusedUnlessAccepted)
{
    if (std::system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no openssl program";
    char pattern[] = "/tmp/tessaly-onvif-tls-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + dir
        + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    probe.reset();
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        const std::string accept = "127.0.0.1:" + port, cert = dir + "/cert.pem", key = dir + "/key.pem";
        ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(),
                 "-key", key.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until it listens, for at most 5 s.
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
        UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        listening = ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!listening)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string url = "https://127.0.0.1:" + port + "/onvif/device_service";
    HttpOptions options;
    options.totalTimeout = std::chrono::milliseconds(1000);
    DeviceClient strict(url, options);
    const CallStatus refused = strict.GetSystemDateAndTime().error.status;
    options.acceptUntrustedCertificate = true;
    DeviceClient lenient(url, options);
    const CallStatus accepted = lenient.GetSystemDateAndTime().error.status;
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(listening);
    EXPECT_EQ(refused, CallStatus::CertificateRefused);
    // Through the handshake to s_server, which answers GET only: the POST waits out its time.
    EXPECT_TRUE(accepted == CallStatus::TimedOut || accepted == CallStatus::BadResponse) << static_cast<int>(accepted);
}

// Whether the CA store that libcurl was built to read is there: a minimal system has none, and then
// a client that verifies can verify no certificate at all. Never fails.
bool HasCaStore()
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr)
        return false;
    const char* store = info->cainfo != nullptr ? info->cainfo : info->capath;
    return store != nullptr && ::access(store, R_OK) == 0;
}

// A peer on 127.0.0.1 that takes the ClientHello and then does not speak TLS: the handshake
// fails, which no certificate option mends, so it must not read as a refused certificate.
TEST(DeviceClientHttp, HandshakeWithANonTlsPeerIsNoCertificateFault)
{
    struct Case
    {
        const char* label;
        std::string reply; // sent once the ClientHello has arrived; empty: hang up at once
    };
    const Case cases[] = {
        { "plain HTTP", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" },
        { "junk bytes", std::string(64, '\x7f') },
        { "hangs up mid-handshake", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener.get(), 4), 0);
        ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        std::atomic<int> helloBytes { 0 };
        std::atomic<bool> done { false };
        // Answers every connection until the client is done, for at most 10 s.
        std::thread peer([&] {
            const auto end = Clock::now() + std::chrono::seconds(10);
            while (!done && Clock::now() < end) {
                pollfd watch { listener.get(), POLLIN, 0 };
                if (::poll(&watch, 1, 20) <= 0)
                    continue;
                UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!connection.valid())
                    continue;
                pollfd hello { connection.get(), POLLIN, 0 };
                char chunk[4096];
                if (::poll(&hello, 1, 2000) <= 0)
                    continue;
                const ssize_t got = ::recv(connection.get(), chunk, sizeof chunk, 0);
                if (got <= 0)
                    continue;
                helloBytes += static_cast<int>(got);
                if (!c.reply.empty())
                    ::send(connection.get(), c.reply.data(), c.reply.size(), MSG_NOSIGNAL);
                ::shutdown(connection.get(), SHUT_RDWR);
            }
        });
        HttpOptions options;
        options.totalTimeout = std::chrono::milliseconds(3000);
        const std::string url
            = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/onvif/device_service";
        DeviceClient strict(url, options);
        const CallStatus refused = strict.GetSystemDateAndTime().error.status;
        options.acceptUntrustedCertificate = true;
        DeviceClient lenient(url, options);
        const CallStatus accepted = lenient.GetSystemDateAndTime().error.status;
        done = true;
        peer.join();
        EXPECT_GT(helloBytes, 0); // the client did start a handshake
        // Without a CA store the verifying client stops at its missing store, before the peer's
        // bytes are judged: then no certificate can verify, which is what the refusal says.
        const CallStatus strictExpected
            = HasCaStore() ? CallStatus::TlsHandshakeFailed : CallStatus::CertificateRefused;
        EXPECT_EQ(refused, strictExpected) << static_cast<int>(refused);
        // Taking any certificate changes nothing: the option is no remedy here.
        EXPECT_EQ(accepted, CallStatus::TlsHandshakeFailed) << static_cast<int>(accepted);
    }
}

} // namespace
} // namespace tessaly::onvif
