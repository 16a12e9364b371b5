#include "protocol/set_ip.h"

#include "base/deadline_wait.h"
#include "base/process_guard.h"
#include "base/udp_socket.h"
#include "protocol/discovery.h"
#include "protocol/text_rules.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <strings.h>
#include <sys/socket.h>

namespace tessaly {

namespace {

// The camera's answer is 13 to 250 bytes; anything else is not an answer.
constexpr size_t kAnswerLimit = 250;
constexpr ssize_t kShortestAnswer = 13;
constexpr std::chrono::milliseconds kQuiet { 1000 };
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
    // Reserved whole up front, so that no growth leaves a copy of the password in freed memory.
    const char* texts[] = { sn, interfaceIp, password, ip, netmask, gateway, name, dns1, dns2, mac };
    size_t textBytes = 0;
    for (const char* text : texts)
        textBytes += std::strlen(OrEmpty(text));
    std::string body;
    body.reserve(textBytes + 160);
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

    const std::string head = "CMD setip CTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    std::string datagram;
    try {
        datagram.reserve(head.size() + body.size());
    } catch (const std::bad_alloc&) {
        WipeSecret(body);
        throw;
    }
    datagram.append(head).append(body);
    WipeSecret(body);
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

// A receive buffer that is wiped when it goes, however the wait ends: the command's own
// broadcast loops back to the port it was sent from, password and all.
struct WipedAnswerBuffer
{
    char bytes[kAnswerLimit + 1];
    ~WipedAnswerBuffer() { WipeSecret(bytes, sizeof bytes); }
};

// Reads datagrams until the answer comes, 1 s passes without any datagram, or the cap passes.
// Every datagram, answer or not, starts the 1 s again.
SetIpOutcome AwaitAnswer(int fd)
{
    SetIpOutcome outcome { SETIP_NO_ANSWER, {} };
    WipedAnswerBuffer buffer;
    char* answer = buffer.bytes;
    const ReceiveWindow window { SteadyClock::now() + kWaitCap, kQuiet };
    ReceiveUntil(fd, window, [&] {
        // MSG_TRUNC reports the full length, so a datagram longer than 250 bytes is seen as such.
        const ssize_t length = recv(fd, answer, kAnswerLimit, MSG_TRUNC | MSG_DONTWAIT);
        return ReadAnswer(answer, length, outcome) ? ReceiveStep::Stop : ReceiveStep::Heard;
    });
    return outcome;
}

// Sends `datagram` out of card `interfaceIndex` (0: the routing table's choice) and waits for
// the answer. Without the port bound the answer could not be heard, so nothing is sent.
SetIpOutcome SendAndAwait(const std::string& datagram, uint32_t interfaceIndex)
{
    BroadcastSocket opened = OpenBroadcastSocket(DISCOVERY_PORT, { .reuseAddress = true, .arrivalCard = false });
    if (!opened.fd.valid())
        return { SETIP_NOT_SENT, {}, opened.error };
    const int sendError
        = SendLimitedBroadcast(opened.fd.get(), datagram.data(), datagram.size(), DISCOVERY_PORT, interfaceIndex);
    // By the routing table's choice a failed send goes unnoticed, as a lost datagram would, and
    // the wait reports no answer. A named card that refuses (gone, down) is said at once.
    if (sendError != 0 && interfaceIndex != 0)
        return { SETIP_NOT_SENT, {}, sendError };
    return AwaitAnswer(opened.fd.get());
}

} // namespace

std::string ComposeSetIpDatagram(const SetIpSettings& s)
{
    return ComposeSetIp(s.sn.c_str(), s.interfaceIp.c_str(), s.password.c_str(), s.dhcp, s.ip.c_str(),
                        s.netmask.c_str(), s.gateway.c_str(), s.name.c_str(), s.dns1.c_str(), s.dns2.c_str(),
                        s.mac.c_str(), s.port);
}

SetIpOutcome SendSetIp(const SetIpSettings& settings, uint32_t interfaceIndex)
{
    std::string datagram;
    try {
        datagram = ComposeSetIpDatagram(settings);
        SetIpOutcome outcome = SendAndAwait(datagram, interfaceIndex);
        WipeSecret(datagram);
        return outcome;
    } catch (const std::bad_alloc&) {
        // No memory for the datagram or for the status text: nothing usable was heard.
        WipeSecret(datagram);
        return { SETIP_NO_ANSWER, {} };
    }
}

} // namespace tessaly
