// WS-Discovery over real sockets in the network lab: a scripted responder in the camera
// namespace joins the group, reads the Probes and answers from camera addresses after a delay,
// as cameras do; the search runs in the tool namespace. Nothing leaves the lab.
#include "base/unique_fd.h"
#include "onvif/soap.h"
#include "onvif/ws_discovery.h"
#include "onvif_samples.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace tessaly::onvif {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

uint32_t Ip(const char* text)
{
    in_addr address {};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// What the responder saw of one Probe.
struct SeenProbe
{
    std::string messageId;
    int ttl = -1;
    bool typesAskForTransmitters = false;
};

// Answers every Probe it hears for `listenMs`: camera A (192.168.1.20) after 300 ms, twice (a
// camera that answers both copies); camera B (192.168.1.21) with a wrong RelatesTo; camera C
// (192.168.1.22) after 1.2 s, too late for the search.
class Responder
{
public:
    explicit Responder(const char* cameraNamespace)
    {
        m_thread = std::thread([this, ns = std::string(cameraNamespace)] { Run(ns); });
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (!m_ready && !m_failed && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Responder()
    {
        m_stop = true;
        m_thread.join();
    }
    bool Ready() const { return m_ready; }
    std::vector<SeenProbe> Seen()
    {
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
            if (::poll(&watch, 1, 5) > 0)
                Receive(fd.get(), pending);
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
        const XmlNode types = FirstChild(FirstChild(FirstChild(document.Root(), { kSoapEnvelopeNs, "Body" }),
                                                    { kDiscoveryNs, "Probe" }),
                                         { kDiscoveryNs, "Types" });
        const ExpandedName type = ExpandQName(types, TextOf(types));
        seen.typesAskForTransmitters = type.ns == kNetworkNs && type.local == "NetworkVideoTransmitter";
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back(seen);
        }
        const auto now = Clock::now();
        using std::chrono::milliseconds;
        pending.push_back({ now + milliseconds(300), Ip("192.168.1.20"),
                            ProbeMatchesDatagram(seen.messageId, ProbeMatchEntry(kCameraUuid)), source });
        pending.push_back({ now + milliseconds(200), Ip("192.168.1.21"),
                            ProbeMatchesDatagram("urn:uuid:not-this-probe", ProbeMatchEntry("urn:uuid:b")), source });
        pending.push_back({ now + milliseconds(1200), Ip("192.168.1.22"),
                            ProbeMatchesDatagram(seen.messageId, ProbeMatchEntry("urn:uuid:late")), source });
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
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info {};
        info.ipi_spec_dst.s_addr = from;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        ::sendmsg(fd, &header, MSG_NOSIGNAL);
    }

    std::thread m_thread;
    std::atomic<bool> m_ready { false }, m_failed { false }, m_stop { false };
    std::mutex m_mutex;
    std::vector<SeenProbe> m_seen;
};

TEST(OnvifDiscoveryLab, FindsTheCameraThatAnswersItsProbeOnce)
{
    const char* cameraNamespace = std::getenv("TESSALY_LAB_CAMERA_NS");
    if (cameraNamespace == nullptr)
        GTEST_SKIP() << "runs only in the network lab";
    Responder responder(cameraNamespace);
    ASSERT_TRUE(responder.Ready());

    const uint32_t card = if_nametoindex("eth0");
    OnvifSearchRequest request;
    request.cards.push_back({ card, Ip("192.168.1.1"), "eth0" });
    const auto start = Clock::now();
    const OnvifSearchResult result = RunOnvifSearch(request);
    const auto took = Clock::now() - start;

    EXPECT_EQ(result.status, OnvifSearchStatus::Ran);
    EXPECT_EQ(result.sendFailures, 0);
    EXPECT_GE(took, kAnswerWindow - std::chrono::milliseconds(5));
    EXPECT_LT(took, std::chrono::seconds(2)); // generous: the window is 0.6 s
    ASSERT_EQ(result.records.size(), 1u); // A once (both answers), B not ours, C too late
    const OnvifRecord& record = result.records[0];
    EXPECT_EQ(record.endpoint, kCameraUuid);
    EXPECT_EQ(record.sender, Ip("192.168.1.20"));
    EXPECT_EQ(record.address, Ip("192.168.1.20"));
    EXPECT_EQ(record.name, "Lab Cam One");
    EXPECT_EQ(record.card.interfaceIndex, card);
    EXPECT_EQ(record.card.address, Ip("192.168.1.1"));
    EXPECT_EQ(record.card.name, "eth0");

    const std::vector<SeenProbe> seen = responder.Seen();
    ASSERT_EQ(seen.size(), 2u); // the Probe and its repeat
    EXPECT_EQ(seen[0].messageId, seen[1].messageId);
    for (const SeenProbe& probe : seen) {
        EXPECT_EQ(probe.ttl, 1);
        EXPECT_TRUE(probe.typesAskForTransmitters);
    }
}

TEST(OnvifDiscoveryLab, NoCardSendsNothing)
{
    OnvifSearchRequest request;
    request.cards.push_back({ 0, Ip("192.168.1.1"), "eth0" });
    const auto start = Clock::now();
    const OnvifSearchResult result = RunOnvifSearch(request);
    EXPECT_EQ(result.status, OnvifSearchStatus::NoCard);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

} // namespace
} // namespace tessaly::onvif
