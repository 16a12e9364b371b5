// A PC with two cards on two camera segments: each ONVIF camera is read over the card it answered
// on, and a request bound to a card never leaves by the other one, whatever the routes say.
#include "core/onvif_camera.h"
#include "hostnet/host_tables.h"
#include "onvif/http_client.h"
#include "onvif/soap.h"
#include "tests/lab/camsim_process.h"
#include "tests/support/lab_guard.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using namespace std::chrono_literals;

uint32_t Ip(const char* dotted)
{
    in_addr address {};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

// camsim_process.h reads the namespace from TESSALY_LAB_CAMERA_NS: point it at the side's first.
std::unique_ptr<CamsimProcess> StartCamsim(const char* side, std::vector<std::string> args)
{
    const char* ns = std::getenv(side);
    setenv("TESSALY_LAB_CAMERA_NS", ns != nullptr ? ns : "", 1);
    return std::make_unique<CamsimProcess>(std::move(args));
}

size_t RequestsTo(CamsimProcess& camsim, const std::string& ip)
{
    size_t count = 0;
    for (const std::string& line : camsim.LogLines()) {
        if (line.rfind("onvif-http ", 0) == 0 && line.find(" " + ip + ":") != std::string::npos)
            ++count;
    }
    return count;
}

class OnvifTwoCardLab : public test::TwoCardLabGuard
{
};

TEST_F(OnvifTwoCardLab, EachCameraIsReadOverTheCardItAnsweredOnAndNoOther)
{
    auto cameraA = StartCamsim(
        "TESSALY_LAB_CAMERA_NS_A",
        { "--no-tcp", "--camera",
          "sn=SIDEA,ip=10.77.0.20,onvif=only,pswd=secret,onvif.uuid=aaaaaaaa-0000-4000-8000-000000000001" });
    auto cameraB = StartCamsim(
        "TESSALY_LAB_CAMERA_NS_B",
        { "--no-tcp", "--camera",
          "sn=SIDEB,ip=192.168.50.20,onvif=only,pswd=secret,onvif.uuid=bbbbbbbb-0000-4000-8000-000000000002" });
    ASSERT_TRUE(cameraA->ready()) << cameraA->error();
    ASSERT_TRUE(cameraB->ready()) << cameraB->error();
    const std::vector<HostCard> cards = ListHostCards();

    onvif::OnvifSearchRequest search;
    for (const HostCard& card : cards) {
        if (IsSearchableCard(card))
            search.cards.push_back({ card.index, card.addresses.front().address, card.name });
    }
    std::vector<onvif::OnvifRecord> found;
    for (int attempt = 0; attempt < 3 && found.size() < 2; ++attempt)
        found = onvif::RunOnvifSearch(search).records;
    ASSERT_EQ(found.size(), 2u);

    onvif::OnvifRecord recordA;
    for (const onvif::OnvifRecord& record : found) {
        SCOPED_TRACE(DottedText(record.address));
        EXPECT_EQ(record.card.name, record.address == Ip("10.77.0.20") ? "eth0" : "wlan0");
        if (record.address == Ip("10.77.0.20"))
            recordA = record;
        OnvifAccess access;
        access.record = record;
        access.password = "secret";
        const OnvifReadResult read = ReadOnvifSettings(access, cards);
        ASSERT_TRUE(read.ok) << read.failure.text;
        EXPECT_EQ(read.settings.address, DottedText(record.address));
    }
    ASSERT_EQ(recordA.address, Ip("10.77.0.20"));

    // The same camera as if it had answered on the other card: refused, and nothing reaches it.
    OnvifAccess forged;
    forged.record = recordA;
    forged.record.card = { static_cast<uint32_t>(if_nametoindex("wlan0")), Ip("192.168.50.10"), "wlan0" };
    forged.password = "secret";
    const OnvifReadResult refused = ReadOnvifSettings(forged, cards);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.failure.reach.reach, OnvifReach::NotOnAnsweringCard);
    EXPECT_TRUE(forged.password.empty());

    // Below the decision, the binding holds by itself: a request bound to wlan0 for camera A, whose
    // subnet sits on eth0, does not leave by eth0.
    struct Case
    {
        const char* label;
        const char* card;
        onvif::HttpStatus status;
    };
    const Case cases[] = {
        { "bound to the card the camera is on", "eth0", onvif::HttpStatus::Answered },
        // The other segment's namespace does not forward: the connect goes unanswered.
        { "bound to the other card", "wlan0", onvif::HttpStatus::TimedOut },
        { "bound to a card the PC lacks", "nosuchcard0", onvif::HttpStatus::ConnectFailed },
    };
    std::string envelope;
    ASSERT_TRUE(onvif::BuildSoapEnvelope(onvif::GetSystemDateAndTimeRequest(), {}, envelope));
    size_t answeredCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        onvif::HttpOptions options;
        options.connectTimeout = 1000ms;
        options.totalTimeout = 2000ms;
        options.interfaceName = c.card;
        onvif::HttpClient client;
        const onvif::HttpReply reply
            = client.PostSoap(recordA.xaddrs.front(), envelope,
                              "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime", "", "", options);
        EXPECT_EQ(reply.status, c.status) << "libcurl's code " << reply.transportError;
        if (reply.status == onvif::HttpStatus::Answered) {
            EXPECT_EQ(reply.code, 200);
            ++answeredCount;
        }
    }
    EXPECT_EQ(cameraA->Stop(), 0) << "camsim " << cameraA->howItEnded();
    EXPECT_EQ(cameraB->Stop(), 0) << "camsim " << cameraB->howItEnded();
    // The read's seven requests and the one bound to eth0; nothing else reached camera A.
    EXPECT_EQ(RequestsTo(*cameraA, "10.77.0.20"), 7 + answeredCount) << "a request reached camera A by another card";
}

} // namespace
} // namespace tessaly
