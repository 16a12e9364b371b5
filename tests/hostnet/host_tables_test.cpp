// The host-fact rules on given tables: no kernel, no privileges.
#include "hostnet/host_tables.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

uint32_t Ip(const char* text)
{
    return inet_addr(text);
}

LocalAddress Row(const char* address, const char* mask)
{
    return { Ip(address), Ip(mask) };
}

// Rows as "address/mask" texts, so that a failure shows them readably.
std::vector<std::string> Texts(const std::vector<LocalAddress>& rows)
{
    std::vector<std::string> texts;
    for (const LocalAddress& row : rows)
        texts.push_back(DottedText(row.address) + "/" + DottedText(row.mask));
    return texts;
}

TEST(HostTablesTest, ListsEveryAddressButExactlyLoopback)
{
    struct Case
    {
        const char* label;
        std::vector<LocalAddress> table;
        std::vector<LocalAddress> listed;
    };
    const Case cases[] = {
        { "empty table", {}, {} },
        { "only 127.0.0.1", { Row("127.0.0.1", "255.0.0.0") }, {} },
        { "127.0.0.2 stays",
          { Row("127.0.0.1", "255.0.0.0"), Row("127.0.0.2", "255.0.0.0") },
          { Row("127.0.0.2", "255.0.0.0") } },
        { "0.0.0.0 row stays with its mask", { Row("0.0.0.0", "255.255.255.0") }, { Row("0.0.0.0", "255.255.255.0") } },
        { "order kept, loopback in the middle dropped",
          { Row("192.168.1.20", "255.255.255.0"), Row("127.0.0.1", "255.0.0.0"), Row("10.0.0.5", "255.0.0.0") },
          { Row("192.168.1.20", "255.255.255.0"), Row("10.0.0.5", "255.0.0.0") } },
        { "loopback is dropped whatever its mask", { Row("127.0.0.1", "255.255.255.255") }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Texts(AddressesWithoutLoopback(c.table)), Texts(c.listed));
    }
}

TEST(HostTablesTest, GatewayIsTheNextHopOfTheFirstDefaultRoute)
{
    struct Case
    {
        const char* label;
        std::vector<RouteRow> routes;
        std::optional<std::string> gateway;
    };
    const Case cases[] = {
        { "empty table", {}, std::nullopt },
        { "no default route", { { Ip("10.0.0.0"), Ip("255.0.0.0"), Ip("10.0.0.1") } }, std::nullopt },
        { "one default route", { { Ip("10.0.0.0"), Ip("255.0.0.0"), 0 }, { 0, 0, Ip("192.168.1.1") } }, "192.168.1.1" },
        { "two default routes: the first counts",
          { { 0, 0, Ip("192.168.1.1") }, { 0, 0, Ip("10.0.0.1") } },
          "192.168.1.1" },
        { "destination 0 with a mask is no default route",
          { { 0, Ip("255.0.0.0"), Ip("10.0.0.1") }, { 0, 0, Ip("10.0.0.2") } },
          "10.0.0.2" },
        { "mask 0 with a destination is no default route", { { Ip("10.0.0.0"), 0, Ip("10.0.0.1") } }, std::nullopt },
        { "default route without gateway", { { 0, 0, 0 } }, "0.0.0.0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FirstDefaultGateway(c.routes), c.gateway);
    }
}

TEST(HostTablesTest, SubnetMatchFindsTheFirstRowHoldingTheAddress)
{
    const std::vector<LocalAddress> worked
        = { Row("127.0.0.1", "255.0.0.0"), Row("10.0.0.5", "255.0.0.0"), Row("192.168.1.20", "255.255.255.0") };
    struct Case
    {
        const char* label;
        std::vector<LocalAddress> table;
        const char* address;
        std::optional<LocalAddress> match;
    };
    const Case cases[] = {
        { "worked example", worked, "192.168.1.1", Row("192.168.1.20", "255.255.255.0") },
        { "second row of the worked example", worked, "10.200.3.4", Row("10.0.0.5", "255.0.0.0") },
        { "no subnet holds it", worked, "172.16.0.1", std::nullopt },
        { "loopback row never matches", { Row("127.0.0.1", "255.0.0.0") }, "127.0.0.9", std::nullopt },
        { "127.0.0.2 row matches", { Row("127.0.0.2", "255.0.0.0") }, "127.0.0.9", Row("127.0.0.2", "255.0.0.0") },
        { "mask 0.0.0.0 matches anything",
          { Row("10.0.0.5", "255.255.255.0"), Row("172.16.0.9", "0.0.0.0") },
          "8.8.8.8",
          Row("172.16.0.9", "0.0.0.0") },
        { "first of two matches wins",
          { Row("10.1.2.3", "255.0.0.0"), Row("10.1.2.4", "255.255.0.0") },
          "10.1.9.9",
          Row("10.1.2.3", "255.0.0.0") },
        { "empty table", {}, "10.0.0.1", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint32_t local = 0xdeadbeef;
        uint32_t mask = 0xfeedface;
        const bool found = MatchLocalSubnet(c.table, Ip(c.address), local, mask);
        ASSERT_EQ(found, c.match.has_value());
        if (c.match) {
            EXPECT_EQ(local, c.match->address);
            EXPECT_EQ(mask, c.match->mask);
        } else {
            EXPECT_EQ(local, 0xdeadbeefu) << "outputs are left as they were";
            EXPECT_EQ(mask, 0xfeedfaceu);
        }
    }
}

TEST(HostTablesTest, MaskOfPrefix)
{
    EXPECT_EQ(MaskOfPrefix(0), 0u);
    EXPECT_EQ(MaskOfPrefix(8), Ip("255.0.0.0"));
    EXPECT_EQ(MaskOfPrefix(23), Ip("255.255.254.0"));
    EXPECT_EQ(MaskOfPrefix(32), Ip("255.255.255.255"));
    EXPECT_EQ(MaskOfPrefix(40), Ip("255.255.255.255"));
}

TEST(HostTablesTest, NameServersOfResolverText)
{
    using Servers = std::vector<std::string>;
    struct Case
    {
        const char* label;
        const char* text;
        Servers servers;
    };
    const Case cases[] = {
        { "empty text", "", {} },
        { "file order kept",
          "nameserver 10.0.0.53\nnameserver 8.8.4.4\nnameserver 1.1.1.1\n",
          { "10.0.0.53", "8.8.4.4", "1.1.1.1" } },
        { "IPv6 servers skipped",
          "nameserver ::1\nnameserver fe80::1%eth0\nnameserver 192.168.1.1\n",
          { "192.168.1.1" } },
        { "comments and other keywords skipped",
          "# nameserver 9.9.9.9\n; nameserver 9.9.9.8\nsearch lan\noptions edns0\nnameserver 10.1.1.1\n",
          { "10.1.1.1" } },
        { "tab, extra blanks and trailing words", "nameserver\t 10.2.2.2   # office\n", { "10.2.2.2" } },
        { "CR LF line ends", "nameserver 10.3.3.3\r\nnameserver 10.3.3.4\r\n", { "10.3.3.3", "10.3.3.4" } },
        { "last line without line end", "nameserver 10.4.4.4", { "10.4.4.4" } },
        { "short form as the resolver reads it", "nameserver 10.1\n", { "10.0.0.1" } },
        { "keyword must start the line", "  nameserver 10.5.5.5\n", {} },
        { "keyword must be followed by a blank", "nameservers 10.6.6.6\nnameserver\n", {} },
        { "not an address", "nameserver 300.1.1.1\nnameserver dns.example\nnameserver 10.7.7.7x\n", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ResolverNameServers(c.text), c.servers);
    }
}

TEST(HostTablesTest, FirstTwoServers)
{
    using Servers = std::vector<std::string>;
    struct Case
    {
        const char* label;
        Servers servers;
        std::string first;
        std::optional<std::string> second;
    };
    const Case cases[] = {
        { "none", {}, "", std::nullopt },
        { "one", { "10.0.0.53" }, "10.0.0.53", std::nullopt },
        { "three", { "10.0.0.53", "10.0.0.54", "10.0.0.55" }, "10.0.0.53", "10.0.0.54" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DnsServers dns = FirstTwoServers(c.servers);
        EXPECT_EQ(dns.first, c.first);
        EXPECT_EQ(dns.second, c.second);
    }
}

TEST(HostTablesTest, ResolvedStubGivesWayToTheUpstreamServers)
{
    using Servers = std::vector<std::string>;
    struct Case
    {
        const char* label;
        const char* resolverText;
        const char* upstreamText; // nullptr: must not be read
        Servers servers;
    };
    const Case cases[] = {
        { "plain servers, upstream not read", "nameserver 10.0.0.53\n", nullptr, { "10.0.0.53" } },
        { "stub alone gives way",
          "nameserver 127.0.0.53\noptions edns0\n",
          "nameserver 192.168.1.1\nnameserver 9.9.9.9\n",
          { "192.168.1.1", "9.9.9.9" } },
        { "stub stays when upstream names none", "nameserver 127.0.0.53\n", "", { "127.0.0.53" } },
        { "stub among others stays",
          "nameserver 127.0.0.53\nnameserver 10.0.0.1\n",
          nullptr,
          { "127.0.0.53", "10.0.0.1" } },
        { "other loopback servers are the user's choice", "nameserver 127.0.0.1\n", nullptr, { "127.0.0.1" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool upstreamRead = false;
        const Servers servers = EffectiveNameServers(c.resolverText, [&] {
            upstreamRead = true;
            return std::string(c.upstreamText ? c.upstreamText : "");
        });
        EXPECT_EQ(servers, c.servers);
        EXPECT_EQ(upstreamRead, c.upstreamText != nullptr);
    }
}

// Records what the flush table asks of the operating system.
struct FlushProbe
{
    std::vector<std::vector<uint32_t>> reads; // the tables handed out by successive reads
    int readCalls = 0;
    std::vector<uint32_t> flushed = {};

    InterfaceTableReader Reader()
    {
        return [this] {
            const size_t call = static_cast<size_t>(readCalls++);
            return call < reads.size() ? reads[call] : reads.back();
        };
    }
    InterfaceFlusher Flusher()
    {
        return [this](uint32_t index) { flushed.push_back(index); };
    }
};

TEST(ArpFlushTableTest, ReadsTheInterfaceTableOnceAndFlushesEveryCall)
{
    FlushProbe probe { .reads = { { 1, 2, 7 }, { 1, 2, 7, 9 } } };
    ArpFlushTable table;
    table.Flush(probe.Reader(), probe.Flusher());
    table.Flush(probe.Reader(), probe.Flusher());
    EXPECT_EQ(probe.readCalls, 1);
    EXPECT_EQ(probe.flushed, (std::vector<uint32_t> { 1, 2, 7, 1, 2, 7 })) << "a later interface is not flushed";
}

TEST(ArpFlushTableTest, EmptyReadIsReadAgainNextTime)
{
    FlushProbe probe { .reads = { {}, { 4 } } };
    ArpFlushTable table;
    table.Flush(probe.Reader(), probe.Flusher());
    EXPECT_TRUE(probe.flushed.empty());
    table.Flush(probe.Reader(), probe.Flusher());
    table.Flush(probe.Reader(), probe.Flusher());
    EXPECT_EQ(probe.readCalls, 2);
    EXPECT_EQ(probe.flushed, (std::vector<uint32_t> { 4, 4 }));
}

TEST(ArpFlushTableTest, KeepsOnlyTheFirstTwentyInterfaces)
{
    std::vector<uint32_t> many;
    for (uint32_t index = 1; index <= 25; ++index)
        many.push_back(index);
    FlushProbe probe { .reads = { many } };
    ArpFlushTable table;
    table.Flush(probe.Reader(), probe.Flusher());
    const std::vector<uint32_t> first20(many.begin(), many.begin() + 20);
    EXPECT_EQ(probe.flushed, first20);
    EXPECT_EQ(std::vector<uint32_t>(table.Kept().begin(), table.Kept().end()), first20);
}

} // namespace
} // namespace tessaly
