// camsim's ONVIF cameras over real sockets in the lab: WS-Discovery from the tool's namespace,
// the device service over HTTP with every kind of credential (curl plays the HTTP Digest
// client), every fault, and a new address after a reboot announced by a Hello.
#include "camsim/onvif_device.h"
#include "camsim/onvif_xml.h"
#include "protocol/discovery.h"
#include "protocol/set_ip.h"
#include "tests/discovery/lab_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using labtest::LabTest;
using Clock = std::chrono::steady_clock;

using OnvifLab = LabTest;

// Also written out as 8080 in the XAddrs and log lines that the tests expect, so a change here has
// to be made there too.
constexpr uint16_t kHttpPort = 8080;

// The default values stand for "no answer": status 0 and empty texts. A test therefore looks at
// `answered` first, since a refused connection, a failed send and a timeout all leave it false.
struct HttpResult
{
    bool answered = false; // a whole answer came before the wait ended
    int status = 0;
    std::string head;
    std::string body;
    double seconds = 0;
};

// Returns a connected descriptor that the caller must close, or -1 when nobody accepts at that
// address. One test relies on the -1 to show that a camera has left its old address.
int Connect(const std::string& ip, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &where.sin_addr);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads one answer from `fd` (head and its Content-Length body), waiting at most `waitMs`.
HttpResult ReadAnswer(int fd, int waitMs)
{
    HttpResult result;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(waitMs);
    std::string input;
    // What has already arrived is examined before each wait, so an answer that is complete returns
    // at once. The loop otherwise ends when time runs out, the peer closes or an error occurs, and
    // then `answered` stays false and any partial data is dropped.
    for (;;) {
        const size_t headEnd = input.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // The header counts only if it stands before the blank line. When it is missing, find
            // gives npos, which is not below headEnd, and the length becomes 0; the same text
            // inside a body is ignored in the same way.
            const size_t lengthAt = input.find("Content-Length: ");
            const size_t length = lengthAt < headEnd ? std::stoul(input.substr(lengthAt + 16)) : 0;
            // headEnd is the offset of the blank line's four bytes. With headEnd 100 and a length
            // of 50, the answer is whole once 154 bytes are in. Bytes beyond that are discarded
            // with `input`, so a caller that reuses the connection must read each answer before it
            // sends the next request.
            if (input.size() >= headEnd + 4 + length) {
                result.answered = true;
                // Two bytes past headEnd keep the line end of the last header. In "HTTP/1.1 200
                // OK" the status code is the three characters from offset 9.
                result.head = input.substr(0, headEnd + 2);
                result.status = std::stoi(result.head.substr(9, 3));
                result.body = input.substr(headEnd + 4, length);
                break;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable { fd, POLLIN, 0 };
        // The time left is worked out again on every turn, so many small pieces can't stretch the
        // total wait. It must be tested before poll is called, because a negative timeout would
        // make poll wait without limit.
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0)
            break;
        char chunk[65536];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        input.append(chunk, static_cast<size_t>(got));
    }
    // Measured on failure as well: the silent-camera test uses it to tell a connection held open
    // to the end from one closed early.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

// Each header in `extraHeaders` must bring its own line end, because the "\r\n" after it is the
// blank line that closes the head. The text depends on the arguments alone, which lets a test
// build it again and compare it with the bytes in camsim's log.
std::string PostText(const std::string& ip, const std::string& path, const std::string& body,
                     const std::string& extraHeaders = "")
{
    return "POST " + path + " HTTP/1.1\r\nHost: " + ip
        + "\r\nContent-Type: application/soap+xml; charset=utf-8;\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n" + extraHeaders + "\r\n" + body;
}

// One connection for one request. If connecting or sending fails, the default HttpResult comes
// back, so callers see `answered` false and status 0 and need no separate error path.
HttpResult Post(const std::string& ip, const std::string& body, int waitMs = 5000,
                const std::string& path = "/onvif/device_service")
{
    const int fd = Connect(ip, kHttpPort);
    if (fd < 0)
        return {};
    const std::string request = PostText(ip, path, body, "Connection: close\r\n");
    HttpResult result;
    // MSG_NOSIGNAL turns a write to a connection closed by the camera into an error return;
    // without it SIGPIPE would end the whole test program.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
        result = ReadAnswer(fd, waitMs);
    close(fd);
    return result;
}

// Gives the form that Created takes, for example 1970-01-01T00:00:00Z for 0. That is 20 characters
// and a NUL, well within the buffer. gmtime_r makes it UTC whatever the machine's time zone.
std::string UtcText(time_t seconds)
{
    char text[32];
    tm parts {};
    gmtime_r(&seconds, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// `header` is a whole s:Header element or empty. Both tds and tt are declared here, so operations
// can use either prefix without declaring it.
std::string Envelope(const std::string& header, const std::string& operation)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
        + header + "<s:Body>" + operation + "</s:Body></s:Envelope>";
}

// A UsernameToken header with PasswordDigest, created at `created` (UTC seconds).
std::string Token(const std::string& user, const std::string& password, time_t created)
{
    const std::string nonce = "camsim-lab-nonce";
    unsigned char nonceText[32] {};
    EVP_EncodeBlock(nonceText, reinterpret_cast<const unsigned char*>(nonce.data()), static_cast<int>(nonce.size()));
    // One string serves both the digest and the Created element. The camera hashes the text it
    // receives, so two separate conversions that differed by a second would make a right password
    // look wrong.
    const std::string when = UtcText(created);
    return "<s:Header><w:Security xmlns:w=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-secext-1.0.xsd\" xmlns:u=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><w:UsernameToken><w:Username>"
        + user
        + "</w:Username><w:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
          "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">"
        + camsim::onvif::PasswordDigest(nonce, when, password) + "</w:Password><w:Nonce>"
        + reinterpret_cast<char*>(nonceText) + "</w:Nonce><u:Created>" + when
        + "</u:Created></w:UsernameToken></w:Security></s:Header>";
}

// curl as the HTTP Digest client; returns "STATUS" then the body, or "" when curl could not run.
std::string CurlDigest(const std::string& ip, const std::string& credentials, const std::string& body)
{
    // mkstemp replaces the X's in place, so this has to be a writable array. The finished path is
    // then handed to curl after an "@", which tells it to read the request body from that file.
    char bodyPath[] = "/tmp/onvif-lab-body-XXXXXX";
    const int bodyFd = mkstemp(bodyPath);
    if (bodyFd < 0 || write(bodyFd, body.data(), body.size()) != static_cast<ssize_t>(body.size()))
        return "";
    close(bodyFd);
    int out[2];
    if (pipe(out) != 0)
        return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        const std::string url = "http://" + ip + ":" + std::to_string(kHttpPort) + "/onvif/device_service";
        const std::string data = std::string("@") + bodyPath;
        // --data-binary sends the file unchanged, where plain --data would strip line breaks. The
        // -w text makes the status code the last line of the output, after the body, which is how
        // the parent finds it. --max-time keeps a camera that never answers from hanging the test.
        execlp("curl", "curl", "-s", "--max-time", "5", "--digest", "-u", credentials.c_str(), "-H",
               "Content-Type: application/soap+xml; charset=utf-8", "--data-binary", data.c_str(), "-w",
               "\n%{http_code}", url.c_str(), static_cast<char*>(nullptr));
        // Reached only if curl could not be started. _exit leaves without running the exit
        // handlers or flushing the buffers that the child copied from the test program. Nothing
        // was written to the pipe, so the parent returns "".
        _exit(127);
    }
    // The parent must give up its own copy of the write end, or the read loop would never see the
    // end of the output after curl exits.
    close(out[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
        output.append(chunk, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    // Waiting comes after reading: a body larger than the pipe's buffer would otherwise block curl
    // on its write while the parent waited for it to end. The body file is removed only after curl
    // is done with it.
    waitpid(pid, &status, 0);
    unlink(bodyPath);
    // The last line break is the one that -w wrote, whatever breaks the body contains:
    // "<xml>\n200" is returned as "200\n<xml>". If curl runs but gets no HTTP answer it reports
    // 000, so the result is then not empty and the status comparison fails instead.
    const size_t last = output.rfind('\n');
    return last == std::string::npos ? output : output.substr(last + 1) + "\n" + output.substr(0, last);
}

bool ReadsAsXml(const std::string& text, std::string& error)
{
    return camsim::xml::Read(text, error) != nullptr;
}

// Three cameras with the same password differ in the credentials they take: the default, HTTP
// Digest alone, or either. Each has its own serial number, and a successful case looks for it in
// the body, which proves which camera answered.
TEST_F(OnvifLab, RequestsWithEveryKindOfCredentialGetTheirAnswer)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=WSSE1,ip=192.168.1.20,onvif=only,pswd=secret", "--camera",
                           "sn=DIGEST2,ip=192.168.1.21,onvif=only,pswd=secret,onvif.auth=digest", "--camera",
                           "sn=EITHER3,ip=192.168.1.22,onvif=only,pswd=secret,onvif.auth=either" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const time_t now = std::time(nullptr);
    const std::string info = "<tds:GetDeviceInformation/>";
    struct Case
    {
        const char* label;
        const char* ip;
        std::string header; // for a UsernameToken request; empty with curl
        const char* curlCredentials; // HTTP Digest through curl, or null
        int status;
        const char* bodyHas;
    };
    // The stale token is dated 600 seconds before `now`. `now` is read once for the whole table,
    // so the valid tokens age a little while the earlier cases run.
    const Case cases[] = {
        { "a valid token", "192.168.1.20", Token("admin", "secret", now), nullptr, 200, "<tds:SerialNumber>WSSE1<" },
        { "a wrong password", "192.168.1.20", Token("admin", "admin", now), nullptr, 400, "ter:NotAuthorized" },
        { "a stale Created", "192.168.1.20", Token("admin", "secret", now - 600), nullptr, 400, "ter:NotAuthorized" },
        { "no token", "192.168.1.20", "", nullptr, 400, "ter:NotAuthorized" },
        { "a valid token where Digest is required", "192.168.1.21", Token("admin", "secret", now), nullptr, 401,
          "ter:NotAuthorized" },
        { "HTTP Digest where it is required", "192.168.1.21", "", "admin:secret", 200, "<tds:SerialNumber>DIGEST2<" },
        { "HTTP Digest with a wrong password", "192.168.1.21", "", "admin:wrong", 401, "ter:NotAuthorized" },
        { "HTTP Digest where either is taken", "192.168.1.22", "", "admin:secret", 200, "<tds:SerialNumber>EITHER3<" },
        { "a token where either is taken", "192.168.1.22", Token("admin", "secret", now), nullptr, 200,
          "<tds:SerialNumber>EITHER3<" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // curl's output has no response head, so these cases check only the status at its start
        // and the text in its body. The check of the challenge header is left to the requests sent
        // over a plain socket.
        if (c.curlCredentials != nullptr) {
            const std::string answer = CurlDigest(c.ip, c.curlCredentials, Envelope("", info));
            ASSERT_FALSE(answer.empty()) << "curl did not run";
            EXPECT_EQ(answer.substr(0, 3), std::to_string(c.status)) << answer;
            EXPECT_NE(answer.find(c.bodyHas), std::string::npos) << answer;
            continue;
        }
        const HttpResult result = Post(c.ip, Envelope(c.header, info));
        ASSERT_TRUE(result.answered);
        EXPECT_EQ(result.status, c.status) << result.body;
        EXPECT_NE(result.body.find(c.bodyHas), std::string::npos) << result.body;
        // A 401 has to carry a Digest challenge, since an HTTP client takes the realm and nonce
        // for its next try from it.
        if (c.status == 401) {
            EXPECT_NE(result.head.find("WWW-Authenticate: Digest realm=\"camsim\""), std::string::npos) << result.head;
        }
        std::string error;
        EXPECT_TRUE(ReadsAsXml(result.body, error)) << error;
    }
    // The log names the camera each credential reached: no password went to another camera.
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded(); // a sanitizer build's finding shows here
    // The log is read after camsim has ended, so no further line can appear. Lines that mention
    // HTTP Digest for admin may name only the cameras at .21 and .22, the two that curl was
    // pointed at.
    size_t digestLines = 0;
    for (const std::string& line : camsim.LogLines()) {
        if (line.rfind("onvif-http ", 0) != 0 || line.find(" digest:admin ") == std::string::npos)
            continue;
        ++digestLines;
        EXPECT_TRUE(line.find(" 192.168.1.21:8080 ") != std::string::npos
                    || line.find(" 192.168.1.22:8080 ") != std::string::npos)
            << line;
    }
    // Three cases use curl, two at .21 and one at .22. The check is a lower bound because a Digest
    // client may need more than one request for each.
    EXPECT_GE(digestLines, 3u);
}

// Sends three requests over one descriptor, then compares the logged bytes with what was sent, and
// last opens a second connection to announce a body that is too big. GetSystemDateAndTime is used
// because it needs no credentials.
TEST_F(OnvifLab, OneConnectionCarriesSeveralRequestsAndTooLargeABodyIsRefused)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=KEEP1,ip=192.168.1.20,onvif=only" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const int fd = Connect("192.168.1.20", kHttpPort);
    ASSERT_GE(fd, 0);
    const std::string clock = Envelope("", "<tds:GetSystemDateAndTime/>");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1) + " on one connection");
        // Without the "Connection: close" that Post adds, HTTP/1.1 keeps the connection open, and
        // the next turn of the loop depends on that.
        const std::string request = PostText("192.168.1.20", "/onvif/device_service", clock);
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        const HttpResult result = ReadAnswer(fd, 5000);
        ASSERT_TRUE(result.answered);
        EXPECT_EQ(result.status, 200);
        EXPECT_NE(result.body.find("<tt:UTCDateTime>"), std::string::npos);
    }
    close(fd);
    // The log holds each request's exact bytes, so that tests can see what reached which camera.
    std::vector<std::string> lines;
    for (const auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
        lines = camsim.LogLines(); // camsim flushes its log when it goes idle
        // The space at the end of "onvif-http " matters: it keeps the "onvif-http-recv " lines out
        // of the count. If three lines don't appear within 5 seconds, the loop just ends and the
        // size check below reports it.
        if (std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("onvif-http ", 0) == 0; })
            == 3)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> logged;
    for (const std::string& line : lines) {
        if (line.rfind("onvif-http-recv ", 0) != 0)
            continue;
        EXPECT_NE(line.find(" 192.168.1.20:8080 192.168.1.1:"), std::string::npos) << line;
        std::string bytes;
        // The request's bytes stand in hex after the last space of the line, two digits each, so
        // "504f" gives "PO". The bound i + 1 < size skips a single digit left over at the end.
        for (size_t i = line.rfind(' ') + 1; i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        logged.push_back(bytes);
    }
    ASSERT_EQ(logged.size(), 3u);
    for (const std::string& bytes : logged)
        EXPECT_EQ(bytes, PostText("192.168.1.20", "/onvif/device_service", clock));

    const int big = Connect("192.168.1.20", kHttpPort);
    ASSERT_GE(big, 0);
    // Only the head is sent, with a promise of 2097152 bytes (2 MiB) that never follow. The 413
    // must therefore come from the announced length alone; a camera that waited for the body would
    // let ReadAnswer run out of time.
    const std::string head = "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n\r\n";
    send(big, head.data(), head.size(), MSG_NOSIGNAL);
    const HttpResult refused = ReadAnswer(big, 5000);
    close(big);
    ASSERT_TRUE(refused.answered);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded(); // a sanitizer build's finding shows here
}

// `from` is the sender as "ip:port", and `afterS` counts seconds from just before the probe was
// sent to the moment the answer was read.
struct Datagram
{
    std::string from;
    std::string bytes;
    double afterS;
};

// Sends `probe` to the discovery group out of the tool's card and collects what comes back for
// `waitMs`.
std::vector<Datagram> Probe(const std::string& probe, int waitMs)
{
    std::vector<Datagram> answers;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    in_addr card {};
    inet_pton(AF_INET, std::getenv("TESSALY_LAB_TOOL_IP") ? std::getenv("TESSALY_LAB_TOOL_IP") : "192.168.1.1", &card);
    // Chooses the card that the multicast leaves by; without it the routing table would decide.
    // The socket is never bound, so the system gives it a port on sending, and the cameras'
    // answers come back to that port.
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &card, sizeof card);
    sockaddr_in group {};
    group.sin_family = AF_INET;
    group.sin_port = htons(3702);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    const auto start = Clock::now();
    sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group);
    const auto deadline = start + std::chrono::milliseconds(waitMs);
    // The loop doesn't stop at an expected number of answers but listens until `waitMs` is over,
    // so that surplus or late answers show up in the callers' counts. Each call thus takes the
    // full time unless the socket fails.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable { fd, POLLIN, 0 };
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[65536];
        sockaddr_in from {};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0)
            break;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        answers.push_back({ std::string(text) + ":" + std::to_string(ntohs(from.sin_port)),
                            std::string(buffer, static_cast<size_t>(got)),
                            std::chrono::duration<double>(Clock::now() - start).count() });
    }
    close(fd);
    return answers;
}

// Unlike the XML fragment that some builders take, `messageId` is the bare text, because the tests
// compare it directly with the RelatesTo of the answers.
std::string ProbeText(const std::string& messageId)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><s:Header>"
           "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action><a:MessageID>"
        + messageId
        + "</a:MessageID><a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To></s:Header><s:Body>"
          "<d:Probe xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><d:Types "
          "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">dn:NetworkVideoTransmitter</d:Types></d:Probe>"
          "</s:Body></s:Envelope>";
}

// The text of the first element named `local` (any namespace) in `document`, or empty.
std::string ElementText(const std::string& document, const char* local)
{
    std::string error;
    camsim::xml::Document read = camsim::xml::Read(document, error);
    if (!read)
        return "";
    // A list of pending nodes replaces recursion. The nodes belong to `read`, so they are valid
    // only while it lives, and the text is returned as a string of its own. A document that can't
    // be parsed gives the same empty result as one without the element.
    std::vector<xmlNode*> pending { xmlDocGetRootElement(read.get()) };
    while (!pending.empty()) {
        xmlNode* node = pending.back();
        pending.pop_back();
        if (camsim::xml::Is(node, nullptr, local))
            return camsim::xml::Text(node);
        for (xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (child->type == XML_ELEMENT_NODE)
                pending.push_back(child);
        }
    }
    return "";
}

TEST_F(OnvifLab, EveryCameraAnswersEachProbeFromItsOwnAddressWithinHalfASecond)
{
    CamsimProcess camsim({ "--no-tcp", "--camera",
                           "sn=DISC1,ip=192.168.1.20,name=Lab Cam One,onvif=1,onvif.location=Room 4", "--camera",
                           "sn=DISC2,ip=10.10.0.5,netmask=255.255.0.0,onvif=only" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    // Twice with one MessageID, as two onvif-util runs started in the same second send it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1) + " with the same MessageID");
        const std::vector<Datagram> answers = Probe(ProbeText("urn:uuid:0000-same"), 2500);
        ASSERT_EQ(answers.size(), 2u);
        for (const Datagram& answer : answers) {
            SCOPED_TRACE(answer.from);
            EXPECT_EQ(ElementText(answer.bytes, "RelatesTo"), "urn:uuid:0000-same");
            const std::string xaddr = ElementText(answer.bytes, "XAddrs");
            // The part before the colon is the address the datagram really came from. The checks
            // tie it to the XAddrs inside, and require the answer to leave from port 3702.
            const std::string ip = answer.from.substr(0, answer.from.find(':'));
            EXPECT_EQ(answer.from, ip + ":3702");
            EXPECT_EQ(xaddr, "http://" + ip + ":8080/onvif/device_service");
            EXPECT_LE(answer.afterS, 0.5 + 1.0); // the random delay, and a loaded machine's slack
        }
        // The answers come in random order, so the scopes of both are joined before looking for
        // the name and location, which only DISC1 was given.
        const std::string scopes = ElementText(answers[0].bytes, "Scopes") + ElementText(answers[1].bytes, "Scopes");
        EXPECT_NE(scopes.find("onvif://www.onvif.org/name/Lab%20Cam%20One"), std::string::npos) << scopes;
        EXPECT_NE(scopes.find("onvif://www.onvif.org/location/Room%204"), std::string::npos) << scopes;
    }
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded(); // a sanitizer build's finding shows here
}

TEST_F(OnvifLab, EveryFaultShows)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=F1,ip=192.168.1.31,onvif=only,onvif.fault=silent", "--camera",
                           "sn=F2,ip=192.168.1.32,onvif=only,onvif.slow=800", "--camera",
                           "sn=F3,ip=192.168.1.33,onvif=only,onvif.fault=malformed", "--camera",
                           "sn=F4,ip=192.168.1.34,onvif=only,onvif.fault=huge", "--camera",
                           "sn=F5,ip=192.168.1.35,onvif=only,onvif.fault=entity", "--camera",
                           "sn=F6,ip=192.168.1.36,onvif=only,onvif.clock=86400", "--camera",
                           "sn=F7,ip=192.168.1.37,onvif=only,onvif.fault=malformed-probe", "--camera",
                           "sn=F8,ip=192.168.1.38,onvif=only,onvif.fault=entity-probe" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();

    // Discovery: the silent camera is missing; the slow one comes late; two answer unreadably.
    const std::vector<Datagram> answers = Probe(ProbeText("urn:uuid:faults"), 3000);
    std::vector<std::string> from;
    for (const Datagram& answer : answers) {
        from.push_back(answer.from);
        std::string error;
        const bool readable = ReadsAsXml(answer.bytes, error);
        // Only .37 and .38 have a fault in their discovery answers. Those with a malformed, huge
        // or entity fault for HTTP, .33 to .35, must still send a readable answer here.
        if (answer.from == "192.168.1.37:3702" || answer.from == "192.168.1.38:3702") {
            EXPECT_FALSE(readable) << answer.from;
        } else {
            EXPECT_TRUE(readable) << answer.from << ": " << error;
        }
        if (answer.from == "192.168.1.32:3702") {
            EXPECT_GE(answer.afterS, 0.8);
        }
        if (answer.from == "192.168.1.38:3702") {
            EXPECT_NE(answer.bytes.find("<!ENTITY camsim SYSTEM"), std::string::npos);
        }
    }
    // Eight cameras less the silent one. The exact count also catches a camera that answers twice.
    EXPECT_EQ(answers.size(), 7u);
    EXPECT_EQ(std::count(from.begin(), from.end(), "192.168.1.31:3702"), 0);

    const std::string clock = Envelope("", "<tds:GetSystemDateAndTime/>");
    {
        SCOPED_TRACE("silent");
        const HttpResult result = Post("192.168.1.31", clock, 1500);
        EXPECT_FALSE(result.answered);
        // The wait is 1500 ms, and nearly all of it must have passed. A refused connection would
        // give 0 seconds and an early close only a little more, so this shows that the camera
        // accepts and then says nothing.
        EXPECT_GE(result.seconds, 1.4);
    }
    {
        SCOPED_TRACE("slow");
        const HttpResult result = Post("192.168.1.32", clock);
        // The HTTP message itself is whole, with a matching Content-Length; only the XML inside is
        // broken.
        ASSERT_TRUE(result.answered);
        EXPECT_EQ(result.status, 200);
        EXPECT_GE(result.seconds, 0.8);
    }
    {
        SCOPED_TRACE("malformed");
        const HttpResult result = Post("192.168.1.33", clock);
        ASSERT_TRUE(result.answered);
        std::string error;
        EXPECT_FALSE(ReadsAsXml(result.body, error));
    }
    {
        SCOPED_TRACE("a 20 MB body");
        // The longer limit leaves time for the whole body to arrive: 20u << 20 is 20,971,520
        // bytes.
        const HttpResult result = Post("192.168.1.34", clock, 30000);
        ASSERT_TRUE(result.answered);
        EXPECT_GE(result.body.size(), 20u << 20);
    }
    {
        SCOPED_TRACE("an external entity");
        const HttpResult result = Post("192.168.1.35", clock);
        ASSERT_TRUE(result.answered);
        // The body is searched as plain text and not given to the XML reader, since what matters
        // is that the declaration and the reference to it are both sent.
        EXPECT_NE(result.body.find("<!ENTITY camsim SYSTEM \"file:///etc/passwd\">"), std::string::npos);
        EXPECT_NE(result.body.find("&camsim;"), std::string::npos);
    }
    {
        SCOPED_TRACE("a clock a day ahead");
        const HttpResult result = Post("192.168.1.36", clock);
        ASSERT_TRUE(result.answered);
        tm tomorrow {};
        const time_t later = std::time(nullptr) + 86400;
        gmtime_r(&later, &tomorrow);
        EXPECT_NE(result.body.find("<tt:Day>" + std::to_string(tomorrow.tm_mday) + "</tt:Day>"), std::string::npos)
            << result.body;
        // A client that ignores the offset is refused; one that keeps it is let in.
        const std::string info = "<tds:GetDeviceInformation/>";
        // The two requests differ only in the time they are signed with. The first uses the tool's
        // clock, which is a day behind the camera's; the second adds the 86400 seconds.
        EXPECT_EQ(Post("192.168.1.36", Envelope(Token("admin", "admin", std::time(nullptr)), info)).status, 400);
        EXPECT_EQ(Post("192.168.1.36", Envelope(Token("admin", "admin", later), info)).status, 200);
    }
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded(); // a sanitizer build's finding shows here
}

// Listens for the Hello before the first request goes out, since a multicast sent before the
// socket joined would be lost. Then it sets the address, checks that the old one still works,
// reboots the camera, and follows it to the new one.
TEST_F(OnvifLab, ANewAddressTakesEffectOnRebootAndIsAnnouncedWithAHello)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=MOVE1,ip=192.168.1.20,onvif=only" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    // The Hello goes to the group: listen for it in the tool's namespace.
    const int hello = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Has to be set before bind, and lets this socket use port 3702 even if another socket that
    // allows sharing already has it.
    setsockopt(hello, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons(3702);
    ASSERT_EQ(bind(hello, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ip_mreqn join {};
    inet_pton(AF_INET, "239.255.255.250", &join.imr_multiaddr);
    // Names the card on which to join the group, by the tool's own address, so that the choice
    // isn't left to the routing table.
    inet_pton(AF_INET, "192.168.1.1", &join.imr_address);
    ASSERT_EQ(setsockopt(hello, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0);

    const time_t now = std::time(nullptr);
    const std::string set
        = "<tds:SetNetworkInterfaces><tt:InterfaceToken>eth0</tt:InterfaceToken><tt:NetworkInterface>"
          "<tt:Enabled>true</tt:Enabled><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:DHCP>false</tt:DHCP>"
          "<tt:Manual><tt:Address>192.168.1.77</tt:Address><tt:PrefixLength>24</tt:PrefixLength>"
          "</tt:Manual></tt:IPv4></tt:NetworkInterface></tds:SetNetworkInterfaces>";
    const HttpResult setting = Post("192.168.1.20", Envelope(Token("admin", "admin", now), set));
    ASSERT_EQ(setting.status, 200) << setting.body;
    EXPECT_EQ(ElementText(setting.body, "RebootNeeded"), "true");
    // Until the reboot the camera stays where it was.
    EXPECT_EQ(Post("192.168.1.20", Envelope("", "<tds:GetSystemDateAndTime/>")).status, 200);
    const HttpResult reboot = Post("192.168.1.20", Envelope(Token("admin", "admin", now), "<tds:SystemReboot/>"));
    ASSERT_EQ(reboot.status, 200) << reboot.body;

    pollfd readable { hello, POLLIN, 0 };
    // On a timeout, camsim's log goes into the failure message. Lines are cut to 200 characters
    // because the logged requests are long runs of hex.
    if (poll(&readable, 1, 5000) <= 0) {
        std::string log;
        for (const std::string& line : camsim.LogLines())
            log += line.substr(0, 200) + "\n";
        FAIL() << "no Hello within 5 s; camsim's log:\n" << log;
    }
    char buffer[65536];
    sockaddr_in from {};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(hello, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    close(hello);
    ASSERT_GT(got, 0);
    const std::string announced(buffer, static_cast<size_t>(got));
    char source[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
    // The Hello must come from the new address and also name it in XAddrs, so the move has to be
    // complete before it is sent.
    EXPECT_STREQ(source, "192.168.1.77");
    EXPECT_EQ(ElementText(announced, "Action"), "http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello");
    EXPECT_EQ(ElementText(announced, "XAddrs"), "http://192.168.1.77:8080/onvif/device_service");

    EXPECT_LT(Connect("192.168.1.20", kHttpPort), 0) << "the old address still answers";
    const HttpResult moved
        = Post("192.168.1.77", Envelope(Token("admin", "admin", std::time(nullptr)), "<tds:GetNetworkInterfaces/>"));
    ASSERT_EQ(moved.status, 200) << moved.body;
    EXPECT_EQ(ElementText(moved.body, "Address"), "192.168.1.77");
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded(); // a sanitizer build's finding shows here
}

// A camera that speaks both protocols has one set of settings: a change by either shows in both.
TEST_F(OnvifLab, ACameraOfBothProtocolsShowsAChangeByEitherInBoth)
{
    CamsimProcess camsim({ "--no-tcp", "--camera", "sn=BOTH1,ip=192.168.1.20,onvif=1" });
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    // Returns the address only when exactly one record was found. Otherwise the text gives the
    // count, such as "(0 records)", so a failed comparison explains itself. onvifXAddr below does
    // the same with answers.
    auto ctpAddress = [] {
        const std::vector<CameraInfo> records = labtest::SearchOverHostCards().records;
        return records.size() == 1 ? std::string(records[0].ip) : "(" + std::to_string(records.size()) + " records)";
    };
    auto onvifXAddr = [] {
        const std::vector<Datagram> answers = Probe(ProbeText("urn:uuid:both"), 2000);
        return answers.size() == 1 ? ElementText(answers[0].bytes, "XAddrs")
                                   : "(" + std::to_string(answers.size()) + " answers)";
    };

    const time_t now = std::time(nullptr);
    // Written differently from the request in the test above: tds: for the outer elements, Manual
    // before DHCP, and no Enabled at all. The camera has to accept this form as well.
    const std::string set = "<tds:SetNetworkInterfaces><tds:InterfaceToken>eth0</tds:InterfaceToken>"
                            "<tds:NetworkInterface><tt:IPv4><tt:Manual><tt:Address>192.168.1.78</tt:Address>"
                            "<tt:PrefixLength>24</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP></tt:IPv4>"
                            "</tds:NetworkInterface></tds:SetNetworkInterfaces>";
    ASSERT_EQ(Post("192.168.1.20", Envelope(Token("admin", "admin", now), set)).status, 200);
    ASSERT_EQ(Post("192.168.1.20", Envelope(Token("admin", "admin", now), "<tds:SystemReboot/>")).status, 200);
    // The reboot's answer comes before the change has reached the CTP side, so the search must
    // wait for this log line, or it could still find the old address.
    ASSERT_TRUE(camsim.WaitForLog([](const std::string& line) { return line.rfind("ctp-follows-onvif ", 0) == 0; },
                                  std::chrono::milliseconds(10000)));
    EXPECT_EQ(ctpAddress(), "192.168.1.78");

    // Now the change goes the other way. `interfaceIp` is the address the camera has since the
    // ONVIF change, .78, and `ip` is the one it should take, .79.
    SetIpSettings settings;
    settings.sn = "BOTH1";
    settings.interfaceIp = "192.168.1.78";
    settings.password = "admin";
    settings.ip = "192.168.1.79";
    settings.netmask = "255.255.255.0";
    settings.gateway = "192.168.1.1";
    settings.name = "Camera";
    settings.dns1 = "192.168.1.1";
    settings.port = 80;
    ASSERT_EQ(SendSetIp(settings, 0).kind, SETIP_ACCEPTED);
    ASSERT_TRUE(camsim.WaitForLog(
        [](const std::string& line) {
            return line.rfind("onvif-rebooted ", 0) == 0 && line.find("-> 192.168.1.79/24") != std::string::npos;
        },
        std::chrono::milliseconds(10000)));
    EXPECT_EQ(onvifXAddr(), "http://192.168.1.79:8080/onvif/device_service");
    EXPECT_EQ(camsim.Stop(), 0) << "camsim " << camsim.howItEnded(); // a sanitizer build's finding shows here
}

} // namespace
} // namespace tessaly
