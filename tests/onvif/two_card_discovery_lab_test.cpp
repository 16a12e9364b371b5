// WS-Discovery on a PC with two cards on two camera segments (the two-card lab): each card's
// Probe leaves by that card only, whatever the default route says, and each record names the
// card its answer came on.
#include "probe_responder.h"
#include "tests/support/lab_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace tessaly::onvif {
namespace {

using namespace test;

struct Lab
{
    const char* nsA = std::getenv("TESSALY_LAB_CAMERA_NS_A");
    const char* nsB = std::getenv("TESSALY_LAB_CAMERA_NS_B");
    const char* cardA = std::getenv("TESSALY_LAB_CARD_A");
    const char* cardB = std::getenv("TESSALY_LAB_CARD_B");
    const char* ipA = std::getenv("TESSALY_LAB_CARD_A_IP");
    const char* ipB = std::getenv("TESSALY_LAB_CARD_B_IP");
    bool Present() const { return nsA && nsB && cardA && cardB && ipA && ipB; }
};

// Sends: only inside the two-card lab's PC namespace.
class OnvifTwoCardLab : public tessaly::test::TwoCardLabGuard
{
};

const char* kEndpointA = "urn:uuid:aaaaaaaa-0000-4000-8000-000000000001";
const char* kEndpointB = "urn:uuid:bbbbbbbb-0000-4000-8000-000000000002";

TEST_F(OnvifTwoCardLab, EachCardFindsItsOwnSegment)
{
    const Lab lab;
    if (!lab.Present())
        GTEST_SKIP() << "runs only in the two-card lab";
    Responder a(lab.nsA, { { 100, "10.77.0.20", kEndpointA, "" } });
    Responder b(lab.nsB, { { 250, "192.168.50.20", kEndpointB, "" } });
    ASSERT_TRUE(a.Ready() && b.Ready());
    const OnvifSearchCard cardA { if_nametoindex(lab.cardA), Ip(lab.ipA), lab.cardA };
    const OnvifSearchCard cardB { if_nametoindex(lab.cardB), Ip(lab.ipB), lab.cardB };

    OnvifSearchRequest both;
    both.cards = { cardA, cardB };
    const OnvifSearchResult result = RunOnvifSearch(both);
    ASSERT_EQ(result.status, OnvifSearchStatus::Ran);
    ASSERT_EQ(result.records.size(), 2u);
    for (const OnvifRecord& record : result.records) {
        SCOPED_TRACE(record.endpoint);
        const bool onA = record.endpoint == kEndpointA;
        EXPECT_EQ(record.card.interfaceIndex, onA ? cardA.interfaceIndex : cardB.interfaceIndex);
        EXPECT_EQ(record.card.address, onA ? cardA.address : cardB.address);
        EXPECT_EQ(record.address, Ip(onA ? "10.77.0.20" : "192.168.50.20"));
    }
    const std::vector<SeenProbe> seenA = a.Seen(), seenB = b.Seen();
    ASSERT_EQ(seenA.size(), 2u); // its card's Probe and the repeat, not the other card's
    ASSERT_EQ(seenB.size(), 2u);
    EXPECT_NE(seenA[0].messageId, seenB[0].messageId); // a MessageID per card

    // Only card A: nothing goes out by B, although the default route lies there.
    OnvifSearchRequest onlyA;
    onlyA.cards = { cardA };
    const OnvifSearchResult single = RunOnvifSearch(onlyA);
    ASSERT_EQ(single.records.size(), 1u);
    EXPECT_EQ(single.records[0].endpoint, kEndpointA);
    EXPECT_EQ(a.Seen().size(), 4u);
    EXPECT_EQ(b.Seen().size(), 2u);
}

} // namespace
} // namespace tessaly::onvif
