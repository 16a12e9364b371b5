// The host facts against real kernel tables, run inside the lab namespace that hostnet_lab.sh
// builds; it hands over what it set up through TESSALY_LAB_* variables.
#include "hostnet/hostnet.h"

#include "hostnet/host_tables.h"
#include "hostnet/netlink_socket.h"
#include "tests/support/ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaly {
namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    return { std::istream_iterator<std::string>(in), std::istream_iterator<std::string>() };
}

using tessaly::test::Ip;

// The namespace's interface indexes as the C library reports them, a source apart from ours.
std::vector<uint32_t> LibcInterfaceIndexes()
{
    std::vector<uint32_t> indexes;
    if (struct if_nameindex* names = if_nameindex()) {
        for (struct if_nameindex* name = names; name->if_index != 0; ++name)
            indexes.push_back(name->if_index);
        if_freenameindex(names);
    }
    return indexes;
}

// Words of the form CARD<separator>..., stably ordered by the card's interface index: the kernel
// lists its tables by index, and a card moved into the namespace keeps the index it was given.
std::vector<std::string> InIndexOrder(std::vector<std::string> words, char separator)
{
    const auto index
        = [separator](const std::string& word) { return if_nametoindex(word.substr(0, word.find(separator)).c_str()); };
    std::stable_sort(words.begin(), words.end(),
                     [&](const std::string& a, const std::string& b) { return index(a) < index(b); });
    return words;
}

class HostFactsLabTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (Env("TESSALY_LAB_NAMESPACE").empty())
            GTEST_SKIP() << "runs inside the lab namespace only (tests/hostnet/hostnet_lab.sh)";
    }

    // Puts the lab's neighbour entries back, as the script first made them.
    static void AddNeighbours()
    {
        for (const std::string& command : Words(Env("TESSALY_LAB_NEIGHBOUR_SETUP"))) {
            std::string line = command;
            std::replace(line.begin(), line.end(), ',', ' ');
            ASSERT_EQ(std::system(("ip neigh replace " + line).c_str()), 0) << line;
        }
    }

    // The addresses of the IPv4 neighbour entries of every interface of the namespace.
    static std::vector<std::string> NeighbourAddresses()
    {
        std::vector<std::string> addresses;
        for (uint32_t index : LibcInterfaceIndexes()) {
            for (const NeighbourRow& row : ReadNeighbourTable(index))
                addresses.push_back(DottedText(row.address));
        }
        std::sort(addresses.begin(), addresses.end());
        return addresses;
    }

    static std::vector<std::string> Sorted(std::vector<std::string> words)
    {
        std::sort(words.begin(), words.end());
        return words;
    }
};

TEST_F(HostFactsLabTest, AddressesComeInTheKernelsOrderLessLoopback)
{
    std::vector<std::string> listed;
    for (const LocalAddress& row : ListLocalAddresses())
        listed.push_back(DottedText(row.address) + "/" + DottedText(row.mask));
    std::vector<std::string> expected;
    for (const std::string& word : InIndexOrder(Words(Env("TESSALY_LAB_ADDRESSES")), ':'))
        expected.push_back(word.substr(word.find(':') + 1));
    EXPECT_EQ(listed, expected);
}

TEST_F(HostFactsLabTest, SubnetMatchOnTheRealTable)
{
    // Each case is QUERY=ADDRESS/MASK, or QUERY=none.
    for (const std::string& item : Words(Env("TESSALY_LAB_SUBNET_CASES"))) {
        SCOPED_TRACE(item);
        const std::string query = item.substr(0, item.find('='));
        const std::string answer = item.substr(item.find('=') + 1);
        uint32_t local = 1;
        uint32_t mask = 2;
        // As the save matches a gateway to the PC's own subnets.
        const bool found = MatchLocalSubnet(ListLocalAddresses(), Ip(query), local, mask);
        if (answer == "none") {
            EXPECT_FALSE(found);
            EXPECT_EQ(local, 1u);
            EXPECT_EQ(mask, 2u);
        } else {
            ASSERT_TRUE(found);
            EXPECT_EQ(DottedText(local) + "/" + DottedText(mask), answer);
        }
    }
}

TEST_F(HostFactsLabTest, GatewayIsTheKernelsFirstDefaultRouteOfTheMainTable)
{
    EXPECT_EQ(GetDefaultGateway(), Env("TESSALY_LAB_GATEWAY"));
}

TEST_F(HostFactsLabTest, DnsServersFromTheNamespacesResolverFile)
{
    const DnsServers dns = GetDnsServers();
    EXPECT_EQ(dns.first, Env("TESSALY_LAB_DNS1"));
    EXPECT_EQ(dns.second, Env("TESSALY_LAB_DNS2"));
}

TEST_F(HostFactsLabTest, FlushTableReadsInterfacesOnceAndFlushesEachTime)
{
    int reads = 0;
    const auto countingReader = [&] {
        ++reads;
        return ReadInterfaceTable();
    };
    const std::vector<uint32_t> expectedIndexes = LibcInterfaceIndexes();
    const std::vector<std::string> kept = Sorted(Words(Env("TESSALY_LAB_KEPT_NEIGHBOURS")));

    ArpFlushTable table;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        AddNeighbours();
        ASSERT_GT(NeighbourAddresses().size(), kept.size()) << "the lab's entries are in place";
        table.Flush(countingReader, FlushNeighbourEntries);
        EXPECT_EQ(NeighbourAddresses(), kept) << "only the permanent entries stay";
    }
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(std::vector<uint32_t>(table.Kept().begin(), table.Kept().end()), expectedIndexes);
}

TEST_F(HostFactsLabTest, FlushArpCachesRemovesTheNamespacesEntries)
{
    AddNeighbours();
    FlushArpCaches();
    EXPECT_EQ(NeighbourAddresses(), Sorted(Words(Env("TESSALY_LAB_KEPT_NEIGHBOURS"))));
    AddNeighbours(); // the script checks from outside that the next flush empties them again
}

// Run by the script with every capability dropped: the deletions are refused, the flush
// still returns, and the entries stay.
TEST_F(HostFactsLabTest, UnprivilegedFlushChangesNothing)
{
    if (Env("TESSALY_LAB_UNPRIVILEGED").empty())
        GTEST_SKIP() << "the script runs this one without privileges";
    const std::vector<std::string> before = NeighbourAddresses();
    ASSERT_FALSE(before.empty());
    FlushArpCaches();
    EXPECT_EQ(NeighbourAddresses(), before);
}

// A card as NAME|FACTS|ADDRESSES, the form in which the script lists what it made.
std::string CardText(const HostCard& card)
{
    std::vector<std::string> facts;
    if (card.up)
        facts.push_back("up");
    if (card.carrier)
        facts.push_back("carrier");
    if (card.loopback)
        facts.push_back("loopback");
    if (card.pointToPoint)
        facts.push_back("p2p");
    if (card.broadcast)
        facts.push_back("broadcast");
    std::vector<std::string> addresses;
    for (const LocalAddress& address : card.addresses)
        addresses.push_back(DottedText(address.address) + "/" + DottedText(address.mask));
    const auto join = [](const std::vector<std::string>& words) {
        std::string text;
        for (const std::string& word : words)
            text += (text.empty() ? "" : ",") + word;
        return text;
    };
    return card.name + "|" + join(facts) + "|" + join(addresses);
}

TEST_F(HostFactsLabTest, CardsOfEveryKindInIndexOrder)
{
    const std::vector<HostCard> cards = ListHostCards();
    std::vector<std::string> listed;
    for (const HostCard& card : cards) {
        SCOPED_TRACE(card.name);
        EXPECT_EQ(card.index, if_nametoindex(card.name.c_str()));
        listed.push_back(CardText(card));
    }
    EXPECT_TRUE(std::is_sorted(cards.begin(), cards.end(),
                               [](const HostCard& a, const HostCard& b) { return a.index < b.index; }));
    EXPECT_EQ(listed, InIndexOrder(Words(Env("TESSALY_LAB_CARDS")), '|'));

    std::vector<std::string> searchable;
    for (const HostCard& card : cards) {
        if (IsSearchableCard(card))
            searchable.push_back(card.name);
    }
    EXPECT_EQ(searchable, InIndexOrder(Words(Env("TESSALY_LAB_SEARCHABLE")), ' '));
}

TEST_F(HostFactsLabTest, GatewayOfEachCard)
{
    // Each case is CARD=GATEWAY, or CARD=none.
    for (const std::string& item : Words(Env("TESSALY_LAB_CARD_GATEWAYS"))) {
        SCOPED_TRACE(item);
        const std::string card = item.substr(0, item.find('='));
        const std::string gateway = item.substr(item.find('=') + 1);
        const uint32_t index = if_nametoindex(card.c_str());
        ASSERT_NE(index, 0u);
        const std::optional<std::string> found = GetGatewayForCard(index);
        if (gateway == "none")
            EXPECT_EQ(found, std::nullopt);
        else
            EXPECT_EQ(found, gateway);
    }
    EXPECT_EQ(GetGatewayForCard(999999), std::nullopt) << "no such card";
}

TEST_F(HostFactsLabTest, NeighbourAddressesOfEveryCardThatAreInUse)
{
    AddNeighbours();
    const std::vector<std::string> unused = Words(Env("TESSALY_LAB_UNUSED_NEIGHBOURS"));
    for (std::string line : unused) {
        std::replace(line.begin(), line.end(), ',', ' ');
        ASSERT_EQ(std::system(("ip neigh replace " + line).c_str()), 0) << line;
    }
    std::vector<std::string> listed;
    for (uint32_t address : ListNeighbourAddresses())
        listed.push_back(DottedText(address));
    EXPECT_EQ(Sorted(listed), Sorted(Words(Env("TESSALY_LAB_USED_NEIGHBOURS"))));
    for (const std::string& line : unused) {
        const std::string address = line.substr(0, line.find(','));
        const std::string card = line.substr(line.find(",dev,") + 5, line.find(",nud") - line.find(",dev,") - 5);
        // The kernel may have dropped a failed entry by itself; either way it is gone now.
        [[maybe_unused]] const int ignored = std::system(("ip neigh del " + address + " dev " + card).c_str());
    }
}

TEST_F(HostFactsLabTest, PortHoldersNameThisProcessAndAChildThatInheritedTheSocket)
{
    constexpr uint16_t kPort = 7999;
    const int v4 = ::socket(AF_INET, SOCK_DGRAM, 0); // inherited by the child below: no CLOEXEC
    ASSERT_GE(v4, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(kPort);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(v4, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0) << std::strerror(errno);

    // An IPv6 socket of another port, which only the udp6 table shows.
    constexpr uint16_t kPort6 = 7997;
    const int v6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool haveV6 = false;
    if (v6 >= 0) {
        sockaddr_in6 local6 {};
        local6.sin6_family = AF_INET6;
        local6.sin6_port = htons(kPort6);
        local6.sin6_addr = in6addr_any;
        haveV6 = ::bind(v6, reinterpret_cast<const sockaddr*>(&local6), sizeof local6) == 0;
    }

    std::ifstream commFile("/proc/self/comm");
    std::string ownName;
    std::getline(commFile, ownName);

    // A child that holds the inherited socket until it is ended below.
    pid_t child = 0;
    char sleepProgram[] = "sleep";
    char seconds[] = "60";
    char* arguments[] = { sleepProgram, seconds, nullptr };
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, arguments, environ), 0);

    std::vector<std::string> holders;
    for (const PortHolder& holder : FindUdpPortHolders(kPort))
        holders.push_back(std::to_string(holder.pid) + " " + holder.program);
    std::vector<std::string> expected = { std::to_string(getpid()) + " " + ownName, std::to_string(child) + " sleep" };
    if (child < getpid())
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(holders, expected);

    if (haveV6) {
        const std::vector<PortHolder> holders6 = FindUdpPortHolders(kPort6);
        ASSERT_EQ(holders6.size(), 1u);
        EXPECT_EQ(holders6[0].pid, getpid());
    }
    EXPECT_TRUE(FindUdpPortHolders(7996).empty());

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(v4);
    if (v6 >= 0)
        ::close(v6);
}

// The raw dumps of the namespace's tables, as the socket layer receives them, replay through
// the parsers with the identity that their first message names, and give what the readings
// give. With TESSALY_CAPTURE_DIR set, they are also kept there for the replay test and the
// fuzz corpus.
TEST_F(HostFactsLabTest, CapturedDumpsReplayThroughTheParsers)
{
    RouteNetlinkSocket socket;
    ASSERT_TRUE(socket.valid());
    const std::string directory = Env("TESSALY_CAPTURE_DIR");
    const auto capture
        = [&](const char* name, int (RouteNetlinkSocket::*dumpTable)(std::vector<uint8_t>&, DumpIdentity&)) {
              std::vector<uint8_t> dump;
              DumpIdentity identity {};
              EXPECT_EQ((socket.*dumpTable)(dump, identity), 0) << name;
              DumpIdentity named {};
              EXPECT_TRUE(FirstMessageIdentity(dump, named)) << name;
              EXPECT_EQ(named.sequence, identity.sequence) << name;
              EXPECT_EQ(named.portId, identity.portId) << name;
              if (!directory.empty()) {
                  std::ofstream out(std::filesystem::path(directory) / name, std::ios::binary);
                  out.write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
              }
              return std::pair { dump, named };
          };

    const auto [links, linkIdentity] = capture("links.bin", &RouteNetlinkSocket::DumpLinks);
    std::vector<LinkRow> linkRows;
    ASSERT_EQ(ParseLinkRowDump(links, linkIdentity, linkRows), 0);
    std::vector<uint32_t> indexes;
    ASSERT_EQ(ParseLinkDump(links, linkIdentity, indexes), 0);
    EXPECT_EQ(indexes, LibcInterfaceIndexes());
    ASSERT_EQ(linkRows.size(), indexes.size());

    const auto [addresses, addressIdentity] = capture("addresses.bin", &RouteNetlinkSocket::DumpAddresses);
    std::vector<CardAddressRow> addressRows;
    ASSERT_EQ(ParseCardAddressDump(addresses, addressIdentity, addressRows), 0);
    std::vector<std::string> cards;
    for (const HostCard& card : AssembleHostCards(linkRows, addressRows))
        cards.push_back(CardText(card));
    EXPECT_EQ(cards, InIndexOrder(Words(Env("TESSALY_LAB_CARDS")), '|'));

    const auto [routes, routeIdentity] = capture("routes.bin", &RouteNetlinkSocket::DumpRoutes);
    std::vector<RouteRow> routeRows;
    ASSERT_EQ(ParseRouteDump(routes, routeIdentity, routeRows), 0);
    EXPECT_EQ(FirstDefaultGateway(routeRows), Env("TESSALY_LAB_GATEWAY"));

    AddNeighbours();
    std::vector<uint8_t> neighbours;
    DumpIdentity neighbourIdentity {};
    ASSERT_EQ(socket.DumpNeighbours(if_nametoindex("veth0"), neighbours, neighbourIdentity), 0);
    if (!directory.empty()) {
        std::ofstream out(std::filesystem::path(directory) / "neighbours.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(neighbours.data()), static_cast<std::streamsize>(neighbours.size()));
    }
    std::vector<NeighbourRow> neighbourRows;
    ASSERT_EQ(ParseNeighbourDump(neighbours, neighbourIdentity, neighbourRows), 0);
    EXPECT_EQ(neighbourRows.size(), 3u) << "the three entries of veth0";
}

} // namespace
} // namespace tessaly
