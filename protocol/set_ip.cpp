#include "protocol/set_ip.h"

#include "protocol/discovery.h"
#include "protocol/text_rules.h"
#include "base/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

namespace tessaly {

namespace {

using Clock = std::chrono::steady_clock;

// The camera's answer is 13 to 250 bytes; anything else is not an answer.
constexpr size_t kAnswerLimit = 250;
constexpr ssize_t kShortestAnswer = 13;
constexpr int kQuietMs = 1000;
// The wait ends after this long in all, even while non-answers keep arriving.
constexpr auto kWaitCap = std::chrono::milliseconds(5000);

const char* OrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

void AppendLine(std::string& body, const char* key, const char* value)
{
    body.append(key).append(" ").append(OrEmpty(value)).append("\r\n");
}

std::string ComposeSetIp(const char* sn, const char* interfaceIp, const char* password, bool dhcp, const char* ip,
                         const char* netmask, const char* gateway, const char* name, const char* dns1, const char* dns2,
                         const char* mac, int32_t port)
{
    std::string body;
    AppendLine(body, "-sn", sn);
    AppendLine(body, "-interface", interfaceIp);
    AppendLine(body, "-pswd", password);
    AppendLine(body, "-dhcpen", dhcp ? "1" : "0");
    AppendLine(body, "-ip", ip);
    AppendLine(body, "-netmask", netmask);
    AppendLine(body, "-defgw", gateway);
    AppendLine(body, "-name", name);
    AppendLine(body, "-mdns", dns1);
    AppendLine(body, "-sdns", dns2);
    AppendLine(body, "-mac", mac);
    AppendLine(body, "-port", std::to_string(port).c_str());
    body.append("\r\n");

    std::string datagram = "CMD setip CTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    datagram += body;
    return datagram;
}

// Reads the status number in the manner of atoi, without atoi's undefined overflow.
bool IsAcceptedStatus(const char* status)
{
    errno = 0;
    long number = std::strtol(status, nullptr, 10);
    return errno == 0 && number == 200;
}

// Reads one answer: true and `outcome` set when `answer` (`length` bytes, room for a NUL
// behind them) is a camera's answer, false when it is to be passed over.
bool ReadAnswer(char* answer, ssize_t length, SetIpOutcome& outcome)
{
    if (length < kShortestAnswer || static_cast<size_t>(length) > kAnswerLimit)
        return false;
    answer[length] = '\0';
    if (strncasecmp(answer, "CTP/1.0", 7) != 0)
        return false;
    char* status = answer + 8;
    if (char* lineEnd = std::strstr(status, "\r\n"))
        *lineEnd = '\0';
    if (IsAcceptedStatus(status)) {
        outcome = { SETIP_ACCEPTED, {} };
        return true;
    }
    while (IsCtpWhiteSpace(*status))
        ++status;
    outcome = { SETIP_REFUSED, status };
    return true;
}

SetIpOutcome AwaitAnswer(int fd)
{
    const Clock::time_point cap = Clock::now() + kWaitCap;
    char answer[kAnswerLimit + 1];
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(cap - Clock::now()).count();
        if (left <= 0)
            return { SETIP_NO_ANSWER, {} };
        pollfd readable { fd, POLLIN, 0 };
        int ready = poll(&readable, 1, left < kQuietMs ? static_cast<int>(left) : kQuietMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return { SETIP_NO_ANSWER, {} };
        // MSG_TRUNC reports the full length, so a datagram longer than 250 bytes is seen as such.
        ssize_t length = recv(fd, answer, kAnswerLimit, MSG_TRUNC | MSG_DONTWAIT);
        SetIpOutcome outcome { SETIP_NO_ANSWER, {} };
        if (ReadAnswer(answer, length, outcome))
            return outcome;
    }
}

} // namespace

SetIpOutcome BroadcastSetIp(const char* sn, const char* interfaceIp, const char* password, bool dhcp, const char* ip,
                            const char* netmask, const char* gateway, const char* name, const char* dns1,
                            const char* dns2, const char* mac, int32_t port)
{
    try {
        std::string datagram
            = ComposeSetIp(sn, interfaceIp, password, dhcp, ip, netmask, gateway, name, dns1, dns2, mac, port);
        UniqueFd socketFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!socketFd.valid())
            return { SETIP_NO_ANSWER, {} };

        // Option, bind and send failures go unnoticed: the call waits for an answer all the same.
        int on = 1;
        setsockopt(socketFd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any {};
        any.sin_family = AF_INET;
        any.sin_port = htons(DISCOVERY_PORT);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(socketFd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any);
        setsockopt(socketFd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

        sockaddr_in broadcast {};
        broadcast.sin_family = AF_INET;
        broadcast.sin_port = htons(DISCOVERY_PORT);
        broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        sendto(socketFd.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast);
        return AwaitAnswer(socketFd.get());
    } catch (const std::bad_alloc&) {
        // No memory for the datagram or for the status text: nothing usable was heard.
        return { SETIP_NO_ANSWER, {} };
    }
}

std::string ComposeSetIpDatagram(const SetIpSettings& s)
{
    return ComposeSetIp(s.sn.c_str(), s.interfaceIp.c_str(), s.password.c_str(), s.dhcp, s.ip.c_str(),
                        s.netmask.c_str(), s.gateway.c_str(), s.name.c_str(), s.dns1.c_str(), s.dns2.c_str(),
                        s.mac.c_str(), s.port);
}

// Placeholder until the card is chosen with IP_PKTINFO: sends by the routing table's choice.
SetIpOutcome SendSetIp(const SetIpSettings& s, uint32_t)
{
    return BroadcastSetIp(s.sn.c_str(), s.interfaceIp.c_str(), s.password.c_str(), s.dhcp, s.ip.c_str(),
                          s.netmask.c_str(), s.gateway.c_str(), s.name.c_str(), s.dns1.c_str(), s.dns2.c_str(),
                          s.mac.c_str(), s.port);
}

} // namespace tessaly
