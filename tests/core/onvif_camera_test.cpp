// The ONVIF decisions that need no network: which camera the PC may reach over which card, what
// it says when it may not, and the save's checks that stop before anything is sent.
#include "core/onvif_camera.h"
#include "tests/support/fake_network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

using test::HostCardOf;
using test::Ip;

std::vector<HostCard> Cards()
{
    std::vector<HostCard> cards = {
        HostCardOf(1, "lo", { { Ip("127.0.0.1"), Ip("255.0.0.0") } }),
        HostCardOf(2, "eth0", { { Ip("192.168.1.1"), Ip("255.255.255.0") } }),
        HostCardOf(3, "wlan0", { { Ip("10.10.0.9"), Ip("255.255.0.0") } }),
        HostCardOf(4, "eth1", { { Ip("172.16.0.1"), Ip("255.255.0.0") } }),
    };
    cards[0].loopback = true;
    cards[3].up = false;
    return cards;
}

onvif::OnvifRecord RecordAt(const char* ip, uint32_t cardIndex, const char* cardName = "")
{
    onvif::OnvifRecord record;
    record.endpoint = "urn:uuid:11111111-2222-3333-4444-555555555555";
    record.address = ip[0] == '\0' ? 0 : Ip(ip);
    record.xaddrs = { std::string("http://") + ip + "/onvif/device_service" };
    record.card.interfaceIndex = cardIndex;
    record.card.name = cardName;
    return record;
}

TEST(OnvifReachTest, CredentialsGoOnlyToACameraInTheSubnetOfTheCardItAnsweredOn)
{
    struct Case
    {
        const char* label;
        const char* ip;
        uint32_t card;
        const char* cardName;
        int prefix;
        OnvifReach reach;
        const char* local; // Reachable: the address the exchange leaves from
        const char* command; // OutsideEveryCard: the suggestion
        CameraAddressUse use = CameraAddressUse::Holdable;
    };
    const Case cases[] = {
        { "on the card it answered on", "192.168.1.64", 2, "", 0, OnvifReach::Reachable, "192.168.1.1", "" },
        { "on the second card", "10.10.3.4", 3, "", 0, OnvifReach::Reachable, "10.10.0.9", "" },
        { "the card named, its index unknown", "192.168.1.64", 0, "eth0", 0, OnvifReach::Reachable, "192.168.1.1", "" },
        { "outside every card", "192.168.5.64", 2, "", 0, OnvifReach::OutsideEveryCard, "",
          "sudo ip addr add 192.168.5.200/24 dev eth0" },
        { "outside, the camera holds .200 itself", "192.168.5.200", 2, "", 0, OnvifReach::OutsideEveryCard, "",
          "sudo ip addr add 192.168.5.254/24 dev eth0" },
        { "outside, with the camera's own prefix", "10.20.30.40", 3, "", 16, OnvifReach::OutsideEveryCard, "",
          "sudo ip addr add 10.20.0.200/16 dev wlan0" },
        { "only a card that is down holds its subnet", "172.16.5.5", 2, "", 0, OnvifReach::OutsideEveryCard, "",
          "sudo ip addr add 172.16.5.200/24 dev eth0" },
        { "answered on a card that is down: the first up card is named", "192.168.9.9", 4, "", 0,
          OnvifReach::OutsideEveryCard, "", "sudo ip addr add 192.168.9.200/24 dev eth0" },
        { "reachable, but over another card than it answered on", "10.10.3.4", 2, "", 0, OnvifReach::NotOnAnsweringCard,
          "", "" },
        { "answered on a card the PC does not have", "192.168.1.64", 9, "", 0, OnvifReach::CardUnknown, "", "" },
        { "answered on a card that went down", "192.168.1.64", 4, "", 0, OnvifReach::CardUnknown, "", "" },
        { "the card not told at all", "192.168.1.64", 0, "", 0, OnvifReach::CardUnknown, "", "" },
        { "loopback", "127.0.0.1", 2, "", 0, OnvifReach::NotACameraAddress, "", "", CameraAddressUse::Loopback },
        { "the PC's own address", "192.168.1.1", 2, "", 0, OnvifReach::NotACameraAddress, "", "",
          CameraAddressUse::ThisComputer },
        { "the subnet's broadcast", "192.168.1.255", 2, "", 0, OnvifReach::NotACameraAddress, "", "",
          CameraAddressUse::Broadcast },
        { "multicast", "239.255.255.250", 2, "", 0, OnvifReach::NotACameraAddress, "", "",
          CameraAddressUse::Multicast },
        { "no XAddr names an address", "", 2, "", 0, OnvifReach::NoAddress, "", "" },
    };
    const std::vector<HostCard> cards = Cards();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const OnvifReachDecision decision = DecideOnvifReach(RecordAt(c.ip, c.card, c.cardName), cards, c.prefix);
        EXPECT_EQ(decision.reach, c.reach);
        EXPECT_EQ(decision.Allowed(), c.reach == OnvifReach::Reachable);
        EXPECT_EQ(decision.localAddress, c.local[0] == '\0' ? 0u : Ip(c.local));
        EXPECT_EQ(decision.suggestedCommand, c.command);
        EXPECT_EQ(decision.use, c.use);
        EXPECT_EQ(OnvifReachText(decision, Language::English).empty(), decision.Allowed());
        EXPECT_EQ(OnvifReachText(decision, Language::Chinese).empty(), decision.Allowed());
    }
    // Without the PC's card list nothing is known, so nothing is sent.
    EXPECT_EQ(DecideOnvifReach(RecordAt("192.168.1.64", 2), {}).reach, OnvifReach::CardUnknown);
}

TEST(OnvifReachTest, TheSuggestedAddressIsAHostOfTheCamerasSubnetOtherThanTheCamera)
{
    struct Case
    {
        const char* camera;
        int prefix;
        const char* suggested;
    };
    const Case cases[] = {
        { "192.168.1.64", 24, "192.168.1.200" }, { "192.168.1.200", 24, "192.168.1.254" },
        { "10.1.2.3", 16, "10.1.0.200" },        { "10.0.0.5", 30, "10.0.0.6" },
        { "10.0.0.6", 30, "10.0.0.5" },          { "10.0.0.130", 25, "10.0.0.254" },
        { "10.1.2.3", 0, "10.1.2.200" },         { "10.1.2.3", 31, "10.1.2.200" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + "/" + std::to_string(c.prefix));
        EXPECT_EQ(DottedText(SuggestedCardAddress(Ip(c.camera), c.prefix)), c.suggested);
    }
}

TEST(OnvifReachTest, TheOutsideTextSaysWhatToDoInBothLanguages)
{
    const OnvifReachDecision decision = DecideOnvifReach(RecordAt("192.168.5.64", 2), Cards());
    for (Language language : { Language::English, Language::Chinese }) {
        const std::string text = OnvifReachText(decision, language);
        EXPECT_NE(text.find("192.168.5.64"), std::string::npos) << text;
        EXPECT_NE(text.find("eth0"), std::string::npos) << text;
        EXPECT_NE(text.find("sudo ip addr add 192.168.5.200/24 dev eth0"), std::string::npos) << text;
    }
    EXPECT_NE(OnvifReachText(decision, Language::English).find("outside the subnet of every network card"),
              std::string::npos);
}

TEST(OnvifCallErrorTextTest, SaysWhatWentWrongInPlainWords)
{
    using onvif::CallStatus;
    onvif::CallError refused;
    refused.status = CallStatus::Fault;
    refused.fault.code = "env:Sender";
    refused.fault.subcode = "ter:NotAuthorized";
    refused.fault.subcodeNs = onvif::kErrorNs;
    refused.fault.subcodeLocal = "NotAuthorized";
    refused.fault.reason = "Sender not Authorized";
    onvif::CallError marked = refused;
    marked.fault.subcode = "ter:InvalidArgVal";
    marked.fault.subcodeLocal = "InvalidArgVal";
    marked.fault.reason = "bad\x1b[31m value";
    onvif::CallError certificate;
    certificate.status = CallStatus::CertificateRefused;
    onvif::CallError entity;
    entity.status = CallStatus::BadResponse;
    entity.xmlStatus = onvif::XmlStatus::HasDtd;

    EXPECT_EQ(OnvifCallErrorText(refused, "192.168.1.20", Language::English),
              "ter:NotAuthorized: the camera refused the user name or password");
    const std::string shown = OnvifCallErrorText(marked, "192.168.1.20", Language::English);
    EXPECT_EQ(shown.rfind("ter:InvalidArgVal: bad", 0), 0u) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "a camera's control byte reached the screen";
    for (Language language : { Language::English, Language::Chinese }) {
        EXPECT_NE(OnvifCallErrorText(certificate, "192.168.1.20", language).find(kAcceptCertificateOption),
                  std::string::npos);
        EXPECT_NE(OnvifCallErrorText(entity, "192.168.1.20", language).find("192.168.1.20"), std::string::npos);
    }
}

// A handshake that failed is told as such: the certificate option would not mend it, so it is
// not offered, and a camera's address is shown as plain text.
TEST(OnvifCallErrorTextTest, AFailedHandshakeIsNoRefusedCertificate)
{
    onvif::CallError handshake;
    handshake.status = onvif::CallStatus::TlsHandshakeFailed;
    EXPECT_EQ(OnvifCallErrorText(handshake, "192.168.1.20", Language::English),
              "The secure connection to the camera at 192.168.1.20 failed before any request was sent: the camera "
              "and this computer share no TLS version or cipher, or the camera is no https server at that address.");
    for (Language language : { Language::English, Language::Chinese }) {
        SCOPED_TRACE(language == Language::English ? "English" : "Chinese");
        const std::string text = OnvifCallErrorText(handshake, "cam\x1b[2J", language);
        EXPECT_EQ(text.find(kAcceptCertificateOption), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a camera's control byte reached the screen";
        EXPECT_NE(text.find("TLS"), std::string::npos) << text;
    }
}

// The save's own checks stop it before the reach is even decided: nothing is sent, and the
// password is wiped all the same.
TEST(OnvifSaveTest, ChecksStopTheSaveBeforeAnythingIsSent)
{
    struct Case
    {
        const char* label;
        const char* password;
        OnvifSaveInput input;
        SaveCheck check;
    };
    const Case cases[] = {
        { "no password", "", { false, "192.168.1.70", "255.255.255.0", "192.168.1.1", "", "" }, SaveCheck::NoPassword },
        { "the gateway outside the subnet",
          "admin",
          { false, "192.168.1.70", "255.255.255.0", "192.168.2.1", "", "" },
          SaveCheck::NotSameSubnet },
        { "a mask with holes",
          "admin",
          { false, "192.168.1.70", "255.0.255.0", "192.168.1.1", "", "" },
          SaveCheck::UnusableAddress },
        { "the subnet's broadcast address",
          "admin",
          { false, "192.168.1.255", "255.255.255.0", "192.168.1.1", "", "" },
          SaveCheck::UnusableAddress },
        { "a box partly filled",
          "admin",
          { false, "192.168.1.70", "255.255.255.0", "192.168.1.1", "", "", AddressBox::Dns1 },
          SaveCheck::IncompleteAddress },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnvifAccess access;
        access.record = RecordAt("192.168.1.64", 2);
        access.password = c.password;
        const OnvifSaveResult result = SaveOnvifSettings(access, {}, c.input, Cards());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failure.step, OnvifStep::Check);
        EXPECT_EQ(result.failure.plan.check, c.check);
        EXPECT_FALSE(result.failure.text.empty());
        EXPECT_TRUE(result.failure.plan.settings.password.empty());
        EXPECT_TRUE(access.password.empty());
        ASSERT_FALSE(result.steps.empty());
        EXPECT_EQ(result.steps[0].outcome, StepOutcome::Failed);
        for (size_t i = 1; i < result.steps.size(); ++i)
            EXPECT_EQ(result.steps[i].outcome, StepOutcome::NotRun)
                << OnvifStepName(result.steps[i].step, Language::English);
    }
}

TEST(OnvifReadTest, ACameraOutsideEveryCardIsNotAskedAndThePasswordIsWiped)
{
    OnvifAccess access;
    access.record = RecordAt("192.168.5.64", 2);
    access.password = "secret";
    const OnvifReadResult result = ReadOnvifSettings(access, Cards());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure.step, OnvifStep::Reach);
    EXPECT_EQ(result.failure.reach.reach, OnvifReach::OutsideEveryCard);
    EXPECT_EQ(result.failure.error.status, onvif::CallStatus::Ok) << "an exchange was tried";
    EXPECT_TRUE(access.password.empty());
}

// A restart at an unchanged address must show before the watch counts the camera back: until it
// goes down, a camera answers Probes from where it stands.
TEST(OnvifWatchTest, TheWatchAwaitsTheRestartOnlyWhereTheAddressStays)
{
    struct Case
    {
        const char* label;
        bool dhcp;
        const char* ip;
        bool rebooted;
        uint32_t newAddress;
        bool awaitRestart;
    };
    const Case cases[] = {
        { "a new address, restarted", false, "192.168.1.77", true, Ip("192.168.1.77"), false },
        { "the same address, restarted", false, "192.168.1.64", true, Ip("192.168.1.64"), true },
        { "DHCP, restarted", true, "192.168.1.64", true, 0, true },
        { "the same address, no restart needed", false, "192.168.1.64", false, Ip("192.168.1.64"), false },
    };
    onvif::OnvifRecord camera = RecordAt("192.168.1.64", 2, "eth0");
    camera.instanceId = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnvifSaveInput input;
        input.dhcp = c.dhcp;
        input.ip = c.ip;
        OnvifSaveResult saved;
        saved.rebooted = c.rebooted;
        const OnvifWatchRequest watch = WatchRequestAfterSave(camera, input, saved);
        EXPECT_EQ(watch.endpoint, camera.endpoint);
        EXPECT_EQ(watch.newAddress, c.newAddress);
        EXPECT_EQ(watch.awaitRestart, c.awaitRestart);
        EXPECT_EQ(watch.instanceBefore, 7u);
        EXPECT_EQ(watch.card.interfaceIndex, 2u);
    }
}

} // namespace
} // namespace tessaly
