// A scripted WS-Discovery responder for the lab tests: it moves a thread of its own into a camera
// namespace, joins the group on that namespace's eth0 and answers each Probe as its script says.
#pragma once

#include "base/unique_fd.h"
#include "onvif/soap.h"
#include "onvif/ws_discovery.h"
#include "onvif_samples.h"
#include "tests/support/ip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::onvif::test {

using Clock = std::chrono::steady_clock;

using tessaly::test::Ip;

// What the responder saw of one Probe.
struct SeenProbe
{
    std::string messageId;
    // -1 stays when no IP_TTL control message came with the datagram, so a test that expects 1
    // fails instead of passing on a default.
    int ttl = -1;
    bool typesAskForTransmitters = false;
};

// One answer to every Probe heard: from a camera address of the namespace, after a delay.
struct ScriptedAnswer
{
    // Counted from the moment the Probe was read, not from the answer before it: delays of 300,
    // 200 and 1200 go out in the order 200, 300, 1200.
    int delayMs;
    // Used twice, as the source address of the datagram and as the host in its XAddr. Only the
    // pointer is kept, so the text must outlive the responder.
    const char* from;
    std::string endpoint;
    std::string relatesTo; // empty: the Probe's own MessageID
};

// Listens on 3702 in the camera namespace, for at most 8 s, and answers every Probe it hears
// (both copies of a repeated one) with each answer of its script.
class Responder
{
public:
    Responder(const char* cameraNamespace, std::vector<ScriptedAnswer> script)
        : m_script(std::move(script))
    {
        // Started in the body because m_thread is declared ahead of the flags, the mutex and
        // m_seen that Run uses; by now they are all built. The name is copied, so Run does not
        // depend on the caller's pointer.
        m_thread = std::thread([this, ns = std::string(cameraNamespace)] { Run(ns); });
        const auto until = Clock::now() + std::chrono::seconds(5);
        // Holds the caller back until the group is joined, so that its first Probe is heard. The
        // wait also ends on failure or after 5 s, hence the tests' check of Ready().
        while (!m_ready && !m_failed && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Responder()
    {
        // Set before the join, which could otherwise wait out the rest of the 8 s. Answers not yet
        // due are dropped.
        m_stop = true;
        m_thread.join();
    }
    bool Ready() const { return m_ready; }
    std::vector<SeenProbe> Seen()
    {
        // Run's thread may be appending meanwhile, so the caller gets a copy made under the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    struct Pending
    {
        Clock::time_point at;
        uint32_t from;
        std::string datagram;
        sockaddr_in to;
    };

    void Run(const std::string& ns)
    {
        // setns moves only this thread: its sockets live in the camera namespace.
        UniqueFd handle(::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
        if (!handle.valid() || ::setns(handle.get(), CLONE_NEWNET) != 0) {
            m_failed = true;
            return;
        }
        // A socket belongs to the namespace its thread is in when it is created, so this must come
        // after setns.
        UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd.get(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        sockaddr_in any {};
        any.sin_family = AF_INET;
        any.sin_port = htons(kDiscoveryPort);
        ip_mreqn join {};
        join.imr_multiaddr.s_addr = Ip(kDiscoveryGroup);
        join.imr_ifindex = static_cast<int>(if_nametoindex("eth0"));
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0
            || ::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
            m_failed = true;
            return;
        }
        m_ready = true;
        std::vector<Pending> pending;
        const auto end = Clock::now() + std::chrono::seconds(8);
        while (!m_stop && Clock::now() < end) {
            pollfd watch { fd.get(), POLLIN, 0 };
            // The 5 ms timeout also paces the loop: with no traffic, a due answer or m_stop is
            // still noticed within about 5 ms.
            if (::poll(&watch, 1, 5) > 0)
                Receive(fd.get(), pending);
            // The list is in order of arrival, not of due time, so a later entry may be due first
            // and the whole list is walked each turn.
            for (auto it = pending.begin(); it != pending.end();) {
                if (Clock::now() < it->at) {
                    ++it;
                    continue;
                }
                SendFrom(fd.get(), it->from, it->to, it->datagram);
                it = pending.erase(it);
            }
        }
    }

    void Receive(int fd, std::vector<Pending>& pending)
    {
        char payload[65536];
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))];
        sockaddr_in source {};
        iovec part { payload, sizeof payload };
        msghdr header {};
        header.msg_name = &source;
        header.msg_namelen = sizeof source;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // poll can report a datagram that the kernel then discards, for instance over a bad
        // checksum; MSG_DONTWAIT keeps the loop from blocking on it.
        const ssize_t length = ::recvmsg(fd, &header, MSG_DONTWAIT);
        if (length <= 0)
            return;
        SeenProbe seen;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                std::memcpy(&seen.ttl, CMSG_DATA(c), sizeof seen.ttl);
        }
        XmlDocument document;
        if (XmlDocument::Parse(payload, static_cast<size_t>(length), kProbeMatchLimit, document) != XmlStatus::Ok)
            return;
        const XmlNode header_ = FirstChild(document.Root(), { kSoapEnvelopeNs, "Header" });
        seen.messageId = TextOf(FirstChild(header_, { kAddressingNs, "MessageID" }));
        const XmlNode types = FirstChild(
            FirstChild(FirstChild(document.Root(), { kSoapEnvelopeNs, "Body" }), { kDiscoveryNs, "Probe" }),
            { kDiscoveryNs, "Types" });
        const ExpandedName type = ExpandQName(types, TextOf(types));
        seen.typesAskForTransmitters = type.ns == kNetworkNs && type.local == "NetworkVideoTransmitter";
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back(seen);
        }
        // One starting moment for the whole script, so the time spent building one answer does not
        // push back the next.
        const auto now = Clock::now();
        for (const ScriptedAnswer& answer : m_script) {
            const std::string xaddr = std::string("http://") + answer.from + "/onvif/device_service";
            pending.push_back({ now + std::chrono::milliseconds(answer.delayMs), Ip(answer.from),
                                ProbeMatchesDatagram(answer.relatesTo.empty() ? seen.messageId : answer.relatesTo,
                                                     ProbeMatchEntry(answer.endpoint, xaddr)),
                                source });
        }
    }

    // From a camera address of the namespace (IP_PKTINFO picks the source), to the Probe's sender.
    static void SendFrom(int fd, uint32_t from, sockaddr_in to, const std::string& datagram)
    {
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        iovec part { const_cast<char*>(datagram.data()), datagram.size() };
        msghdr header {};
        header.msg_name = &to;
        header.msg_namelen = sizeof to;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // CMSG_FIRSTHDR gives null unless msg_controllen has room for a header, so the control
        // fields are filled in first.
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info {};
        // ipi_spec_dst sets the source address; ipi_ifindex stays 0, which leaves the choice of
        // interface to the routing table.
        info.ipi_spec_dst.s_addr = from;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        ::sendmsg(fd, &header, MSG_NOSIGNAL);
    }

    std::vector<ScriptedAnswer> m_script;
    std::thread m_thread;
    std::atomic<bool> m_ready { false }, m_failed { false }, m_stop { false };
    std::mutex m_mutex;
    std::vector<SeenProbe> m_seen;
};

} // namespace tessaly::onvif::test
