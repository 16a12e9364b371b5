// The rtnetlink dump parsers on hand-built and captured dumps: no socket, no privileges.
#include "hostnet/netlink_dump.h"
#include "tests/support/ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tessaly {
namespace {

// Builds netlink dumps byte by byte and checks what the parsers make of them: the rows on success,
// or a positive errno and an empty row vector on failure. DumpBuilder writes the messages, the
// small header helpers below it fill in the family headers, and the tests pass the finished bytes
// to a parser together with the identity it must find in them. Well-formed dumps come first, then
// tables of broken ones. The last test replays captured files, whose identity is read from their
// first message instead of being this constant.
constexpr DumpIdentity kIdentity { .sequence = 7, .portId = 4242 };

using tessaly::test::Ip;

// Lays out netlink messages the way the kernel does: headers and attributes padded to four.
class DumpBuilder
{
public:
    // The identity is stamped into each message header. A test that wants a mismatch passes its
    // own, such as { 8, 4242 } against the expected { 7, 4242 }.
    explicit DumpBuilder(DumpIdentity identity = kIdentity)
        : m_identity(identity)
    {
    }

    // Starts a message and leaves it open, so that the Attribute calls that follow add to it. The
    // header object is copied as raw bytes, so T must be a plain struct or integer. A deliberately
    // short type, such as a uint32_t in place of an ifaddrmsg, makes a message cut off inside its
    // family header.
    template<typename T> DumpBuilder& Message(uint16_t type, const T& header, uint16_t flags = NLM_F_MULTI)
    {
        // The previous message has to be closed before m_start moves, because its length is
        // measured from the old start.
        Close();
        m_start = m_bytes.size();
        // The length stays 0 here because the attributes are still to come. Close() writes the
        // real one.
        const nlmsghdr head { .nlmsg_len = 0,
                              .nlmsg_type = type,
                              .nlmsg_flags = flags,
                              .nlmsg_seq = m_identity.sequence,
                              .nlmsg_pid = m_identity.portId };
        Append(&head, sizeof head);
        Append(&header, sizeof header);
        m_open = true;
        return *this;
    }
    // Writes one attribute into the open message. The size is taken as given and not checked
    // against the type, which is how tests make addresses of three or eight bytes.
    DumpBuilder& Attribute(uint16_t type, const void* data, size_t size)
    {
        // rta_len counts the four header bytes and the data but not the padding. The five bytes of
        // "eth0" with its NUL give 9, while the attribute takes up 12 bytes.
        const rtattr head { .rta_len = static_cast<unsigned short>(RTA_LENGTH(size)), .rta_type = type };
        Append(&head, sizeof head);
        Append(data, size);
        return *this;
    }
    // The value is copied as it lies in memory with no byte swap, so an address must be passed
    // already in the byte order it has on the wire.
    DumpBuilder& U32(uint16_t type, uint32_t value) { return Attribute(type, &value, sizeof value); }
    // The payload is the dump's final status: 0 for a complete dump, a negative errno for one that
    // failed at the end.
    DumpBuilder& Done(int status = 0) { return Message(NLMSG_DONE, status, NLM_F_MULTI); }
    // Takes the errno already negated, as the kernel sends it. Zero makes the acknowledgement of a
    // request that succeeded.
    DumpBuilder& Error(int negativeErrno)
    {
        const nlmsgerr error { .error = negativeErrno, .msg = {} };
        return Message(NLMSG_ERROR, error, 0);
    }
    // Closes the last message, which no later Message() call will do, and returns a copy of the
    // buffer.
    std::vector<uint8_t> Bytes()
    {
        Close();
        return m_bytes;
    }

private:
    void Append(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
        // Alignment is computed on the whole buffer, which works because the buffer starts at
        // offset 0 and each append leaves it a multiple of four. Headers and data therefore start
        // on a four-byte boundary.
        m_bytes.resize(NLMSG_ALIGN(m_bytes.size()), 0);
    }
    // Patches the length into the open message. With no message open it does nothing, so the first
    // Message() call and a repeated Bytes() call are harmless.
    void Close()
    {
        if (!m_open)
            return;
        // The length includes the padding after the last attribute, so a built message is a
        // multiple of four long. A test that needs an odd length has to patch the bytes itself.
        const auto length = static_cast<uint32_t>(m_bytes.size() - m_start);
        // nlmsg_len is the first field of nlmsghdr, so it lies exactly at m_start.
        std::memcpy(m_bytes.data() + m_start, &length, sizeof length);
        m_open = false;
    }

    DumpIdentity m_identity;
    std::vector<uint8_t> m_bytes;
    // Offset of the open message's header in m_bytes. It means something only while m_open is
    // true.
    size_t m_start = 0;
    bool m_open = false;
};

ifaddrmsg Ipv4Address(uint8_t prefix, uint32_t index)
{
    return { .ifa_family = AF_INET, .ifa_prefixlen = prefix, .ifa_flags = 0, .ifa_scope = 0, .ifa_index = index };
}

// The table field has eight bits, so a larger id has to go into an RTA_TABLE attribute. Without
// that attribute the table given here is the one that counts.
rtmsg Ipv4Route(uint8_t prefix, uint8_t table = RT_TABLE_MAIN, uint8_t type = RTN_UNICAST)
{
    return { .rtm_family = AF_INET,
             .rtm_dst_len = prefix,
             .rtm_src_len = 0,
             .rtm_tos = 0,
             .rtm_table = table,
             .rtm_protocol = RTPROT_BOOT,
             .rtm_scope = RT_SCOPE_UNIVERSE,
             .rtm_type = type,
             .rtm_flags = 0 };
}

// The index is signed as in ndmsg itself, and 0 is allowed here so that a test can send a
// neighbour that belongs to no card.
ndmsg Ipv4Neighbour(int index, uint16_t state)
{
    return { .ndm_family = AF_INET,
             .ndm_pad1 = 0,
             .ndm_pad2 = 0,
             .ndm_ifindex = index,
             .ndm_state = state,
             .ndm_flags = 0,
             .ndm_type = RTN_UNICAST };
}

// The index is signed as in ifinfomsg, which lets tests send 0 and negative values that the
// parsers must refuse.
ifinfomsg Link(int index, unsigned flags = 0)
{
    return {
        .ifi_family = AF_UNSPEC, .__ifi_pad = 0, .ifi_type = 1, .ifi_index = index, .ifi_flags = flags, .ifi_change = 0
    };
}

// A well-formed address dump of three rows over two datagrams' worth of messages.
std::vector<uint8_t> GoodAddressDump()
{
    DumpBuilder dump;
    dump.Message(RTM_NEWADDR, Ipv4Address(8, 1)).U32(IFA_ADDRESS, Ip("127.0.0.1")).U32(IFA_LOCAL, Ip("127.0.0.1"));
    dump.Message(RTM_NEWADDR, Ipv4Address(24, 2))
        .U32(IFA_ADDRESS, Ip("192.168.1.20"))
        .U32(IFA_LOCAL, Ip("192.168.1.20"))
        .Attribute(IFA_LABEL, "eth0", 5);
    // Point-to-point: IFA_ADDRESS is the peer, IFA_LOCAL ours, and it comes second here.
    dump.Message(RTM_NEWADDR, Ipv4Address(32, 3)).U32(IFA_ADDRESS, Ip("10.8.0.1")).U32(IFA_LOCAL, Ip("10.8.0.2"));
    // The messages take 40, 52, 40 and 20 bytes, 152 in all, with NLMSG_DONE last. Tests that cut
    // or patch this dump by offset rely on the 20-byte end and on the first message starting at
    // byte 0.
    return dump.Done().Bytes();
}

TEST(NetlinkDumpTest, AddressDumpGivesRowsInOrder)
{
    std::vector<LocalAddress> rows;
    ASSERT_EQ(ParseAddressDump(GoodAddressDump(), kIdentity, rows), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].address, Ip("127.0.0.1"));
    EXPECT_EQ(rows[0].mask, Ip("255.0.0.0"));
    EXPECT_EQ(rows[1].address, Ip("192.168.1.20"));
    EXPECT_EQ(rows[1].mask, Ip("255.255.255.0"));
    EXPECT_EQ(rows[2].address, Ip("10.8.0.2"));
    EXPECT_EQ(rows[2].mask, Ip("255.255.255.255"));
}

TEST(NetlinkDumpTest, AddressDumpSkipsWhatIsNotAnIpv4Row)
{
    // The prefix of 64 would be an error in an IPv4 row, so this row also shows that the family is
    // looked at before the prefix length is judged.
    ifaddrmsg ipv6 = Ipv4Address(64, 2);
    ipv6.ifa_family = AF_INET6;
    const uint8_t address6[16] = { 0xfe, 0x80 };
    DumpBuilder dump;
    dump.Message(RTM_NEWADDR, ipv6).Attribute(IFA_ADDRESS, address6, sizeof address6);
    dump.Message(RTM_NEWADDR, Ipv4Address(24, 2)).Attribute(IFA_LABEL, "eth0", 5); // no address at all
    dump.Message(NLMSG_NOOP, 0);
    dump.Message(RTM_NEWADDR, Ipv4Address(16, 2)).U32(IFA_LOCAL, Ip("172.16.0.9"));
    std::vector<LocalAddress> rows;
    ASSERT_EQ(ParseAddressDump(dump.Done().Bytes(), kIdentity, rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].address, Ip("172.16.0.9"));
    EXPECT_EQ(rows[0].mask, Ip("255.255.0.0"));
}

TEST(NetlinkDumpTest, RouteDumpKeepsTheMainUnicastRoutes)
{
    DumpBuilder dump;
    // Seven routes go in and three must come out: the second, fourth and fifth. The others fall
    // out for table 100, the unreachable type, table 1000, and the local table and type.
    dump.Message(RTM_NEWROUTE, Ipv4Route(0, 100)).U32(RTA_TABLE, 100).U32(RTA_GATEWAY, Ip("10.9.9.9"));
    dump.Message(RTM_NEWROUTE, Ipv4Route(24)).U32(RTA_TABLE, RT_TABLE_MAIN).U32(RTA_DST, Ip("192.168.1.0"));
    dump.Message(RTM_NEWROUTE, Ipv4Route(0, RT_TABLE_MAIN, RTN_UNREACHABLE)).U32(RTA_TABLE, RT_TABLE_MAIN);
    dump.Message(RTM_NEWROUTE, Ipv4Route(0)).U32(RTA_TABLE, RT_TABLE_MAIN).U32(RTA_GATEWAY, Ip("192.168.1.1"));
    // RTA_TABLE overrides the 8-bit field, which says "compat" for ids above 255.
    dump.Message(RTM_NEWROUTE, Ipv4Route(0, RT_TABLE_COMPAT))
        .U32(RTA_TABLE, RT_TABLE_MAIN)
        .U32(RTA_GATEWAY, Ip("10.0.0.1"));
    // The reverse of the case above: the header says main but the attribute says 1000, and the
    // attribute wins, so the route is dropped.
    dump.Message(RTM_NEWROUTE, Ipv4Route(0, RT_TABLE_MAIN)).U32(RTA_TABLE, 1000).U32(RTA_GATEWAY, Ip("10.0.0.2"));
    dump.Message(RTM_NEWROUTE, Ipv4Route(32, RT_TABLE_LOCAL, RTN_LOCAL)).U32(RTA_DST, Ip("192.168.1.20"));
    std::vector<RouteRow> rows;
    ASSERT_EQ(ParseRouteDump(dump.Done().Bytes(), kIdentity, rows), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].destination, Ip("192.168.1.0"));
    EXPECT_EQ(rows[0].mask, Ip("255.255.255.0"));
    // An on-link route has no RTA_GATEWAY, and its next hop is reported as 0.
    EXPECT_EQ(rows[0].nextHop, 0u);
    // A default route carries no RTA_DST. Its destination and its mask, from prefix length 0, are
    // both 0.
    EXPECT_EQ(rows[1].destination, 0u);
    EXPECT_EQ(rows[1].mask, 0u);
    EXPECT_EQ(rows[1].nextHop, Ip("192.168.1.1"));
    EXPECT_EQ(rows[2].nextHop, Ip("10.0.0.1"));
}

TEST(NetlinkDumpTest, RouteDumpNamesTheOutputCard)
{
    DumpBuilder dump;
    // None of these routes has an RTA_TABLE, so they are kept on the strength of the header's
    // table field alone.
    dump.Message(RTM_NEWROUTE, Ipv4Route(24)).U32(RTA_DST, Ip("10.77.0.0")).U32(RTA_OIF, 2);
    dump.Message(RTM_NEWROUTE, Ipv4Route(0)).U32(RTA_GATEWAY, Ip("192.168.50.1")).U32(RTA_OIF, 3);
    dump.Message(RTM_NEWROUTE, Ipv4Route(0)).U32(RTA_GATEWAY, Ip("10.9.0.1")); // names no card
    std::vector<RouteRow> rows;
    ASSERT_EQ(ParseRouteDump(dump.Done().Bytes(), kIdentity, rows), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].outputInterface, 2u);
    EXPECT_EQ(rows[0].nextHop, 0u);
    EXPECT_EQ(rows[1].outputInterface, 3u);
    EXPECT_EQ(rows[1].nextHop, Ip("192.168.50.1"));
    // 0 stands for "no card named". It cannot be mistaken for a real card, since the link parsers
    // refuse index 0.
    EXPECT_EQ(rows[2].outputInterface, 0u);

    const uint8_t threeBytes[3] = { 2, 0, 0 };
    DumpBuilder bad;
    bad.Message(RTM_NEWROUTE, Ipv4Route(0)).Attribute(RTA_OIF, threeBytes, 3);
    EXPECT_EQ(ParseRouteDump(bad.Done().Bytes(), kIdentity, rows), EPROTO);
    // rows still held the three routes from above, so this shows that a failed parse clears what
    // the caller passed in.
    EXPECT_TRUE(rows.empty());
}

// Next hops of an RTA_MULTIPATH attribute: each an rtnexthop naming its card, then its own
// attributes. `gateway` nullptr for a hop without RTA_GATEWAY.
std::vector<uint8_t> Hops(std::initializer_list<std::pair<int, const char*>> hops)
{
    std::vector<uint8_t> bytes;
    const auto append = [&](const void* data, size_t size) {
        const auto* from = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), from, from + size);
    };
    // No padding is needed between hops, since each part is a multiple of four: 8 bytes of
    // rtnexthop, then 4 of attribute header and 4 of address.
    for (const auto& [card, gateway] : hops) {
        // rtnh_len covers the hop and its nested attributes, since a reader steps by it to the
        // next hop: 16 with a gateway, 8 without.
        const rtnexthop hop { .rtnh_len
                              = static_cast<unsigned short>(sizeof(rtnexthop) + (gateway ? RTA_LENGTH(4) : 0)),
                              .rtnh_flags = 0,
                              .rtnh_hops = 0,
                              .rtnh_ifindex = card };
        append(&hop, sizeof hop);
        if (gateway) {
            const rtattr head { .rta_len = RTA_LENGTH(4), .rta_type = RTA_GATEWAY };
            const uint32_t address = Ip(gateway);
            append(&head, sizeof head);
            append(&address, sizeof address);
        }
    }
    return bytes;
}

TEST(NetlinkDumpTest, MultipathRouteGivesARowPerHopFirstHopFirst)
{
    // The hops take 16, 16 and 8 bytes, 40 in all. The broken cases below patch bytes of the first
    // one.
    std::vector<uint8_t> hops = Hops({ { 2, "10.1.0.1" }, { 3, "10.2.0.1" }, { 4, nullptr } });
    DumpBuilder dump;
    dump.Message(RTM_NEWROUTE, Ipv4Route(0)).Attribute(RTA_MULTIPATH, hops.data(), hops.size());
    std::vector<RouteRow> rows;
    ASSERT_EQ(ParseRouteDump(dump.Done().Bytes(), kIdentity, rows), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].nextHop, Ip("10.1.0.1"));
    EXPECT_EQ(rows[0].outputInterface, 2u);
    EXPECT_EQ(rows[1].nextHop, Ip("10.2.0.1"));
    EXPECT_EQ(rows[1].outputInterface, 3u);
    EXPECT_EQ(rows[2].nextHop, 0u);
    EXPECT_EQ(rows[2].outputInterface, 4u);
    EXPECT_EQ(FirstDefaultGateway(rows), "10.1.0.1");

    struct Case
    {
        const char* label;
        size_t byte; // of the first hop
        uint8_t value;
    };
    // Bytes 0 and 1 hold rtnh_len and bytes 4 to 7 the card index. On a little-endian machine 200
    // runs past the 40 bytes there are, 4 is less than the 8-byte hop header, and 0xff in byte 7
    // sets the sign bit of the index.
    const Case cases[] = {
        { "first hop longer than the attribute", 0, 200 },
        { "hop shorter than its own header", 0, 4 },
        { "negative card index", 7, 0xff },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case patches a fresh copy, so the faults do not add up.
        std::vector<uint8_t> broken = hops;
        broken[c.byte] = c.value;
        DumpBuilder overrun;
        overrun.Message(RTM_NEWROUTE, Ipv4Route(0)).Attribute(RTA_MULTIPATH, broken.data(), broken.size());
        EXPECT_EQ(ParseRouteDump(overrun.Done().Bytes(), kIdentity, rows), EPROTO);
        EXPECT_TRUE(rows.empty());
    }
}

TEST(NetlinkDumpTest, LinkAndNeighbourDumps)
{
    DumpBuilder links;
    links.Message(RTM_NEWLINK, Link(1)).Attribute(IFLA_IFNAME, "lo", 3);
    links.Message(RTM_NEWLINK, Link(7)).Attribute(IFLA_IFNAME, "eth0", 5);
    std::vector<uint32_t> indexes;
    ASSERT_EQ(ParseLinkDump(links.Done().Bytes(), kIdentity, indexes), 0);
    EXPECT_EQ(indexes, (std::vector<uint32_t> { 1, 7 }));

    const uint8_t mac[6] = { 2, 0, 0, 0, 0, 5 };
    DumpBuilder neighbours;
    neighbours.Message(RTM_NEWNEIGH, Ipv4Neighbour(7, NUD_STALE))
        .U32(NDA_DST, Ip("10.0.0.5"))
        .Attribute(NDA_LLADDR, mac, 6);
    // A permanent entry without a link-layer address still gives a row. Only the missing NDA_DST
    // makes the next one drop out.
    neighbours.Message(RTM_NEWNEIGH, Ipv4Neighbour(7, NUD_PERMANENT)).U32(NDA_DST, Ip("10.0.0.6"));
    neighbours.Message(RTM_NEWNEIGH, Ipv4Neighbour(7, NUD_NOARP)); // no address: skipped
    std::vector<NeighbourRow> rows;
    ASSERT_EQ(ParseNeighbourDump(neighbours.Done().Bytes(), kIdentity, rows), 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].interfaceIndex, 7u);
    EXPECT_EQ(rows[0].address, Ip("10.0.0.5"));
    EXPECT_EQ(rows[0].state, NUD_STALE);
    EXPECT_EQ(rows[1].state, NUD_PERMANENT);
}

TEST(NetlinkDumpTest, CardAddressDumpNamesEachAddressesCard)
{
    std::vector<CardAddressRow> rows;
    // The same bytes as in the plain address test go through the parser that also keeps ifa_index,
    // so the two must agree on which address is the local one.
    ASSERT_EQ(ParseCardAddressDump(GoodAddressDump(), kIdentity, rows), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].interfaceIndex, 1u);
    EXPECT_EQ(rows[1].interfaceIndex, 2u);
    EXPECT_EQ(rows[1].address.address, Ip("192.168.1.20"));
    EXPECT_EQ(rows[2].interfaceIndex, 3u);
    EXPECT_EQ(rows[2].address.address, Ip("10.8.0.2")) << "the local end of a point-to-point link";
}

TEST(NetlinkDumpTest, LinkRowDumpGivesIndexNameAndFlags)
{
    const uint8_t mac[6] = { 2, 0, 0, 0, 0, 5 };
    DumpBuilder links;
    // The MTU comes before the name, and the next link has its hardware address there, so the name
    // must be found by attribute type and not by position.
    links.Message(RTM_NEWLINK, Link(1, IFF_UP | IFF_LOOPBACK | IFF_RUNNING | IFF_LOWER_UP))
        .U32(IFLA_MTU, 65536)
        .Attribute(IFLA_IFNAME, "lo", 3);
    links.Message(RTM_NEWLINK, Link(7, IFF_UP | IFF_BROADCAST))
        .Attribute(IFLA_ADDRESS, mac, sizeof mac)
        .Attribute(IFLA_IFNAME, "wlp2s0", 7);
    links.Message(RTM_NEWLINK, Link(9)).Attribute(IFLA_IFNAME, "abcdefghijklmno", 16); // the longest name
    std::vector<LinkRow> rows;
    ASSERT_EQ(ParseLinkRowDump(links.Done().Bytes(), kIdentity, rows), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].index, 1u);
    EXPECT_EQ(rows[0].name, "lo");
    EXPECT_EQ(rows[0].flags, unsigned { IFF_UP | IFF_LOOPBACK | IFF_RUNNING | IFF_LOWER_UP });
    EXPECT_EQ(rows[1].index, 7u);
    EXPECT_EQ(rows[1].name, "wlp2s0");
    EXPECT_EQ(rows[1].flags, unsigned { IFF_UP | IFF_BROADCAST });
    EXPECT_EQ(rows[2].name, "abcdefghijklmno");
    EXPECT_EQ(rows[2].flags, 0u);
}

TEST(NetlinkDumpTest, MalformedLinkRowsGiveNoRows)
{
    // Puts a good link before the doubtful one, so that an empty result shows the whole dump was
    // refused and not just the bad row.
    auto withName = [](const void* name, size_t size) {
        DumpBuilder dump;
        dump.Message(RTM_NEWLINK, Link(1)).Attribute(IFLA_IFNAME, "lo", 3);
        dump.Message(RTM_NEWLINK, Link(2)).Attribute(IFLA_IFNAME, name, size);
        return dump.Done().Bytes();
    };
    struct Case
    {
        const char* label;
        std::vector<uint8_t> dump;
    };
    // The sizes count the terminating NUL. 16 bytes is the limit that the longest good name
    // reaches with 15 characters, so 16 characters and a NUL, 17 bytes, must fail. The last case
    // has 4 payload bytes where an ifinfomsg needs 16.
    const Case cases[] = {
        { "no name", DumpBuilder().Message(RTM_NEWLINK, Link(2)).U32(IFLA_MTU, 1500).Done().Bytes() },
        { "empty name", withName("", 1) },
        { "name without its NUL", withName("eth0", 4) },
        { "name of 16 bytes", withName("abcdefghijklmnop", 17) },
        { "index 0", DumpBuilder().Message(RTM_NEWLINK, Link(0)).Attribute(IFLA_IFNAME, "x", 2).Done().Bytes() },
        { "negative index",
          DumpBuilder().Message(RTM_NEWLINK, Link(-1)).Attribute(IFLA_IFNAME, "x", 2).Done().Bytes() },
        { "address message in a link dump",
          DumpBuilder().Message(RTM_NEWADDR, Ipv4Address(24, 2)).U32(IFA_LOCAL, Ip("10.0.0.1")).Done().Bytes() },
        { "header cut short", DumpBuilder().Message(RTM_NEWLINK, uint32_t { 0 }).Done().Bytes() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The vector starts with a row in it, so that the emptiness check fails if the parser
        // returns without clearing.
        std::vector<LinkRow> rows { { 1, "x", 0 } };
        EXPECT_EQ(ParseLinkRowDump(c.dump, kIdentity, rows), EPROTO);
        EXPECT_TRUE(rows.empty());
    }
}

TEST(NetlinkDumpTest, EmptyDumpIsAnEmptyTable)
{
    // Starts with a leftover row: a successful parse must replace the old contents, not add to
    // them.
    std::vector<LocalAddress> rows { { 1, 2 } };
    EXPECT_EQ(ParseAddressDump(DumpBuilder().Done().Bytes(), kIdentity, rows), 0);
    EXPECT_TRUE(rows.empty());
}

// Malformed address dumps: each must give its errno and no rows.
TEST(NetlinkDumpTest, MalformedAddressDumpsGiveNoRows)
{
    // Applies one change to a copy of the good dump, so that change is the only reason for the
    // parse to fail.
    auto goodThen = [](auto change) {
        std::vector<uint8_t> bytes = GoodAddressDump();
        change(bytes);
        return bytes;
    };
    // Adds a good row first and the doubtful one second, so a parser that kept the rows read
    // before the fault would be caught.
    auto withRow = [](auto addAttributes, uint8_t prefix = 24) {
        DumpBuilder dump;
        dump.Message(RTM_NEWADDR, Ipv4Address(24, 2)).U32(IFA_LOCAL, Ip("10.0.0.1"));
        addAttributes(dump.Message(RTM_NEWADDR, Ipv4Address(prefix, 2)));
        return dump.Done().Bytes();
    };
    struct Case
    {
        const char* label;
        std::vector<uint8_t> dump;
        int error;
    };
    const uint8_t threeBytes[3] = { 10, 0, 0 };
    // The patched offsets are those of the first nlmsghdr: length at 0, sequence at 8, port id at
    // 12. Length 40 becomes 8, below the 16-byte header, or on a little-endian machine 0x4028, far
    // past the end. Cutting NLMSG_HDRLEN + 4 bytes removes exactly the NLMSG_DONE message, while
    // cutting 10 leaves 10 of its 16 header bytes. The errors that the kernel reports keep their
    // own errno, and faults of form give EPROTO.
    const Case cases[] = {
        { "empty input", {}, EPROTO },
        { "no NLMSG_DONE", goodThen([](auto& b) { b.resize(b.size() - NLMSG_HDRLEN - 4); }), EPROTO },
        { "cut inside the last header", goodThen([](auto& b) { b.resize(b.size() - 10); }), EPROTO },
        { "kernel error instead of rows", DumpBuilder().Error(-EPERM).Bytes(), EPERM },
        { "kernel error after rows",
          [] {
              DumpBuilder d;
              d.Message(RTM_NEWADDR, Ipv4Address(24, 2)).U32(IFA_LOCAL, Ip("10.0.0.1"));
              return d.Error(-EBUSY).Bytes();
          }(),
          EBUSY },
        { "error zero in a dump", DumpBuilder().Error(0).Bytes(), EPROTO },
        { "error of impossible value", DumpBuilder().Error(-100000).Bytes(), EPROTO },
        { "failed NLMSG_DONE", DumpBuilder().Done(-EINTR).Bytes(), EINTR },
        { "interrupted dump",
          [] {
              DumpBuilder d;
              d.Message(RTM_NEWADDR, Ipv4Address(24, 2), NLM_F_MULTI | NLM_F_DUMP_INTR).U32(IFA_LOCAL, Ip("10.0.0.1"));
              return d.Done().Bytes();
          }(),
          EAGAIN },
        { "overrun", DumpBuilder().Message(NLMSG_OVERRUN, 0).Bytes(), ENOBUFS },
        { "message length below the header", goodThen([](auto& b) { b[0] = 8; }), EPROTO },
        { "message length past the end", goodThen([](auto& b) { b[1] = 0x40; }), EPROTO },
        { "wrong sequence number", goodThen([](auto& b) { b[8] ^= 1; }), EPROTO },
        { "wrong port id", goodThen([](auto& b) { b[12] ^= 1; }), EPROTO },
        { "other identity", DumpBuilder({ 8, 4242 }).Done().Bytes(), EPROTO },
        { "message of another table", DumpBuilder().Message(RTM_NEWLINK, Link(1)).Done().Bytes(), EPROTO },
        { "payload shorter than its header", DumpBuilder().Message(RTM_NEWADDR, uint32_t { AF_INET }).Done().Bytes(),
          EPROTO },
        { "prefix length above 32", withRow([](DumpBuilder&) {}, 33), EPROTO },
        { "address of three bytes", withRow([&](DumpBuilder& m) { m.Attribute(IFA_LOCAL, threeBytes, 3); }), EPROTO },
        { "address of eight bytes", withRow([](DumpBuilder& m) { m.Attribute(IFA_ADDRESS, "12345678", 8); }), EPROTO },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<LocalAddress> rows { { 1, 2 } };
        EXPECT_EQ(ParseAddressDump(c.dump, kIdentity, rows), c.error);
        if (c.error != 0) {
            EXPECT_TRUE(rows.empty());
        }
    }
}

TEST(NetlinkDumpTest, AttributeHeadersThatLieGiveNoRows)
{
    struct Case
    {
        const char* label;
        uint16_t attributeLength; // as written in the attribute's header
        size_t trailing; // bytes after the family header
    };
    // The attribute area is 8 bytes in the first two cases, so a claimed 64 runs past it and 2
    // does not even cover the 4-byte attribute header. In the third the area has 2 bytes, too few
    // for a header, and attributeLength goes unused.
    const Case cases[] = {
        { "attribute length past the message", 64, 8 },
        { "attribute length below its header", 2, 8 },
        { "bytes too few for an attribute header", 0, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = DumpBuilder().Message(RTM_NEWADDR, Ipv4Address(24, 2)).Done().Bytes();
        // Grow the address message by hand so the attribute area holds exactly what the case says.
        std::vector<uint8_t> area(c.trailing, 0);
        if (c.trailing >= sizeof(rtattr)) {
            const rtattr head { .rta_len = c.attributeLength, .rta_type = IFA_LOCAL };
            std::memcpy(area.data(), &head, sizeof head);
        }
        // The address message has no attributes yet, so it ends at 16 + 8 = 24 bytes and
        // NLMSG_DONE starts there. The area is inserted between the two.
        const size_t messageEnd = NLMSG_HDRLEN + sizeof(ifaddrmsg);
        bytes.insert(bytes.begin() + messageEnd, area.begin(), area.end());
        // The length counts the area without padding. With 2 trailing bytes it is 26, which
        // DumpBuilder could not produce.
        const auto length = static_cast<uint32_t>(messageEnd + area.size());
        std::memcpy(bytes.data(), &length, sizeof length);
        // A reader steps to the next message by the aligned length, 28 for a length of 26. The two
        // zero bytes put NLMSG_DONE there, so the attribute area is the only fault.
        if (area.size() % 4 != 0)
            bytes.insert(bytes.begin() + messageEnd + area.size(), 4 - area.size() % 4, 0);
        std::vector<LocalAddress> rows { { 1, 2 } };
        EXPECT_EQ(ParseAddressDump(bytes, kIdentity, rows), EPROTO);
        EXPECT_TRUE(rows.empty());
    }
}

TEST(NetlinkDumpTest, MalformedRowsOfTheOtherTables)
{
    const uint8_t threeBytes[3] = { 10, 0, 0 };
    std::vector<RouteRow> routes;
    // 33 is the first prefix length that an IPv4 mask cannot express.
    EXPECT_EQ(ParseRouteDump(DumpBuilder().Message(RTM_NEWROUTE, Ipv4Route(33)).Done().Bytes(), kIdentity, routes),
              EPROTO);
    EXPECT_EQ(
        ParseRouteDump(
            DumpBuilder().Message(RTM_NEWROUTE, Ipv4Route(0)).Attribute(RTA_GATEWAY, threeBytes, 3).Done().Bytes(),
            kIdentity, routes),
        EPROTO);
    EXPECT_EQ(ParseRouteDump(
                  DumpBuilder().Message(RTM_NEWROUTE, Ipv4Route(0)).Attribute(RTA_TABLE, threeBytes, 3).Done().Bytes(),
                  kIdentity, routes),
              EPROTO);
    EXPECT_TRUE(routes.empty());

    std::vector<uint32_t> links;
    EXPECT_EQ(ParseLinkDump(DumpBuilder().Message(RTM_NEWLINK, Link(0)).Done().Bytes(), kIdentity, links), EPROTO);
    EXPECT_EQ(ParseLinkDump(DumpBuilder().Message(RTM_NEWLINK, Link(-3)).Done().Bytes(), kIdentity, links), EPROTO);
    EXPECT_TRUE(links.empty());

    std::vector<NeighbourRow> neighbours;
    // An entry with no NDA_DST is skipped, but one whose NDA_DST has the wrong size fails the
    // whole dump.
    EXPECT_EQ(ParseNeighbourDump(DumpBuilder()
                                     .Message(RTM_NEWNEIGH, Ipv4Neighbour(2, NUD_STALE))
                                     .Attribute(NDA_DST, threeBytes, 3)
                                     .Done()
                                     .Bytes(),
                                 kIdentity, neighbours),
              EPROTO);
    EXPECT_EQ(ParseNeighbourDump(DumpBuilder()
                                     .Message(RTM_NEWNEIGH, Ipv4Neighbour(0, NUD_STALE))
                                     .U32(NDA_DST, Ip("10.0.0.1"))
                                     .Done()
                                     .Bytes(),
                                 kIdentity, neighbours),
              EPROTO);
    EXPECT_TRUE(neighbours.empty());
}

// Every cut of a good dump is a truncated dump: an error and no rows, never an overread (the
// cut copy lives in a buffer of exactly its size, so a sanitizer build sees one byte too far).
TEST(NetlinkDumpTest, EveryTruncationOfAGoodDumpFails)
{
    const std::vector<uint8_t> whole = GoodAddressDump();
    // The cuts include 40, 92 and 132 bytes, where each message left is whole and only the absence
    // of NLMSG_DONE tells that the dump is incomplete.
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        std::vector<LocalAddress> rows;
        EXPECT_NE(ParseAddressDump(cut, kIdentity, rows), 0);
        EXPECT_TRUE(rows.empty());
    }
}

TEST(NetlinkDumpTest, DatagramScanAndAcknowledgement)
{
    DumpBuilder rowsOnly;
    rowsOnly.Message(RTM_NEWADDR, Ipv4Address(24, 2)).U32(IFA_LOCAL, Ip("10.0.0.1"));
    // Rows without an end marker mean that more datagrams are to be read.
    EXPECT_EQ(ScanDatagram(rowsOnly.Bytes(), kIdentity), DatagramEnd::More);
    EXPECT_EQ(ScanDatagram(GoodAddressDump(), kIdentity), DatagramEnd::Done);
    // A kernel error also ends the dump, so the scan reports Done and leaves the errno to the
    // parser. Answering More would have the reader wait for rows that will not come.
    EXPECT_EQ(ScanDatagram(DumpBuilder().Error(-EPERM).Bytes(), kIdentity), DatagramEnd::Done);
    EXPECT_EQ(ScanDatagram(DumpBuilder({ 1, 1 }).Done().Bytes(), kIdentity), DatagramEnd::Malformed);

    // An error message of value 0 is success here, while the dump parsers refuse the same bytes
    // with EPROTO. In turn, NLMSG_DONE is no acknowledgement.
    EXPECT_EQ(ParseAcknowledgement(DumpBuilder().Error(0).Bytes(), kIdentity), 0);
    EXPECT_EQ(ParseAcknowledgement(DumpBuilder().Error(-EPERM).Bytes(), kIdentity), EPERM);
    EXPECT_EQ(ParseAcknowledgement(DumpBuilder().Done().Bytes(), kIdentity), EPROTO);
    EXPECT_EQ(ParseAcknowledgement({}, kIdentity), EPROTO);
}

std::vector<uint8_t> ReadCapture(const char* name)
{
    // A file that cannot be opened gives an empty vector and no error of its own.
    std::ifstream in(std::filesystem::path(TESSALY_HOSTNET_DUMPS) / name, std::ios::binary);
    // The streambuf iterators copy the bytes as they are, where formatted reading would drop those
    // that look like white space.
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Dumps captured from the lab's namespace (tests/hostnet/hostnet_lab.sh with
// TESSALY_CAPTURE_DIR set), replayed through the same parsers: loopback, a point-to-point
// tunnel and six veth cards, a route of two next hops, three neighbour entries of veth0.
TEST(NetlinkDumpTest, CapturedLabDumpsReplay)
{
    DumpIdentity identity {};
    const std::vector<uint8_t> addresses = ReadCapture("addresses.bin");
    // A captured dump carries the sequence number and port id of its own request, so the identity
    // is read afresh from each file before that file is parsed.
    ASSERT_TRUE(FirstMessageIdentity(addresses, identity));
    std::vector<LocalAddress> rows;
    ASSERT_EQ(ParseAddressDump(addresses, identity, rows), 0);
    std::vector<std::string> addressTexts;
    for (const LocalAddress& row : rows)
        addressTexts.push_back(DottedText(row.address) + "/" + DottedText(row.mask));
    EXPECT_EQ(addressTexts,
              (std::vector<std::string> {
                  "127.0.0.1/255.0.0.0", "127.0.0.2/255.0.0.0", "10.9.0.1/255.255.255.255", "10.77.1.1/255.255.255.0",
                  "172.20.5.5/255.255.0.0", "10.77.1.9/255.255.255.0", "192.168.77.20/255.255.255.0",
                  "10.60.0.1/255.255.255.0", "10.97.0.1/255.255.255.0", "10.98.0.1/255.255.255.0" }));
    std::vector<CardAddressRow> cardAddresses;
    ASSERT_EQ(ParseCardAddressDump(addresses, identity, cardAddresses), 0);

    const std::vector<uint8_t> links = ReadCapture("links.bin");
    ASSERT_TRUE(FirstMessageIdentity(links, identity));
    std::vector<uint32_t> indexes;
    ASSERT_EQ(ParseLinkDump(links, identity, indexes), 0);
    EXPECT_EQ(indexes.size(), 8u);
    EXPECT_EQ(indexes.front(), 1u);
    std::vector<LinkRow> linkRows;
    ASSERT_EQ(ParseLinkRowDump(links, identity, linkRows), 0);
    // Joins the two tables into one entry per link. A card without addresses stays in the list, as
    // noip0 shows, and each card's addresses keep their dump order.
    const std::vector<HostCard> cards = AssembleHostCards(linkRows, cardAddresses);
    std::vector<std::string> cardTexts;
    for (const HostCard& card : cards) {
        std::string text = card.name + (card.up ? " up" : "") + (card.carrier ? " carrier" : "")
            + (card.loopback ? " loopback" : "") + (card.pointToPoint ? " p2p" : "")
            + (card.broadcast ? " broadcast" : "");
        for (const LocalAddress& address : card.addresses)
            text += " " + DottedText(address.address);
        cardTexts.push_back(text);
    }
    // Up and carrier are separate: tun0 and nocar0 are up without a carrier, and down0 has
    // neither.
    EXPECT_EQ(cardTexts,
              (std::vector<std::string> {
                  "lo up carrier loopback 127.0.0.1 127.0.0.2",
                  "tun0 up p2p 10.9.0.1",
                  "veth0 up carrier broadcast 10.77.1.1 172.20.5.5 10.77.1.9",
                  "veth1 up carrier broadcast 192.168.77.20",
                  "gw0 up carrier broadcast 10.60.0.1",
                  "down0 broadcast 10.97.0.1",
                  "nocar0 up broadcast 10.98.0.1",
                  "noip0 up carrier broadcast",
              }));

    const std::vector<uint8_t> routes = ReadCapture("routes.bin");
    ASSERT_TRUE(FirstMessageIdentity(routes, identity));
    std::vector<RouteRow> routeRows;
    ASSERT_EQ(ParseRouteDump(routes, identity, routeRows), 0);
    EXPECT_EQ(FirstDefaultGateway(routeRows), "192.168.77.1");
    // Looks cards up by name because their indexes depend on the machine the capture was made on.
    // An unknown name gives 0, which is no card's index.
    const auto indexOf = [&](const char* name) {
        const auto card = std::find_if(cards.begin(), cards.end(), [&](const HostCard& c) { return c.name == name; });
        return card == cards.end() ? 0u : card->index;
    };
    EXPECT_EQ(GatewayThroughCard(routeRows, indexOf("veth0")), "10.77.1.254");
    EXPECT_EQ(GatewayThroughCard(routeRows, indexOf("gw0")), "10.60.0.254") << "the second hop of a route of two";
    // A card that no gateway route goes through gives no value, not the default gateway of another
    // card.
    EXPECT_EQ(GatewayThroughCard(routeRows, indexOf("noip0")), std::nullopt);

    const std::vector<uint8_t> neighbours = ReadCapture("neighbours.bin");
    ASSERT_TRUE(FirstMessageIdentity(neighbours, identity));
    std::vector<NeighbourRow> neighbourRows;
    ASSERT_EQ(ParseNeighbourDump(neighbours, identity, neighbourRows), 0);
    std::vector<std::string> inUse;
    for (uint32_t address : NeighbourAddressesInUse(neighbourRows))
        inUse.push_back(DottedText(address));
    // Sorting makes the comparison independent of the order in which the addresses come back.
    std::sort(inUse.begin(), inUse.end());
    EXPECT_EQ(inUse, (std::vector<std::string> { "10.77.1.30", "10.77.1.31", "10.77.1.32" }));
}

} // namespace
} // namespace tessaly
