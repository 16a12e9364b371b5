// WS-Discovery over real sockets in the network lab: a scripted responder in the camera
// namespace answers the Probes from camera addresses after a delay, as cameras do; the search
// runs in the tool namespace. Nothing leaves the lab.
#include "probe_responder.h"
#include "tests/support/lab_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly::onvif {
namespace {

using namespace test;

// Sends: only inside the lab's tool namespace.
class OnvifDiscoveryLab : public tessaly::test::LabGuard
{
};

TEST_F(OnvifDiscoveryLab, FindsTheCameraThatAnswersItsProbeOnce)
{
    const char* cameraNamespace = std::getenv("TESSALY_LAB_CAMERA_NS");
    if (cameraNamespace == nullptr)
        GTEST_SKIP() << "runs only in the network lab";
    // A at 300 ms (to both copies); B with a RelatesTo of someone else's; C after the window.
    Responder responder(cameraNamespace,
                        { { 300, "192.168.1.20", kCameraUuid, "" },
                          { 200, "192.168.1.21", "urn:uuid:b", "urn:uuid:not-this-probe" },
                          { 1200, "192.168.1.22", "urn:uuid:late", "" } });
    ASSERT_TRUE(responder.Ready());

    const uint32_t card = if_nametoindex("eth0");
    OnvifSearchRequest request;
    request.cards.push_back({ card, Ip("192.168.1.1"), "eth0" });
    const auto start = Clock::now();
    const OnvifSearchResult result = RunOnvifSearch(request);
    const auto took = Clock::now() - start;

    EXPECT_EQ(result.status, OnvifSearchStatus::Ran);
    EXPECT_EQ(result.sendFailures, 0);
    EXPECT_GE(took, kAnswerWindow - std::chrono::milliseconds(5));
    EXPECT_LT(took, std::chrono::seconds(2)); // generous: the window is 0.6 s
    ASSERT_EQ(result.records.size(), 1u); // A once (both answers), B not ours, C too late
    const OnvifRecord& record = result.records[0];
    EXPECT_EQ(record.endpoint, kCameraUuid);
    EXPECT_EQ(record.sender, Ip("192.168.1.20"));
    EXPECT_EQ(record.address, Ip("192.168.1.20"));
    EXPECT_EQ(record.name, "Lab Cam One");
    EXPECT_EQ(record.card.interfaceIndex, card);
    EXPECT_EQ(record.card.address, Ip("192.168.1.1"));
    EXPECT_EQ(record.card.name, "eth0");

    const std::vector<SeenProbe> seen = responder.Seen();
    ASSERT_EQ(seen.size(), 2u); // the Probe and its repeat
    EXPECT_EQ(seen[0].messageId, seen[1].messageId);
    for (const SeenProbe& probe : seen) {
        EXPECT_EQ(probe.ttl, 1);
        EXPECT_TRUE(probe.typesAskForTransmitters);
    }
}

TEST_F(OnvifDiscoveryLab, NoCardSendsNothing)
{
    OnvifSearchRequest request;
    request.cards.push_back({ 0, Ip("192.168.1.1"), "eth0" });
    const auto start = Clock::now();
    const OnvifSearchResult result = RunOnvifSearch(request);
    EXPECT_EQ(result.status, OnvifSearchStatus::NoCard);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

} // namespace
} // namespace tessaly::onvif
