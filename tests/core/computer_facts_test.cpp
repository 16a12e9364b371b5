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

TEST(ComputerAddresses, CardsThatAreDownAreLeftOutAndEachAddressHasItsCardsGateway)
{
    FakeNetwork network;
    test::MakeTwoCardPc(network);
    HostCard down = HostCardOf(4, "eth1", { { Ip("10.99.0.1"), Ip("255.255.255.0") } }, false);
    down.up = false;
    network.cards.push_back(down);
    network.cards.push_back(HostCardOf(5, "eth2", { { Ip("10.88.0.1"), Ip("255.255.255.0") } }, false));

    const std::vector<ComputerAddress> offered = ComputerAddresses(network);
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
    const std::vector<ComputerAddress> all = ComputerAddresses(unreadable);
    ASSERT_EQ(all.size(), 3u);
    for (const ComputerAddress& entry : all) {
        EXPECT_EQ(entry.cardIndex, 0u);
        EXPECT_EQ(entry.gateway, "192.168.50.254");
    }
}

} // namespace
} // namespace tessaly
