// The readings of address text (dotted quads, name servers), its printing, masks and prefix lengths.
#include "base/ipv4.h"
#include "tests/support/ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace tessaly {
namespace {

using namespace std::string_literals;

using tessaly::test::Ip;

TEST(ParseDottedQuad, TheWholeTextAndNothingElse)
{
    const std::pair<std::string, const char*> good[] = {
        { "192.168.1.20", "192.168.1.20" },
        { "0.0.0.0", "0.0.0.0" },
        { "255.255.255.255", "255.255.255.255" },
        { "10.0.0.1", "10.0.0.1" },
    };
    for (const auto& [text, address] : good) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDottedQuad(text), std::optional<uint32_t>(Ip(address)));
    }
    const std::string bad[] = {
        "",
        "10.77.0.101\0"s,
        "10.77.0.101\0junk"s,
        "10.77.0.101x",
        "10.77.0.101 ",
        " 10.77.0.101",
        "10.77.0.101\n",
        "10.77.0",
        "10.77.0.1.5",
        "10.77..1",
        "10.77.0.",
        ".10.77.0.1",
        "256.0.0.1",
        "1.2.3.1000",
        "10.77.0.010",
        "00.1.2.3",
        "0x7f.0.0.1",
        "+1.2.3.4",
        "-1.2.3.4",
        "1.2.3.4/24",
        "1,2,3,4",
        "10.77.0.1\xEF\xBC\x90",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseDottedQuad(text).has_value());
    }
}

TEST(Masks, PrefixLengthsBothWays)
{
    const std::pair<const char*, int> cases[] = {
        { "0.0.0.0", 0 },          { "128.0.0.0", 1 },        { "255.255.255.0", 24 },
        { "255.255.255.254", 31 }, { "255.255.255.255", 32 },
    };
    for (const auto& [mask, length] : cases) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(PrefixLengthOfMask(Ip(mask)), std::optional<int>(length));
        EXPECT_EQ(MaskOfPrefixLength(length), std::optional<uint32_t>(Ip(mask)));
    }
    for (const char* holey : { "255.0.255.0", "0.255.255.255", "255.255.255.253", "1.0.0.0" }) {
        SCOPED_TRACE(holey);
        EXPECT_FALSE(PrefixLengthOfMask(Ip(holey)).has_value());
    }
    EXPECT_FALSE(MaskOfPrefixLength(-1).has_value());
    EXPECT_FALSE(MaskOfPrefixLength(33).has_value());
}

TEST(KindOfAddress, WhatAHostMayHold)
{
    const std::pair<const char*, Ipv4Kind> cases[] = {
        { "10.77.0.5", Ipv4Kind::Unicast },         { "0.0.0.0", Ipv4Kind::Unspecified },
        { "127.0.0.5", Ipv4Kind::Loopback },        { "127.255.255.255", Ipv4Kind::Loopback },
        { "224.0.0.5", Ipv4Kind::Multicast },       { "239.255.255.250", Ipv4Kind::Multicast },
        { "255.255.255.255", Ipv4Kind::Broadcast }, { "126.255.255.255", Ipv4Kind::Unicast },
    };
    for (const auto& [address, kind] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(KindOfAddress(Ip(address)), kind);
    }
}

TEST(ParseResolverAddress, EveryFormTheResolverReadsAndNothingElse)
{
    struct Case
    {
        std::string text;
        const char* address; // nullptr: not an address
    };
    const Case cases[] = {
        { "192.168.1.20", "192.168.1.20" },
        { "10.1", "10.0.0.1" },
        { "10.1.2", "10.1.0.2" },
        { "167772161", "10.0.0.1" },
        { "1.2.65535", "1.2.255.255" },
        { "1.0xffffff", "1.255.255.255" },
        { "4294967295", "255.255.255.255" },
        { "010.0.0.1", "8.0.0.1" },
        { "0377.0377.0377.0377", "255.255.255.255" },
        { "0x0a.0.0.1", "10.0.0.1" },
        { "0XA.0x0.0.0x01", "10.0.0.1" },
        { "00", "0.0.0.0" },
        { "", nullptr },
        { "4294967296", nullptr },
        { "0x100000000", nullptr },
        { "99999999999999999999", nullptr },
        { "1.2.65536", nullptr },
        { "1.16777216", nullptr },
        { "256.1.1.1", nullptr },
        { "0400.1.1.1", nullptr },
        { "1.2.3.256", nullptr },
        { "1.2.3.4.5", nullptr },
        { "08.0.0.1", nullptr },
        { "0x.1.1.1", nullptr },
        { "1.2.3.0x", nullptr },
        { "1..2", nullptr },
        { "1.2.3.", nullptr },
        { ".1.2.3", nullptr },
        { "+1.2.3.4", nullptr },
        { "-1", nullptr },
        { " 1.2.3.4", nullptr },
        { "1.2.3.4 ", nullptr },
        { "1.2.3.4\0"s, nullptr },
        { "10.7.7.7x", nullptr },
        { "::1", nullptr },
        { "dns.example", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<uint32_t> parsed = ParseResolverAddress(c.text);
        if (c.address == nullptr)
            EXPECT_FALSE(parsed.has_value());
        else
            EXPECT_EQ(parsed, std::optional<uint32_t>(Ip(c.address)));
    }
}

TEST(DottedText, PrintsWhatTheParserReads)
{
    for (const char* text : { "0.0.0.0", "10.0.0.1", "192.168.1.20", "255.255.255.255" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DottedText(Ip(text)), text);
        EXPECT_EQ(ParseDottedQuad(DottedText(Ip(text))), std::optional<uint32_t>(Ip(text)));
    }
}

} // namespace
} // namespace tessaly
