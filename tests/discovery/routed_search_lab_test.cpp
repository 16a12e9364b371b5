// The search on a PC whose only card cannot broadcast (a point-to-point tunnel that carries the
// default route): no card is searchable, so the request goes once per pass by the routing
// table's choice. The test plays the far end of the tunnel and reads what the search sent.
#include "base/unique_fd.h"
#include "hostnet/hostnet.h"
#include "protocol/discovery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace tessaly {
namespace {

// True inside the namespace that run_with_bare_pc.sh made.
bool InBarePc()
{
    const char* ns = std::getenv("TESSALY_LAB_TOOL_NS");
    if (ns == nullptr)
        return false;
    struct stat self = {}, named = {};
    const std::string path = std::string("/run/netns/") + ns;
    return stat("/proc/self/ns/net", &self) == 0 && stat(path.c_str(), &named) == 0 && self.st_dev == named.st_dev
        && self.st_ino == named.st_ino;
}

// Runs `ip` with `args` (no shell); true when it exits 0.
bool RunIp(std::vector<std::string> args)
{
    args.insert(args.begin(), "ip");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The payloads of the UDP datagrams to 255.255.255.255:7999 waiting on the tunnel.
std::vector<std::string> BroadcastsToTheDiscoveryPort(int tunnel)
{
    std::vector<std::string> payloads;
    unsigned char packet[2048];
    for (int i = 0; i < 1000; ++i) { // bounded: the queue holds a few packets at most
        const ssize_t got = read(tunnel, packet, sizeof packet);
        if (got <= 0)
            break;
        if (static_cast<size_t>(got) < sizeof(iphdr) || (packet[0] >> 4) != 4)
            continue;
        iphdr ip {};
        std::memcpy(&ip, packet, sizeof ip);
        const size_t headerLength = ip.ihl * 4u;
        if (ip.protocol != IPPROTO_UDP || ip.daddr != htonl(INADDR_BROADCAST)
            || static_cast<size_t>(got) < headerLength + sizeof(udphdr))
            continue;
        udphdr udp {};
        std::memcpy(&udp, packet + headerLength, sizeof udp);
        if (ntohs(udp.dest) != DISCOVERY_PORT || ntohs(udp.source) != DISCOVERY_PORT)
            continue;
        const size_t at = headerLength + sizeof udp;
        payloads.emplace_back(reinterpret_cast<const char*>(packet + at), static_cast<size_t>(got) - at);
    }
    return payloads;
}

TEST(RoutedSearchLab, WithoutASearchableCardTheRoutingTableChooses)
{
    if (!InBarePc())
        GTEST_SKIP() << "run under tests/discovery/run_with_bare_pc.sh as root";
    UniqueFd tunnel(open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!tunnel.valid())
        GTEST_SKIP() << "no /dev/net/tun here: " << std::strerror(errno);
    ifreq request {};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strcpy(request.ifr_name, "tun0");
    ASSERT_EQ(ioctl(tunnel.get(), TUNSETIFF, &request), 0) << std::strerror(errno);
    ASSERT_TRUE(RunIp({ "addr", "add", "10.66.0.1/24", "dev", "tun0" }));
    ASSERT_TRUE(RunIp({ "link", "set", "tun0", "up" }));
    ASSERT_TRUE(RunIp({ "route", "add", "default", "dev", "tun0" }));
    BroadcastsToTheDiscoveryPort(tunnel.get()); // drop what the card sent on coming up

    SearchRequest named;
    named.interfaces = { "tun0" };
    EXPECT_EQ(RunSearch(named, ListHostCards()).status, SearchStatus::NoSuchCard) << "a tunnel cannot search";
    EXPECT_TRUE(BroadcastsToTheDiscoveryPort(tunnel.get()).empty()) << "nothing was sent";

    const SearchResult result = RunSearch({}, ListHostCards());
    ASSERT_EQ(result.status, SearchStatus::Ran);
    EXPECT_TRUE(result.searchedCards.empty());
    EXPECT_TRUE(result.records.empty());
    bool listed = false;
    for (const HostCard& card : result.allCards)
        listed = listed || (card.name == "tun0" && card.pointToPoint);
    EXPECT_TRUE(listed) << "the card list shows the tunnel";
    EXPECT_EQ(BroadcastsToTheDiscoveryPort(tunnel.get()),
              std::vector<std::string>(2, "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n"))
        << "once per pass, by the default route";
}

} // namespace
} // namespace tessaly
