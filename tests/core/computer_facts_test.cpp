// The addresses that "Local IP(s):" offers: those of the cards that are up, each with its card's
// gateway.
#include "core/computer_facts.h"

#include "tests/support/fake_network.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::FakeNetwork;
using test::HostCardOf;
using test::Ip;

TEST(PcFacts, CardsThatAreDownAreLeftOutAndEachAddressHasItsCardsGateway)
{
    FakeNetwork network;
    test::MakeTwoCardPc(network);
    HostCard down = HostCardOf(4, "eth1", { { Ip("10.99.0.1"), Ip("255.255.255.0") } }, false);
    down.up = false;
    network.cards.push_back(down);
    network.cards.push_back(HostCardOf(5, "eth2", { { Ip("10.88.0.1"), Ip("255.255.255.0") } }, false));

    const std::vector<ComputerAddress> offered = ReadPcFacts(network).offered;
    const struct
    {
        const char* address;
        uint32_t card;
        const char* gateway;
    } expected[] = {
        { "10.77.0.1", 2, "" }, // eth0: no route of its own names a gateway
        { "192.168.50.10", 3, "192.168.50.254" },
        { "10.88.0.1", 5, "" }, // up without carrier: still offered
    };
    ASSERT_EQ(offered.size(), std::size(expected)) << "eth1, which is down, is left out";
    for (size_t i = 0; i < offered.size(); ++i) {
        SCOPED_TRACE(expected[i].address);
        EXPECT_EQ(offered[i].address, Ip(expected[i].address));
        EXPECT_EQ(offered[i].cardIndex, expected[i].card);
        EXPECT_EQ(offered[i].gateway, expected[i].gateway);
    }

    // Without a card list nothing is left out, and the default route's gateway goes with each.
    struct CardsUnreadable : FakeNetwork
    {
        std::vector<HostCard> Cards() override { return {}; }
    } unreadable;
    test::MakeTwoCardPc(unreadable);
    unreadable.cards.push_back(down);
    const std::vector<ComputerAddress> all = ReadPcFacts(unreadable).offered;
    ASSERT_EQ(all.size(), 3u);
    for (const ComputerAddress& entry : all) {
        EXPECT_EQ(entry.cardIndex, 0u);
        EXPECT_EQ(entry.gateway, "192.168.50.254");
    }
}

// The boxes follow the chosen local IP: its own mask, its card's gateway; the DNS servers are the
// PC's whichever is chosen. An address that is not offered shows the default route's gateway.
TEST(PcFacts, TheChosenAddressShowsItsOwnMaskAndItsCardsGateway)
{
    FakeNetwork network;
    test::MakeTwoCardPc(network);
    network.cards[1].addresses.push_back({ Ip("10.20.0.1"), Ip("255.255.0.0") });
    network.dns = { "192.168.50.254", std::string("8.8.8.8") };
    const PcFacts facts = ReadPcFacts(network);

    const struct
    {
        const char* label;
        uint32_t chosen;
        uint32_t address;
        uint32_t card;
        const char* netmask;
        const char* gateway;
    } cases[] = {
        { "eth0's first address", Ip("10.77.0.1"), Ip("10.77.0.1"), 2, "255.255.255.0", "" },
        { "eth0's second address has a mask of its own", Ip("10.20.0.1"), Ip("10.20.0.1"), 2, "255.255.0.0", "" },
        { "wlan0: its card's gateway", Ip("192.168.50.10"), Ip("192.168.50.10"), 3, "255.255.255.0", "192.168.50.254" },
        { "an address not offered", Ip("10.99.0.1"), 0, 0, "", "192.168.50.254" },
        { "none chosen", 0, 0, 0, "", "192.168.50.254" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ChosenCardFacts shown = FactsForChosenAddress(facts, c.chosen);
        EXPECT_EQ(shown.address, c.address);
        EXPECT_EQ(shown.cardIndex, c.card);
        EXPECT_EQ(shown.netmask, c.netmask);
        EXPECT_EQ(shown.gateway, c.gateway);
        EXPECT_EQ(shown.dns1, "192.168.50.254");
        EXPECT_EQ(shown.dns2, "8.8.8.8");
    }
}

// Without the user's choice the local IP is the one the camera answered to, else the first that
// the window's sorted box shows (text order, not the PC's order of addresses).
TEST(PcFacts, TheDefaultChoiceIsTheAddressAnsweredToElseTheFirstInTextOrder)
{
    FakeNetwork network;
    test::MakeTwoCardPc(network);
    network.cards[1].addresses.push_back({ Ip("10.20.0.1"), Ip("255.255.0.0") });
    const PcFacts facts = ReadPcFacts(network);
    ASSERT_EQ(facts.offered.front().address, Ip("10.77.0.1"));

    EXPECT_EQ(DefaultChosenAddress(facts, Ip("192.168.50.10")), Ip("192.168.50.10"));
    EXPECT_EQ(DefaultChosenAddress(facts, 0), Ip("10.20.0.1"));
    EXPECT_EQ(DefaultChosenAddress(facts, Ip("10.99.0.1")), Ip("10.20.0.1")) << "not offered: as if unknown";
    EXPECT_EQ(DefaultChosenAddress(PcFacts {}, Ip("10.77.0.1")), 0u);
}

} // namespace
} // namespace tessaly
