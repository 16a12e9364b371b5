#include "camsim/onvif_service.h"

#include "base/ipv4.h"
#include "base/unique_fd.h"
#include "camsim/event_log.h"
#include "camsim/service_loop.h"

#include <libxml/parser.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <queue>
#include <random>

namespace tessaly::camsim {

namespace {

using Clock = ServiceLoop::Clock;
using std::chrono::milliseconds;

constexpr uint16_t kDiscoveryPort = 3702;
constexpr const char* kDiscoveryGroup = "239.255.255.250";
constexpr int kProbeAnswerWindowMs = 500; // WS-Discovery's random answer delay, 0 to this
constexpr auto kRebootDelay = milliseconds(1000); // a rebooting camera is away this long
constexpr size_t kMaxHeadBytes = 16 * 1024; // an HTTP head that grows past this gets a 431
constexpr size_t kMaxBodyBytes = 1 << 20; // a body declared larger gets a 413
constexpr size_t kMaxConnections = 1024; // more at once are accepted and closed
constexpr auto kIdleLimit = milliseconds(10000); // a keep-alive connection that says nothing is closed
constexpr auto kSilentHold = milliseconds(60000); // a silent camera holds a connection this long
constexpr size_t kMaxPendingDatagrams = 1'000'000;

uint32_t ParseAddress(const std::string& text)
{
    return ParseDottedQuad(text).value_or(0);
}

bool IsLoopback(uint32_t networkOrder)
{
    return (ntohl(networkOrder) >> 24) == 127;
}

struct Datagram
{
    int64_t dueUs;
    uint64_t order;
    uint32_t source; // the camera's own address, network byte order
    int card; // the card to send a multicast out of; 0 for unicast, which the routes place
    sockaddr_in destination;
    std::string bytes;
    std::string what; // for the log
    bool operator>(const Datagram& other) const
    {
        return dueUs != other.dueUs ? dueUs > other.dueUs : order > other.order;
    }
};

struct Listener
{
    size_t camera; // index into the service's cameras
    uint32_t address;
    uint16_t port;
    UniqueFd fd;
};

struct Connection
{
    UniqueFd fd;
    size_t camera;
    std::string peer;
    std::string local;
    std::string input;
    std::string output;
    size_t sent = 0;
    Clock::time_point outputDue; // a slow camera holds its answer until then
    Clock::time_point dropAt;
    bool closeAfterOutput = false;
    bool continueSent = false;
};

const char* StatusText(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        return "Error";
    }
}

// The value of header `name` in `head` (the lines after the request line), or empty.
std::string HeaderValue(const std::string& head, const char* name)
{
    const size_t nameLength = std::strlen(name);
    for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
        at += 2;
        const size_t end = head.find("\r\n", at);
        const std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.size() > nameLength && line[nameLength] == ':' && strncasecmp(line.c_str(), name, nameLength) == 0) {
            const size_t first = line.find_first_not_of(" \t", nameLength + 1);
            if (first == std::string::npos)
                return {};
            return line.substr(first, line.find_last_not_of(" \t") - first + 1);
        }
        at = end;
    }
    return {};
}

bool ContainsToken(const std::string& value, const char* token)
{
    std::string lower;
    for (char c : value)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(token) != std::string::npos;
}

} // namespace

struct OnvifService::State : ServiceLoop::Rounds
{
    std::vector<onvif::Camera> cameras;
    bool loopbackOnly = false;
    std::mt19937 random;
    Log log;
    UniqueFd udp;
    std::vector<int> cards; // the cards that joined the discovery group, by index
    std::vector<Listener> listeners;
    std::list<Connection> connections;
    std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> datagrams;
    std::vector<std::pair<Clock::time_point, size_t>> reboots; // due, camera
    uint64_t order = 0;
    std::mutex restartsMutex; // guards restarts
    std::vector<std::pair<size_t, onvif::NetworkSettings>> restarts; // from CTP: camera index, settings
    ServiceLoop loop; // last, so that its thread ends before the fields above go

    void Line(const std::string& text)
    {
        if (log.line)
            log.line(text);
    }
    bool OpenDiscovery(std::string& error);
    Clock::time_point Prepare(Clock::time_point now, std::vector<pollfd>& watches) override;
    void Dispatch(std::span<const pollfd> watches) override;
    void ReadDatagrams();
    void SendDue();
    void Accept(Listener& listener);
    void Serve(Connection& connection, Clock::time_point now);
    // Answers the requests that `connection` has read, one at a time.
    void HandleRequests(Connection& connection, Clock::time_point now);
    // Takes the next whole request out of the connection's input into `request`, and whether the
    // answer closes the connection. False while the request is incomplete, and when its head is
    // refused (the refusal is then queued).
    bool TakeRequest(Connection& connection, Clock::time_point now, onvif::HttpRequest& request, bool& close);
    // Queues the camera's answer to `request`. False when the camera stays silent.
    bool AnswerRequest(Connection& connection, Clock::time_point now, const onvif::HttpRequest& request, bool close);
    // Queues an answer with this status and body; `extraHeaders` are whole header lines.
    void Reply(Connection& connection, Clock::time_point now, int status, const std::string& body,
               const std::string& extraHeaders, bool close);
    void LogHttp(const Connection& connection, const onvif::HttpRequest& request, const std::string& outcome);
    void LogRequestBytes(const Connection& connection, const std::string& bytes);
    bool Flush(Connection& connection, Clock::time_point now);
    void Queue(uint32_t source, const sockaddr_in& to, std::string bytes, std::string what, int delayMs, int card = 0);
    void FinishReboots(Clock::time_point now);
    void TakeRestarts();
    void Restart(onvif::Camera& camera, const std::string& before);
};

bool OnvifService::State::OpenDiscovery(std::string& error)
{
    udp.reset(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!udp.valid()) {
        error = std::string("cannot create the discovery socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1, off = 0;
    setsockopt(udp.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The answers leave from each camera's own address, chosen per datagram with IP_PKTINFO.
    setsockopt(udp.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // camsim's own Hello would come back to it otherwise.
    setsockopt(udp.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = htons(kDiscoveryPort);
    where.sin_addr.s_addr = loopbackOnly ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY);
    if (bind(udp.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        error = std::string("cannot bind UDP port 3702: ") + std::strerror(errno);
        return false;
    }
    if (loopbackOnly)
        return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        error = std::string("cannot list the cards: ") + std::strerror(errno);
        return false;
    }
    size_t joined = 0;
    for (ifaddrs* card = list; card != nullptr; card = card->ifa_next) {
        if (card->ifa_addr == nullptr || card->ifa_addr->sa_family != AF_INET || (card->ifa_flags & IFF_LOOPBACK) != 0
            || (card->ifa_flags & IFF_UP) == 0)
            continue;
        ip_mreqn request {};
        inet_pton(AF_INET, kDiscoveryGroup, &request.imr_multiaddr);
        request.imr_ifindex = static_cast<int>(if_nametoindex(card->ifa_name));
        if (setsockopt(udp.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) {
            ++joined;
            cards.push_back(request.imr_ifindex);
            Line(std::string("onvif-joined ") + card->ifa_name);
        }
    }
    freeifaddrs(list);
    if (joined == 0)
        Line("onvif-joined none: no card but the loopback is up with an IPv4 address");
    return true;
}

void OnvifService::State::Queue(uint32_t source, const sockaddr_in& to, std::string bytes, std::string what,
                                int delayMs, int card)
{
    if (datagrams.size() >= kMaxPendingDatagrams || (loopbackOnly && !IsLoopback(to.sin_addr.s_addr)))
        return;
    datagrams.push(Datagram { NowUs() + static_cast<int64_t>(delayMs) * 1000, order++, source, card, to,
                              std::move(bytes), std::move(what) });
}

void OnvifService::State::ReadDatagrams()
{
    char buffer[65536];
    // Bounded, so that due answers go out under a flood of Probes too.
    for (int i = 0; i < 1024; ++i) {
        sockaddr_in from {};
        iovec vector { buffer, sizeof buffer };
        char control[256];
        msghdr message {};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = recvmsg(udp.get(), &message, MSG_DONTWAIT);
        if (length < 0)
            return;
        const std::string datagram(buffer, static_cast<size_t>(length));
        Line("onvif-recv " + std::to_string(NowUs()) + " " + AddressText(from) + " " + std::to_string(length) + " "
             + HexText(datagram.data(), datagram.size()));
        if (loopbackOnly && !IsLoopback(from.sin_addr.s_addr))
            continue;
        const onvif::Probe probe = onvif::ReadProbe(datagram);
        size_t matched = 0;
        std::string why = probe.why;
        for (onvif::Camera& camera : cameras) {
            if (!probe.valid)
                break;
            // With --loopback-only, a camera at another address has nowhere to answer from.
            if (camera.settings.fault == OnvifFault::Silent
                || (loopbackOnly && !IsLoopback(ParseAddress(camera.network.address))))
                continue;
            const onvif::ProbeDecision decision = onvif::Decide(camera, probe);
            if (!decision.answer) {
                why = decision.why;
                continue;
            }
            ++matched;
            const int delay
                = std::uniform_int_distribution<int>(0, kProbeAnswerWindowMs)(random) + camera.settings.slowMs;
            Queue(ParseAddress(camera.network.address), from, onvif::BuildProbeMatches(camera, probe.messageId),
                  "probematch " + camera.settings.endpoint + " " + camera.network.address, delay);
        }
        Line("onvif-probe " + std::to_string(NowUs()) + " " + AddressText(from) + " "
             + (matched > 0 ? probe.messageId + " matched " + std::to_string(matched) : "ignored " + why));
    }
}

void OnvifService::State::SendDue()
{
    const int64_t now = NowUs();
    while (!datagrams.empty() && datagrams.top().dueUs <= now) {
        Datagram datagram = datagrams.top();
        datagrams.pop();
        iovec vector { datagram.bytes.data(), datagram.bytes.size() };
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] {};
        msghdr message {};
        message.msg_name = &datagram.destination;
        message.msg_namelen = sizeof datagram.destination;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        if (datagram.source != 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = IPPROTO_IP;
            header->cmsg_type = IP_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info {};
            info.ipi_spec_dst.s_addr = datagram.source;
            info.ipi_ifindex = datagram.card;
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
        }
        const ssize_t sent = sendmsg(udp.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == ENOBUFS)) {
            datagrams.push(std::move(datagram)); // the buffer is full: later, in its place
            pollfd writable { udp.get(), POLLOUT, 0 };
            poll(&writable, 1, 100);
            return;
        }
        Line(std::string(sent < 0 ? "onvif-send-failed " : "onvif-sent ") + std::to_string(NowUs()) + " "
             + AddressText(datagram.source, kDiscoveryPort) + " " + AddressText(datagram.destination) + " "
             + std::to_string(datagram.bytes.size()) + " " + datagram.what
             + (sent < 0 ? std::string(" ") + std::strerror(errno) : ""));
    }
}

void OnvifService::State::Accept(Listener& listener)
{
    for (int i = 0; i < 64; ++i) {
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        UniqueFd fd(
            accept4(listener.fd.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid())
            return;
        if (connections.size() >= kMaxConnections)
            continue;
        Connection connection;
        connection.fd = std::move(fd);
        connection.camera = listener.camera;
        connection.peer = AddressText(peer);
        connection.local = AddressText(listener.address, listener.port);
        const bool silent = cameras[listener.camera].settings.fault == OnvifFault::Silent;
        connection.dropAt = Clock::now() + (silent ? kSilentHold : kIdleLimit);
        connections.push_back(std::move(connection));
    }
}

// Sends what is due. Returns false when the connection is to be closed.
bool OnvifService::State::Flush(Connection& connection, Clock::time_point now)
{
    while (connection.sent < connection.output.size() && connection.outputDue <= now) {
        const ssize_t sent = send(connection.fd.get(), connection.output.data() + connection.sent,
                                  connection.output.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0)
            return errno == EAGAIN || errno == EINTR;
        connection.sent += static_cast<size_t>(sent);
        connection.dropAt = now + kIdleLimit;
    }
    if (connection.sent < connection.output.size())
        return true;
    connection.output.clear();
    connection.sent = 0;
    if (connection.closeAfterOutput) {
        shutdown(connection.fd.get(), SHUT_WR);
        return false;
    }
    return true;
}

// The exact bytes of one HTTP request, as the CTP side logs its datagrams: so that a test can
// tell what reached which camera, a password in plain text included.
void OnvifService::State::LogRequestBytes(const Connection& connection, const std::string& bytes)
{
    if (!log.line)
        return;
    constexpr size_t kLoggedBytes = 64 * 1024;
    const size_t shown = std::min(bytes.size(), kLoggedBytes);
    const std::string hex = HexText(bytes.data(), shown);
    Line("onvif-http-recv " + std::to_string(NowUs()) + " " + connection.local + " " + connection.peer + " "
         + std::to_string(bytes.size()) + (shown < bytes.size() ? " first-65536 " : " ") + hex);
}

void OnvifService::State::Reply(Connection& connection, Clock::time_point now, int status, const std::string& body,
                                const std::string& extraHeaders, bool close)
{
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n"
        + "Server: camsim\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n" + extraHeaders + (close ? "Connection: close\r\n" : "") + "\r\n";
    connection.output = head + body;
    connection.sent = 0;
    connection.outputDue = now + milliseconds(cameras[connection.camera].settings.slowMs);
    connection.closeAfterOutput = close;
}

void OnvifService::State::LogHttp(const Connection& connection, const onvif::HttpRequest& request,
                                  const std::string& outcome)
{
    Line("onvif-http " + std::to_string(NowUs()) + " " + connection.local + " " + connection.peer + " " + request.method
         + " " + request.target + " " + outcome);
}

bool OnvifService::State::TakeRequest(Connection& connection, Clock::time_point now, onvif::HttpRequest& request,
                                      bool& close)
{
    const size_t headEnd = connection.input.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        if (connection.input.size() > kMaxHeadBytes)
            Reply(connection, now, 431, "", "", true);
        return false;
    }
    const std::string head = connection.input.substr(0, headEnd + 2);
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    const size_t firstSpace = requestLine.find(' '), lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string::npos || lastSpace == firstSpace) {
        Reply(connection, now, 400, "", "", true);
        return false;
    }
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string version = requestLine.substr(lastSpace + 1);
    const std::string lengthText = HeaderValue(head, "Content-Length");
    close = version != "HTTP/1.1" || ContainsToken(HeaderValue(head, "Connection"), "close");
    if (ContainsToken(HeaderValue(head, "Transfer-Encoding"), "chunked")) {
        Reply(connection, now, 411, "", "", true); // a camera's small server takes Content-Length bodies only
        return false;
    }
    char* end = nullptr;
    const unsigned long long length = lengthText.empty() ? 0 : std::strtoull(lengthText.c_str(), &end, 10);
    if (!lengthText.empty() && (*end != '\0' || lengthText[0] == '-')) {
        Reply(connection, now, 400, "", "", true);
        return false;
    }
    if (length > kMaxBodyBytes) {
        LogHttp(connection, request, "- - 413 refused-size " + lengthText);
        Reply(connection, now, 413, "", "", true);
        return false;
    }
    const size_t whole = headEnd + 4 + static_cast<size_t>(length);
    if (connection.input.size() < whole) {
        if (!connection.continueSent && ContainsToken(HeaderValue(head, "Expect"), "100-continue")) {
            connection.continueSent = true;
            const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
            send(connection.fd.get(), interim.data(), interim.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        return false;
    }
    request.body = connection.input.substr(headEnd + 4, static_cast<size_t>(length));
    LogRequestBytes(connection, connection.input.substr(0, whole));
    request.authorization = HeaderValue(head, "Authorization");
    connection.input.erase(0, whole);
    connection.continueSent = false;
    return true;
}

bool OnvifService::State::AnswerRequest(Connection& connection, Clock::time_point now,
                                        const onvif::HttpRequest& request, bool close)
{
    onvif::Camera& camera = cameras[connection.camera];
    if (camera.settings.fault == OnvifFault::Silent) {
        LogHttp(connection, request, "- - - silent");
        connection.input.clear();
        return false;
    }
    if (request.method != "POST") {
        LogHttp(connection, request, "- - 405 refused-method");
        Reply(connection, now, 405, "", "Allow: POST\r\n", close);
        return true;
    }
    if (request.target != "/onvif/device_service" && request.target != "/onvif/media_service") {
        LogHttp(connection, request, "- - 404 refused-path");
        Reply(connection, now, 404, "", "", close);
        return true;
    }
    const std::string before = camera.network.address;
    onvif::HttpAnswer answer = onvif::Answer(camera, request, std::time(nullptr));
    LogHttp(connection, request,
            answer.action + " " + answer.credentials + " " + std::to_string(answer.status) + " " + answer.verdict);
    std::string extra;
    if (!answer.wwwAuthenticate.empty())
        extra = "WWW-Authenticate: " + answer.wwwAuthenticate + "\r\n";
    Reply(connection, now, answer.status, answer.body, extra, close || answer.reboot);
    if (answer.reboot) {
        reboots.emplace_back(now + kRebootDelay, connection.camera);
        Line("onvif-reboot " + std::to_string(NowUs()) + " " + before + " in " + std::to_string(kRebootDelay.count())
             + " ms");
    }
    return true;
}

void OnvifService::State::HandleRequests(Connection& connection, Clock::time_point now)
{
    // One request at a time: the next is read once this one's answer has gone.
    while (connection.output.empty() && !connection.closeAfterOutput) {
        onvif::HttpRequest request;
        bool close = false;
        if (!TakeRequest(connection, now, request, close) || !AnswerRequest(connection, now, request, close))
            return;
    }
}

void OnvifService::State::Serve(Connection& connection, Clock::time_point now)
{
    char chunk[16384];
    bool peerDone = false;
    for (int i = 0; i < 64; ++i) {
        const ssize_t received = recv(connection.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (received == 0) {
            peerDone = true;
            break;
        }
        if (received < 0) {
            if (errno != EAGAIN && errno != EINTR)
                connection.fd.reset();
            break;
        }
        // A body larger than the cap is refused from its Content-Length before it is read; this
        // bounds what a peer can make camsim hold while its head is still incomplete.
        if (connection.input.size() < kMaxHeadBytes + kMaxBodyBytes + 4)
            connection.input.append(chunk, static_cast<size_t>(received));
        connection.dropAt
            = now + (cameras[connection.camera].settings.fault == OnvifFault::Silent ? kSilentHold : kIdleLimit);
    }
    if (!connection.fd.valid())
        return;
    HandleRequests(connection, now);
    // A peer that is done sending still gets the answers to what it sent.
    if (peerDone) {
        if (connection.output.empty())
            connection.fd.reset();
        else
            connection.closeAfterOutput = true;
    }
}

void OnvifService::State::FinishReboots(Clock::time_point now)
{
    for (auto it = reboots.begin(); it != reboots.end();) {
        if (it->first > now) {
            ++it;
            continue;
        }
        onvif::Camera& camera = cameras[it->second];
        const std::string before = camera.network.address;
        onvif::Reboot(camera);
        Restart(camera, before);
        if (log.rebooted)
            log.rebooted(camera.index, camera.network);
        it = reboots.erase(it);
    }
}

void OnvifService::State::TakeRestarts()
{
    std::vector<std::pair<size_t, onvif::NetworkSettings>> taken;
    {
        std::lock_guard<std::mutex> lock(restartsMutex);
        taken.swap(restarts);
    }
    for (auto& [index, network] : taken) {
        for (onvif::Camera& camera : cameras) {
            if (camera.index != index)
                continue;
            const std::string before = camera.network.address;
            camera.network = network;
            camera.pending.reset();
            ++camera.instanceId;
            camera.messageNumber = 0;
            Restart(camera, before);
        }
    }
}

// A camera that restarted with new settings: its HTTP port follows its address, and it says
// Hello from there.
void OnvifService::State::Restart(onvif::Camera& camera, const std::string& before)
{
    const size_t cameraAt = static_cast<size_t>(&camera - cameras.data());
    const uint32_t address = ParseAddress(camera.network.address);
    std::string moved = "kept";
    for (Listener& listener : listeners) {
        if (listener.camera != cameraAt || listener.address == address)
            continue;
        std::string error;
        UniqueFd fd = ListenTcp(address, listener.port, error);
        if (!fd.valid()) {
            moved = "not-moved (" + error + ")";
            break;
        }
        listener.fd = std::move(fd);
        listener.address = address;
        moved = "moved";
    }
    Line("onvif-rebooted " + std::to_string(NowUs()) + " " + before + " -> " + camera.network.address + "/"
         + std::to_string(camera.network.prefixLength) + (camera.network.dhcp ? " dhcp" : " manual") + " service "
         + moved);
    // The camera's own address is local to camsim's namespace, so the routes alone would send
    // the group's datagram to the loopback: it goes out of each joined card by name.
    if (!loopbackOnly) {
        sockaddr_in group {};
        group.sin_family = AF_INET;
        group.sin_port = htons(kDiscoveryPort);
        inet_pton(AF_INET, kDiscoveryGroup, &group.sin_addr);
        const std::string helloMessage = onvif::BuildHello(camera);
        for (int card : cards)
            Queue(address, group, helloMessage, "hello " + camera.settings.endpoint + " " + camera.network.address, 0,
                  card);
    }
}

// The discovery socket first, then the listeners, then the connections, in the order Dispatch
// reads them back.
Clock::time_point OnvifService::State::Prepare(Clock::time_point now, std::vector<pollfd>& watches)
{
    auto next = now + milliseconds(1000);
    watches.push_back({ udp.get(), POLLIN, 0 });
    for (Listener& listener : listeners)
        watches.push_back({ listener.fd.get(), POLLIN, 0 });
    for (Connection& connection : connections) {
        const bool writing = connection.sent < connection.output.size() && connection.outputDue <= now;
        watches.push_back({ connection.fd.get(), static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0 });
        next = std::min(next, connection.dropAt);
        if (!connection.output.empty())
            next = std::min(next, connection.outputDue);
    }
    for (const auto& reboot : reboots)
        next = std::min(next, reboot.first);
    if (!datagrams.empty())
        next = std::min(next, now + std::chrono::microseconds(datagrams.top().dueUs - NowUs()));
    if (log.flush)
        log.flush();
    return next;
}

void OnvifService::State::Dispatch(std::span<const pollfd> watches)
{
    if (watches[0].revents & POLLIN)
        ReadDatagrams();
    SendDue();
    size_t at = 1;
    for (Listener& listener : listeners) {
        if (watches[at++].revents & POLLIN)
            Accept(listener);
    }
    const auto now = Clock::now();
    for (auto it = connections.begin(); it != connections.end();) {
        Connection& connection = *it;
        // Connections accepted in this round have no watch yet.
        if (at < watches.size() && watches[at].fd == connection.fd.get()) {
            if (watches[at].revents & (POLLIN | POLLHUP | POLLERR))
                Serve(connection, now);
            ++at;
        }
        if (connection.fd.valid() && !Flush(connection, now))
            connection.fd.reset();
        // The answer is out: the next request already read may be answered now.
        if (connection.fd.valid() && connection.output.empty() && !connection.input.empty())
            HandleRequests(connection, now);
        if (connection.fd.valid() && connection.output.empty() && now >= connection.dropAt)
            connection.fd.reset();
        // A slow reader of a huge answer is still bounded: nothing sent for the idle limit.
        if (connection.fd.valid() && !connection.output.empty() && connection.outputDue <= now
            && now >= connection.dropAt)
            connection.fd.reset();
        it = connection.fd.valid() ? std::next(it) : connections.erase(it);
    }
    FinishReboots(now);
    TakeRestarts();
}

OnvifService::OnvifService() = default;

OnvifService::~OnvifService()
{
    Stop();
}

bool OnvifService::Start(std::vector<onvif::Camera> cameras, bool loopbackOnly, unsigned seed, Log log,
                         std::string& error)
{
    if (m_state) {
        error = "the ONVIF service is already running";
        return false;
    }
    xmlInitParser(); // once, before the service's thread parses
    auto state = std::make_unique<State>();
    state->cameras = std::move(cameras);
    state->loopbackOnly = loopbackOnly;
    state->random.seed(seed);
    state->log = std::move(log);
    if (!state->OpenDiscovery(error))
        return false;
    for (size_t c = 0; c < state->cameras.size(); ++c) {
        const onvif::Camera& camera = state->cameras[c];
        const uint32_t address = ParseAddress(camera.network.address);
        bool taken = address == 0 || (loopbackOnly && !IsLoopback(address));
        for (const Listener& other : state->listeners)
            taken |= other.address == address && other.port == camera.settings.port;
        // Two cameras may claim one address; only the first serves there.
        if (taken)
            continue;
        std::string why;
        UniqueFd fd = ListenTcp(address, camera.settings.port, why);
        if (!fd.valid()) {
            state->Line("onvif-no-service " + camera.network.address + ": " + why);
            continue;
        }
        state->listeners.push_back(Listener { c, address, camera.settings.port, std::move(fd) });
    }
    if (!state->loop.Start(*state, error))
        return false;
    m_state = std::move(state);
    return true;
}

size_t OnvifService::listening() const
{
    return m_state ? m_state->listeners.size() : 0;
}

void OnvifService::Restarted(size_t index, const onvif::NetworkSettings& network)
{
    if (!m_state)
        return;
    {
        std::lock_guard<std::mutex> lock(m_state->restartsMutex);
        m_state->restarts.emplace_back(index, network);
    }
    m_state->loop.Wake();
}

void OnvifService::Stop()
{
    if (!m_state)
        return;
    m_state->loop.Stop();
    m_state.reset();
}

} // namespace tessaly::camsim
