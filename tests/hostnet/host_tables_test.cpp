// The host-fact rules on given tables: no kernel, no privileges.
#include "hostnet/host_tables.h"
#include "tests/support/ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/neighbour.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

using tessaly::test::Ip;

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
    // Loopback first, then two subnets: a query finds the row whose subnet holds it.
    const std::vector<LocalAddress> threeRows
        = { Row("127.0.0.1", "255.0.0.0"), Row("10.0.0.5", "255.0.0.0"), Row("192.168.1.20", "255.255.255.0") };
    struct Case
    {
        const char* label;
        std::vector<LocalAddress> table;
        const char* address;
        std::optional<LocalAddress> match;
    };
    const Case cases[] = {
        { "gateway of the /24 finds the /24 row", threeRows, "192.168.1.1", Row("192.168.1.20", "255.255.255.0") },
        { "address in the /8 finds the /8 row", threeRows, "10.200.3.4", Row("10.0.0.5", "255.0.0.0") },
        { "no subnet holds it", threeRows, "172.16.0.1", std::nullopt },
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
        { "octal and hexadecimal parts as the resolver reads them",
          "nameserver 010.0.0.1\nnameserver 0x0a.0.0.2\n",
          { "8.0.0.1", "10.0.0.2" } },
        { "any blank ends the address, a form feed too", "nameserver 10.8.8.8\fjunk\n", { "10.8.8.8" } },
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

// A card as one line of text, so that a failure shows every fact at once.
std::string CardText(const HostCard& card)
{
    std::string text = std::to_string(card.index) + " " + card.name;
    text += card.up ? " up" : " down";
    text += card.carrier ? " carrier" : "";
    text += card.loopback ? " loopback" : "";
    text += card.pointToPoint ? " p2p" : "";
    text += card.broadcast ? " broadcast" : "";
    for (const LocalAddress& address : card.addresses)
        text += " " + DottedText(address.address) + "/" + DottedText(address.mask);
    return text;
}

std::vector<std::string> CardTexts(const std::vector<HostCard>& cards)
{
    std::vector<std::string> texts;
    for (const HostCard& card : cards)
        texts.push_back(CardText(card));
    return texts;
}

TEST(HostCardsTest, CardsComeInIndexOrderWithTheirAddressesInTableOrder)
{
    const std::vector<LinkRow> links = {
        { 3, "eth0", IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_LOWER_UP },
        { 1, "lo", IFF_UP | IFF_LOOPBACK | IFF_RUNNING | IFF_LOWER_UP },
        { 4, "wlan0", IFF_UP | IFF_BROADCAST }, // up, no carrier
        { 2, "eth1", IFF_BROADCAST }, // down
        { 6, "tun0", IFF_UP | IFF_POINTOPOINT | IFF_RUNNING },
        { 5, "eth2", IFF_UP | IFF_BROADCAST | IFF_LOWER_UP }, // carrier without operational state
        { 3, "eth0again", 0 }, // a second link of index 3: ignored
    };
    const std::vector<CardAddressRow> addresses = {
        { 3, Row("172.20.5.5", "255.255.0.0") },   { 1, Row("127.0.0.1", "255.0.0.0") },
        { 3, Row("10.77.1.1", "255.255.255.0") },  { 9, Row("10.9.9.9", "255.0.0.0") }, // no such card
        { 6, Row("10.8.0.2", "255.255.255.255") }, { 3, Row("10.77.1.9", "255.255.255.0") },
    };
    EXPECT_EQ(CardTexts(AssembleHostCards(links, addresses)),
              (std::vector<std::string> {
                  "1 lo up carrier loopback 127.0.0.1/255.0.0.0",
                  "2 eth1 down broadcast",
                  "3 eth0 up carrier broadcast 172.20.5.5/255.255.0.0 "
                  "10.77.1.1/255.255.255.0 10.77.1.9/255.255.255.0",
                  "4 wlan0 up broadcast",
                  "5 eth2 up carrier broadcast",
                  "6 tun0 up carrier p2p 10.8.0.2/255.255.255.255",
              }));
    EXPECT_TRUE(AssembleHostCards({}, addresses).empty());
}

TEST(HostCardsTest, SearchableCards)
{
    HostCard eth0 { .index = 2,
                    .name = "eth0",
                    .up = true,
                    .carrier = true,
                    .loopback = false,
                    .pointToPoint = false,
                    .broadcast = true,
                    .addresses = { Row("10.77.0.1", "255.255.255.0") } };
    struct Case
    {
        const char* label;
        void (*change)(HostCard&);
        bool searchable;
    };
    const Case cases[] = {
        { "up broadcast card with an address", [](HostCard&) {}, true },
        { "no carrier: still tried", [](HostCard& c) { c.carrier = false; }, true },
        { "down", [](HostCard& c) { c.up = false; }, false },
        { "no IPv4 address", [](HostCard& c) { c.addresses.clear(); }, false },
        { "cannot broadcast", [](HostCard& c) { c.broadcast = false; }, false },
        { "loopback", [](HostCard& c) { c.loopback = true; }, false },
        { "point-to-point", [](HostCard& c) { c.pointToPoint = true; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HostCard card = eth0;
        c.change(card);
        EXPECT_EQ(IsSearchableCard(card), c.searchable);
    }
}

TEST(HostCardsTest, GatewayThroughACard)
{
    const RouteRow defaultViaEth1 { 0, 0, Ip("192.168.50.1"), 3 };
    const RouteRow subnetOfEth0 { Ip("10.77.0.0"), Ip("255.255.255.0"), 0, 2 };
    const RouteRow remoteViaEth0 { Ip("10.88.0.0"), Ip("255.255.0.0"), Ip("10.77.0.254"), 2 };
    const RouteRow otherRemoteViaEth0 { Ip("10.89.0.0"), Ip("255.255.0.0"), Ip("10.77.0.253"), 2 };
    const RouteRow defaultViaEth0 { 0, 0, Ip("10.77.0.1"), 2 };
    const RouteRow defaultOnEth0WithoutHop { 0, 0, 0, 2 };
    struct Case
    {
        const char* label;
        std::vector<RouteRow> routes;
        uint32_t card;
        std::optional<std::string> gateway;
    };
    const Case cases[] = {
        { "the card's default route", { subnetOfEth0, defaultViaEth1, defaultViaEth0 }, 3, "192.168.50.1" },
        { "default route beats an earlier route through the card",
          { remoteViaEth0, defaultViaEth1, defaultViaEth0 },
          2,
          "10.77.0.1" },
        { "no default route: the first route through the card with a next hop",
          { subnetOfEth0, defaultViaEth1, remoteViaEth0, otherRemoteViaEth0 },
          2,
          "10.77.0.254" },
        { "a default route without a next hop gives way",
          { defaultOnEth0WithoutHop, remoteViaEth0 },
          2,
          "10.77.0.254" },
        { "only routes without a next hop", { subnetOfEth0, defaultOnEth0WithoutHop }, 2, std::nullopt },
        { "another card's default route is not this card's", { subnetOfEth0, defaultViaEth1 }, 2, std::nullopt },
        { "no such card", { defaultViaEth1, remoteViaEth0 }, 9, std::nullopt },
        { "empty table", {}, 2, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(GatewayThroughCard(c.routes, c.card), c.gateway);
    }
}

TEST(HostCardsTest, NeighbourAddressesInUse)
{
    const std::vector<NeighbourRow> rows = {
        { 2, Ip("10.77.0.5"), NUD_REACHABLE }, { 2, Ip("10.77.0.6"), NUD_STALE },
        { 2, Ip("10.77.0.7"), NUD_FAILED },    { 2, Ip("10.77.0.8"), NUD_INCOMPLETE },
        { 3, Ip("192.168.50.1"), NUD_DELAY },  { 3, Ip("192.168.50.2"), NUD_PROBE },
        { 3, Ip("224.0.0.22"), NUD_NOARP },    { 2, Ip("10.77.0.9"), NUD_PERMANENT },
        { 2, Ip("10.77.0.10"), NUD_NONE },     { 3, Ip("10.77.0.5"), NUD_STALE }, // seen on a second card
    };
    std::vector<std::string> texts;
    for (uint32_t address : NeighbourAddressesInUse(rows))
        texts.push_back(DottedText(address));
    EXPECT_EQ(texts,
              (std::vector<std::string> { "10.77.0.5", "10.77.0.6", "192.168.50.1", "192.168.50.2", "10.77.0.9" }));
    EXPECT_TRUE(NeighbourAddressesInUse({}).empty());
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
