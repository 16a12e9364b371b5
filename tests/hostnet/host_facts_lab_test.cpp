// The host facts against real kernel tables, run inside the lab namespace that hostnet_lab.sh
// builds; it hands over what it set up through TESSALY_LAB_* variables.
#include "hostnet/hostnet.h"

#include "hostnet/host_tables.h"
#include "hostnet/netlink_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <net/if.h>

#include <algorithm>
#include <cstdlib>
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

uint32_t Ip(const std::string& text)
{
    return inet_addr(text.c_str());
}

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
    EXPECT_EQ(listed, Words(Env("TESSALY_LAB_ADDRESSES")));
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
        const bool found = FindLocalAddressForSubnet(Ip(query), local, mask);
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

// Writes the raw dumps of the namespace's tables for the replay test and the fuzz corpus.
TEST_F(HostFactsLabTest, CaptureDumps)
{
    const std::string directory = Env("TESSALY_CAPTURE_DIR");
    if (directory.empty())
        GTEST_SKIP() << "set TESSALY_CAPTURE_DIR to capture";
    const auto save = [&](const char* name, int error, const std::vector<uint8_t>& dump) {
        ASSERT_EQ(error, 0) << name;
        std::ofstream out(std::filesystem::path(directory) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
    };
    RouteNetlinkSocket socket;
    ASSERT_TRUE(socket.valid());
    std::vector<uint8_t> dump;
    DumpIdentity identity {};
    save("links.bin", socket.DumpLinks(dump, identity), dump);
    save("addresses.bin", socket.DumpAddresses(dump, identity), dump);
    save("routes.bin", socket.DumpRoutes(dump, identity), dump);
    save("neighbours.bin", socket.DumpNeighbours(if_nametoindex("veth0"), dump, identity), dump);
}

} // namespace
} // namespace tessaly
