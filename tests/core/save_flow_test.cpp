// The save flow's checks and texts, "Same as this computer" and the type query's use, on a fake
// network.
#include "core/save_flow.h"

#include "tests/support/fake_network.h"

#include <cerrno>
#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace tessaly {
namespace {

using test::Camera;
using test::Card;
using test::FakeNetwork;
using test::Ip;

// Feeds filled-in forms, camera replies and fake networks to the save flow and compares the
// verdicts, settings and texts that come back. Most tests walk a table and put the row's label in
// SCOPED_TRACE, so a failure names its row. GoodInput() is a fixed-address form that passes the
// checks, which leaves a row's own change as the cause of its result. The SameAsPc tests share one
// fake two-card PC and a list of cameras last found. Their helper SameAs() reads the network again
// on each call, so a test may change neighbours or addresses between two calls.
SaveInput GoodInput()
{
    SaveInput input;
    input.password = "admin";
    input.ip = "192.168.1.20";
    input.netmask = "255.255.255.0";
    input.gateway = "192.168.1.1";
    input.dns1 = "192.168.1.1";
    input.dns2 = "0.0.0.0";
    input.name = "Gate";
    input.mac = "00:11:22:33:44:55";
    input.portText = "80";
    return input;
}

TEST(PrepareSave, ChecksPasswordThenCameraThenSubnet)
{
    const CameraInfo camera = Camera("SN1", "10.10.0.5");
    struct Case
    {
        const char* label;
        // A plain function pointer, which lambdas without captures convert to. A row can therefore
        // change nothing but the form it is handed.
        void (*change)(SaveInput&);
        // False hands PrepareSave a null camera, which is how "nothing selected" reaches it.
        bool withCamera;
        SaveCheck expected;
    };
    const Case cases[] = {
        { "good input", [](SaveInput&) {}, true, SaveCheck::Ready },
        { "empty password comes before the selection", [](SaveInput& i) { i.password.clear(); }, false,
          SaveCheck::NoPassword },
        { "no camera selected", [](SaveInput&) {}, false, SaveCheck::NoCamera },
        { "gateway in another subnet", [](SaveInput& i) { i.gateway = "192.168.2.1"; }, true,
          SaveCheck::NotSameSubnet },
        // The subnet check alone (the values a DHCP save sends unchecked) lets these pass; a fixed
        // address is then refused by the address check.
        { "netmask 0.0.0.0 passes any pair",
          [](SaveInput& i) {
              i.dhcp = true;
              i.netmask = "0.0.0.0";
              i.gateway = "10.1.1.1";
          },
          true, SaveCheck::Ready },
        { "blank ip and gateway pass any mask",
          [](SaveInput& i) {
              i.dhcp = true;
              i.ip = "0.0.0.0";
              i.gateway = "0.0.0.0";
          },
          true, SaveCheck::Ready },
        { "empty texts read as 0.0.0.0",
          [](SaveInput& i) {
              // Empty boxes must give the same verdict as the zeros of the row before, not a
              // failure to read the address.
              i.dhcp = true;
              i.ip = "";
              i.gateway = "";
          },
          true, SaveCheck::Ready },
        { "a fixed netmask 0.0.0.0 passes the subnet check, not the address check",
          [](SaveInput& i) {
              // The values of the earlier DHCP row, but dhcp is left as GoodInput() has it. The
              // different verdict shows that the address check depends on the DHCP choice.
              i.netmask = "0.0.0.0";
              i.gateway = "10.1.1.1";
          },
          true, SaveCheck::UnusableAddress },
        { "a fixed blank ip and gateway pass the subnet check, not the address check",
          [](SaveInput& i) {
              i.ip = "";
              i.gateway = "";
          },
          true, SaveCheck::UnusableAddress },
        { "DHCP still checks the disabled controls",
          [](SaveInput& i) {
              i.dhcp = true;
              i.gateway = "172.16.0.1";
          },
          true, SaveCheck::NotSameSubnet },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh form for each row, or the changes of earlier rows would pile up and decide later
        // results.
        SaveInput input = GoodInput();
        c.change(input);
        EXPECT_EQ(PrepareSave(input, c.withCamera ? &camera : nullptr).check, c.expected);
    }
}

TEST(PrepareSave, RefusesAFixedAddressMaskOrGatewayThatNoCameraCanUse)
{
    const CameraInfo camera = Camera("SN1", "10.10.0.5");
    struct Case
    {
        const char* label;
        const char* ip;
        const char* netmask;
        const char* gateway;
        // Not compared in rows whose fault is None, where it is just a filler.
        AddressField field;
        AddressFault fault;
        const char* text; // English; empty: not checked
    };
    const Case cases[] = {
        { "mask with holes", "10.0.0.5", "255.0.255.0", "10.0.0.1", AddressField::Netmask, AddressFault::MaskWithHoles,
          "The netmask 255.0.255.0 is not contiguous (its ones have gaps): a camera cannot use it." },
        { "zero mask", "10.0.0.5", "0.0.0.0", "192.168.9.9", AddressField::Netmask, AddressFault::ZeroMask,
          "The netmask 0.0.0.0 leaves no subnet: a camera cannot use it." },
        { "loopback", "127.0.0.5", "255.0.0.0", "127.0.0.1", AddressField::Ip, AddressFault::Loopback,
          "The IP address 127.0.0.5 is a loopback address: a camera cannot hold it." },
        { "multicast", "224.0.0.5", "255.255.255.0", "224.0.0.1", AddressField::Ip, AddressFault::Multicast,
          "The IP address 224.0.0.5 is a multicast address: a camera cannot hold it." },
        { "broadcast", "255.255.255.255", "255.255.255.0", "255.255.255.1", AddressField::Ip, AddressFault::Broadcast,
          "" },
        { "unspecified", "0.0.0.0", "255.255.255.0", "0.0.0.1", AddressField::Ip, AddressFault::Unspecified, "" },
        { "subnet's broadcast", "192.168.1.255", "255.255.255.0", "192.168.1.1", AddressField::Ip,
          AddressFault::SubnetEnd, "192.168.1.255 is the network or broadcast address of its subnet 255.255.255.0." },
        { "subnet's network", "192.168.1.0", "255.255.255.0", "192.168.1.1", AddressField::Ip, AddressFault::SubnetEnd,
          "" },
        { "a /31 has no ends", "192.168.1.0", "255.255.255.254", "192.168.1.1", AddressField::Ip, AddressFault::None,
          "" },
        { "gateway 0.0.0.0 under a /1", "10.0.0.5", "128.0.0.0", "0.0.0.0", AddressField::Gateway,
          AddressFault::Unspecified, "The gateway 0.0.0.0 is no address: a camera cannot use it." },
        { "gateway is the subnet's ends but a camera's own address is good", "192.168.1.20", "255.255.255.0",
          "192.168.1.255", AddressField::Ip, AddressFault::None, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SaveInput input = GoodInput();
        input.ip = c.ip;
        input.netmask = c.netmask;
        input.gateway = c.gateway;
        const SavePlan plan = PrepareSave(input, &camera);
        // An accepted row has no unusable field and no message to look at, so it ends here, before
        // the DHCP repeat as well.
        if (c.fault == AddressFault::None) {
            EXPECT_EQ(plan.check, SaveCheck::Ready);
            continue;
        }
        // Stops the test on a mismatch, since the lines below read plan.unusable and build a
        // message from it, which mean something just for this verdict.
        ASSERT_EQ(plan.check, SaveCheck::UnusableAddress);
        EXPECT_EQ(plan.unusable.field, c.field);
        EXPECT_EQ(plan.unusable.fault, c.fault);
        const UserMessage message = SavePlanMessage(plan, Language::English);
        EXPECT_EQ(message.caption, "Vistor Config");
        EXPECT_EQ(message.icon, MessageIcon::Error);
        if (c.text[0] != '\0') {
            EXPECT_EQ(message.text, c.text);
        }
        // The Chinese wording is not pinned here; the check is that each refusal has some text in
        // that language.
        EXPECT_FALSE(SavePlanMessage(plan, Language::Chinese).text.empty());
        // Under DHCP the same values go out with the subnet check only.
        input.dhcp = true;
        // Works as a cross-check of the table too: Ready is possible because the row's pair passes
        // the subnet check.
        EXPECT_EQ(PrepareSave(input, &camera).check, SaveCheck::Ready);
    }
}

// The serial number and the interface address come from the selected camera, the other values from
// the form. Texts that are too long are shortened silently rather than refused: 25 password bytes
// become 19 and 30 MAC bytes become 19, and the plan is still Ready.
TEST(PrepareSave, BuildsTheTwelveSettingsWithTheLimits)
{
    const CameraInfo camera = Camera("SN1", "10.10.0.5");
    SaveInput input = GoodInput();
    input.password = std::string(25, 'p');
    // The name is cut at a character boundary. The last character takes three bytes, and keeping
    // one or two of them would send a broken UTF-8 sequence, so 38 bytes remain.
    input.name = std::string(38, 'n') + "\xE4\xB8\xAD"; // 41 bytes, the last character cut whole
    input.mac = std::string(30, 'm');
    input.dhcp = true;
    const SavePlan plan = PrepareSave(input, &camera);
    ASSERT_EQ(plan.check, SaveCheck::Ready);
    EXPECT_EQ(plan.settings.sn, "SN1");
    EXPECT_EQ(plan.settings.interfaceIp, "10.10.0.5");
    EXPECT_EQ(plan.settings.password, std::string(19, 'p'));
    EXPECT_EQ(plan.settings.name, std::string(38, 'n'));
    EXPECT_EQ(plan.settings.mac, std::string(19, 'm'));
    EXPECT_TRUE(plan.settings.dhcp);
    // The fixed address and DNS texts travel in the settings even though dhcp is on.
    EXPECT_EQ(plan.settings.ip, "192.168.1.20");
    EXPECT_EQ(plan.settings.dns2, "0.0.0.0");
    EXPECT_EQ(plan.settings.port, 80);
}

// The whole text has to be a number, with blanks around it and a sign allowed, so "12x" gives 0
// rather than 12. The limit is that of int32_t: 2147483647 is kept and 2147483648 gives 0. There
// is no check for the range of real ports, as -5 comes back unchanged. Since 0 also stands for
// unreadable text, a caller cannot tell "" from "abc".
TEST(PortFromText, AsTheServicePortBoxReadsIt)
{
    const std::pair<const char*, int32_t> cases[] = {
        { "", 0 },           { "80", 80 },         { "8080", 8080 },
        { "-5", -5 },        { "+7", 7 },          { " 81 ", 81 },
        { "abc", 0 },        { "12x", 0 },         { "2147483647", 2147483647 },
        { "2147483648", 0 }, { "99999999999", 0 },
    };
    for (const auto& [text, port] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PortFromText(text), port);
    }
}

// A refusal's message is built from the camera's own status line plus a sentence chosen by its
// number, while the other outcomes have fixed texts. The third value of an outcome is an errno,
// and it counts when the settings were not sent.
TEST(SaveMessages, TextsCaptionsAndIcons)
{
    const UserMessage password = SaveCheckMessage(SaveCheck::NoPassword, Language::English);
    EXPECT_EQ(password.text, "Password of admin is needed !");
    EXPECT_EQ(password.caption, "Vistor Config");
    EXPECT_EQ(password.icon, MessageIcon::Error);
    EXPECT_EQ(SaveCheckMessage(SaveCheck::NotSameSubnet, Language::English).text,
              "IP address doesn't locate in the same network with gateway!");
    EXPECT_EQ(SaveCheckMessage(SaveCheck::NotSameSubnet, Language::Chinese).text, "IP地址和网关不在同一子网！");
    // Ready is no problem to report, so its text is empty.
    EXPECT_TRUE(SaveCheckMessage(SaveCheck::Ready, Language::English).text.empty());

    const PortHolder holder { 42, "camsim" };
    const UserMessage accepted = SetIpOutcomeMessage({ SETIP_ACCEPTED, {}, 0 }, {}, Language::English);
    EXPECT_EQ(accepted.text, "Set IP OK, Device will reboot!");
    EXPECT_EQ(accepted.caption, "");
    EXPECT_EQ(accepted.icon, MessageIcon::Information);
    // The status line appears twice, as the caption and as the first line of the text, and it
    // stays untranslated in the Chinese message.
    const UserMessage refused = SetIpOutcomeMessage({ SETIP_REFUSED, "401 Unauthorized", 0 }, {}, Language::English);
    EXPECT_EQ(refused.text, "401 Unauthorized\nThe camera refused the password.");
    EXPECT_EQ(refused.caption, "401 Unauthorized");
    EXPECT_EQ(SetIpOutcomeMessage({ SETIP_REFUSED, "401 Unauthorized", 0 }, {}, Language::Chinese).text,
              "401 Unauthorized\n摄像机拒绝了这个口令。");
    EXPECT_EQ(refused.icon, MessageIcon::Error);
    // Silence is a warning, not an error, because the camera may have taken the settings without
    // an answer being received. Without a card argument the text speaks of the card that the
    // routing table chose.
    const UserMessage silent = SetIpOutcomeMessage({ SETIP_NO_ANSWER, {}, 0 }, {}, Language::English);
    EXPECT_EQ(silent.icon, MessageIcon::Warning);
    EXPECT_EQ(silent.text,
              "No response received. Repeat searching until the camera disappears then appears again, "
              "then verify the setting is successul !\nThe settings went out of the card that the routing table "
              "chose, and no camera answered. Check that the camera is on a network of this PC, then search again.");
    // With a card given, its name and address replace the routing table wording.
    ReplyCard eth1 { 3, "eth1", Ip("10.77.0.1") };
    EXPECT_NE(SetIpOutcomeMessage({ SETIP_NO_ANSWER, {}, 0 }, {}, Language::English, eth1)
                  .text.find("\nThe settings went out of eth1 (10.77.0.1), and no camera answered."),
              std::string::npos);
    EXPECT_NE(SetIpOutcomeMessage({ SETIP_NO_ANSWER, {}, 0 }, {}, Language::Chinese, eth1)
                  .text.find("\n设置已从eth1 (10.77.0.1)发出"),
              std::string::npos);
    // EADDRINUSE together with a known holder gives a text that names the program and its pid.
    const UserMessage held = SetIpOutcomeMessage({ SETIP_NOT_SENT, {}, EADDRINUSE }, { &holder, 1 }, Language::English);
    EXPECT_EQ(held.text, "The settings were not sent: UDP port 7999 is in use by camsim (pid 42).");
    // The bytes E2 80 AE are U+202E, which reverses the direction of the text after it. Text from
    // the network must show such a mark as <U+202E>, or a reply could rearrange the message on
    // screen. Status 403 also gets the general sentence, not the one about the password.
    const UserMessage refusedEscaped
        = SetIpOutcomeMessage({ SETIP_REFUSED, "403 \xE2\x80\xAEnope", 0 }, {}, Language::English);
    EXPECT_EQ(refusedEscaped.text, "403 <U+202E>nope\nThe camera refused the settings.");
    // "4011" begins with "401", so comparing three characters without looking at what follows
    // would wrongly blame the password.
    EXPECT_EQ(SetIpOutcomeMessage({ SETIP_REFUSED, "4011 Odd", 0 }, {}, Language::English).text,
              "4011 Odd\nThe camera refused the settings.")
        << "only status 401 is the password";
}

class SameAsPc : public ::testing::Test
{
protected:
    void SetUp() override { test::MakeTwoCardPc(network); }

    // The pc values describe wlan0's side whatever card is passed. A request on eth0 therefore
    // shows whether the card's own facts win over them. Fill lastSearch before calling this,
    // because the request takes it here.
    SameAsPcRequest OnCard(const ReplyCard& card, const char* cameraIp)
    {
        SameAsPcRequest request;
        request.cameraIp = cameraIp;
        request.card = card;
        request.pcGateway = "192.168.50.254";
        request.pcDns1 = "192.168.50.254";
        request.pcDns2 = "8.8.8.8";
        request.pcNetmask = "255.255.255.0";
        request.lastSearch = lastSearch;
        return request;
    }

    // "Same as this computer" as a front end runs it: the PC's facts read once, and who holds
    // what from the last search, the PC and its neighbour table.
    SameAsPcResult SameAs(const SameAsPcRequest& request)
    {
        const PcFacts facts = ReadPcFacts(network);
        const std::vector<uint32_t> neighbours = network.NeighbourAddresses();
        const KnownAddresses known(request.lastSearch, facts.addresses, neighbours);
        // Works on a copy because the caller's request is const and is used again by some tests.
        // The copy holds a pointer to the local known, so neither may outlive this call.
        SameAsPcRequest withKnown = request;
        withKnown.known = &known;
        return SameAsThisComputer(withKnown, facts);
    }

    FakeNetwork network;
    std::vector<CameraInfo> lastSearch;
};

TEST_F(SameAsPc, TheCardsAddressMaskAndGateway)
{
    const SameAsPcResult result = SameAs(OnCard(Card(3, "wlan0", "192.168.50.10"), "10.0.0.5"));
    EXPECT_EQ(result.ip, "192.168.50.11");
    EXPECT_TRUE(result.ipChanged);
    EXPECT_EQ(result.netmask, "255.255.255.0");
    EXPECT_EQ(result.gateway, "192.168.50.254");
    EXPECT_EQ(result.dns1, "192.168.50.254");
    EXPECT_EQ(result.dns2, "8.8.8.8");
}

TEST_F(SameAsPc, ACardWithoutGatewayGivesThePcsOwnAddress)
{
    const SameAsPcResult result = SameAs(OnCard(Card(2, "eth0", "10.77.0.1"), "10.10.0.5"));
    EXPECT_EQ(result.gateway, "10.77.0.1");
    EXPECT_EQ(result.netmask, "255.255.255.0");
    EXPECT_EQ(result.ip, "10.77.0.2");
}

TEST_F(SameAsPc, ACameraInsideTheSubnetKeepsItsAddress)
{
    const SameAsPcResult result = SameAs(OnCard(Card(2, "eth0", "10.77.0.1"), "10.77.0.77"));
    EXPECT_EQ(result.ip, "10.77.0.77");
    EXPECT_FALSE(result.ipChanged);
    EXPECT_EQ(result.netmask, "255.255.255.0");
}

TEST_F(SameAsPc, TheFreeAddressSkipsNeighboursCamerasAndThePcsOwn)
{
    network.cards[1].addresses.push_back({ Ip("10.77.0.4"), Ip("255.255.255.0") });
    network.neighbours = { Ip("10.77.0.2"), Ip("10.77.0.254") };
    lastSearch = { Camera("A", "10.77.0.3"), Camera("B", "10.10.0.5") };
    const SameAsPcResult result = SameAs(OnCard(Card(2, "eth0", "10.77.0.1"), "10.10.0.5"));
    EXPECT_EQ(result.ip, "10.77.0.5");
}

TEST_F(SameAsPc, ARecordWithoutACardKeepsTheOneCardRule)
{
    // The PC's Gateway box names the subnet; the address after the PC's is taken unless a
    // neighbour holds it, when the next free one is.
    SameAsPcRequest request = OnCard(ReplyCard {}, "10.0.0.5");
    SameAsPcResult result = SameAs(request);
    EXPECT_EQ(result.ip, "192.168.50.11");
    // The request was built before this change; SameAs() reads the neighbours afresh, so the
    // second result sees it.
    network.neighbours = { Ip("192.168.50.11") };
    result = SameAs(request);
    EXPECT_EQ(result.ip, "192.168.50.12");
    EXPECT_EQ(result.netmask, "255.255.255.0");
    EXPECT_EQ(result.gateway, "192.168.50.254");

    // Already inside the subnet found through the gateway, so it stays, as it does when the card
    // is known.
    request.cameraIp = "192.168.50.77";
    result = SameAs(request);
    EXPECT_EQ(result.ip, "192.168.50.77");

    // No subnet of the PC holds the gateway: the four boxes are copied, nothing else.
    request.pcGateway = "";
    // Differs from the /24 of both cards, so finding it in the result proves that it was copied
    // from the request and not read from a card.
    request.pcNetmask = "255.255.0.0";
    request.cameraIp = "10.0.0.5";
    result = SameAs(request);
    EXPECT_EQ(result.ip, "10.0.0.5");
    EXPECT_EQ(result.netmask, "255.255.0.0");
    EXPECT_EQ(result.gateway, "");
    EXPECT_FALSE(result.ipChanged);
}

// Which card's facts "Same as this computer" takes: the card the camera answered on, unless the
// local IP chosen is on another known card; without a camera shown, the chosen card's facts alone.
TEST_F(SameAsPc, TheRequestTakesTheCardOfTheChosenAddress)
{
    const PcFacts facts = ReadPcFacts(network);
    const ReplyCard eth0 = Card(2, "eth0", "10.77.0.1");
    const struct
    {
        const char* label;
        const char* chosen;
        // Null stands for no camera shown; the request then has card index 0 and address 0.0.0.0.
        const ReplyCard* answered;
        uint32_t card;
        const char* cardAddress;
        const char* gateway;
    } cases[] = {
        { "camera on eth0, eth0 chosen", "10.77.0.1", &eth0, 2, "10.77.0.1", "" },
        { "camera on eth0, wlan0 chosen", "192.168.50.10", &eth0, 3, "192.168.50.10", "192.168.50.254" },
        { "no camera shown", "192.168.50.10", nullptr, 0, "0.0.0.0", "192.168.50.254" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Two steps: the PC's facts are first narrowed to those of the chosen address, then joined
        // with the card that answered. With a camera on eth0 but wlan0 chosen, the request moves
        // to card 3 and its gateway.
        const SameAsPcRequest request
            = SameAsPcRequestFor(FactsForChosenAddress(facts, Ip(c.chosen)), c.answered, "10.0.0.5");
        EXPECT_EQ(request.card.interfaceIndex, c.card);
        EXPECT_EQ(request.card.address, Ip(c.cardAddress));
        EXPECT_EQ(request.pcGateway, c.gateway);
        EXPECT_EQ(request.pcNetmask, "255.255.255.0");
        // The DNS server belongs to the whole PC, so it is the same for every row while the
        // gateway changes with the card.
        EXPECT_EQ(request.pcDns1, "192.168.50.254");
    }
    // The card the camera answered on keeps its name when it is the one chosen.
    EXPECT_EQ(
        std::string(SameAsPcRequestFor(FactsForChosenAddress(facts, Ip("10.77.0.1")), &eth0, "10.0.0.5").card.name),
        "eth0");
}

// tessaly-cli chooses as the window does: when the reply's card is not known, the address the
// camera answered to is the local IP chosen, and its card's facts count, not the PC's first
// address's mask.
TEST_F(SameAsPc, WithoutAKnownCardTheMaskIsThatOfTheAddressAnsweredTo)
{
    network.cards[2].addresses = { { Ip("192.168.50.10"), Ip("255.255.0.0") } };
    network.gateways.clear();
    network.defaultGateway.reset();
    const PcFacts facts = ReadPcFacts(network);
    // The test proves something just while eth0's address comes first; otherwise taking the first
    // address would give the right mask by chance.
    ASSERT_EQ(facts.addresses.front().address, Ip("10.77.0.1"));
    ReplyCard answered;
    answered.address = Ip("192.168.50.10"); // the card itself is not known
    // The address the camera answered to becomes the default choice, and the card index missing
    // from the reply is filled in from the card that holds it.
    SameAsPcRequest request = SameAsPcRequestFor(
        FactsForChosenAddress(facts, DefaultChosenAddress(facts, answered.address)), &answered, "10.0.0.5");
    EXPECT_EQ(request.card.interfaceIndex, 3u) << "the chosen address's card";
    const SameAsPcResult result = SameAs(request);
    EXPECT_EQ(result.netmask, "255.255.0.0");
    EXPECT_EQ(result.gateway, "192.168.50.10") << "no routed gateway: the PC itself on that segment";
    EXPECT_EQ(result.ip, "192.168.50.11");
}

TEST(NextFreeAddress, WrapsAndSkipsTheSubnetsEnds)
{
    struct Case
    {
        const char* label;
        const char* start;
        const char* mask;
        std::vector<uint32_t> neighbours;
        const char* expected; // nullptr: none free
    };
    const Case cases[] = {
        { "the next one", "192.168.1.10", "255.255.255.0", {}, "192.168.1.11" },
        { "broadcast and network skipped on the wrap", "10.0.0.254", "255.255.255.0", {}, "10.0.0.1" },
        { "a /30 has two hosts", "10.0.0.1", "255.255.255.252", {}, "10.0.0.2" },
        { "a full /30", "10.0.0.1", "255.255.255.252", { Ip("10.0.0.2") }, nullptr },
        { "a /31 has no ends to skip", "10.0.0.0", "255.255.255.254", {}, "10.0.0.1" },
        { "a /32 holds no other host", "10.0.0.7", "255.255.255.255", {}, nullptr },
        { "carries into the byte before", "10.0.0.255", "255.255.0.0", {}, "10.0.1.0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The starting address is the PC's own and so counts as taken, which keeps a wrapped
        // search from offering it.
        const std::vector<LocalAddress> own = { { Ip(c.start), Ip(c.mask) } };
        const TakenAddresses taken { own, {}, c.neighbours };
        const std::optional<uint32_t> free = NextFreeAddress(Ip(c.start), Ip(c.mask), taken);
        // In the other branch value_or(0) turns a missing result into an ordinary mismatch instead
        // of reading an empty optional.
        if (c.expected == nullptr)
            EXPECT_FALSE(free.has_value());
        else
            EXPECT_EQ(free.value_or(0), Ip(c.expected));
    }
}

// Two conditions must both hold before a query goes out: the type is still 0, and a camera could
// hold the address. The address's use is reported in either case, so the row with a known type is
// Holdable but not asked.
TEST(QueryTypeWhereAllowed, AsksOnlyAddressesACameraCanHold)
{
    FakeNetwork network;
    test::MakeTwoCardPc(network);
    // Differs from the 0 and 3 that the rows start with, so a 7 in the camera can come from
    // nowhere but the query.
    network.typeToReport = 7;
    struct Case
    {
        const char* label;
        const char* ip;
        int32_t typeId;
        bool asked;
        CameraAddressUse use;
    };
    const Case cases[] = {
        { "a camera's address", "10.77.0.20", 0, true, CameraAddressUse::Holdable },
        { "a known type is not asked again", "10.77.0.20", 3, false, CameraAddressUse::Holdable },
        { "loopback", "127.0.0.1", 0, false, CameraAddressUse::Loopback },
        { "the PC itself", "10.77.0.1", 0, false, CameraAddressUse::ThisComputer },
        { "multicast", "239.1.1.1", 0, false, CameraAddressUse::Multicast },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The fake network is shared by all rows and records its queries, so the count below needs
        // an empty list.
        network.typeQueries.clear();
        CameraInfo camera = Camera("SN", c.ip);
        camera.typeId = c.typeId;
        const TypeQueryResult result = QueryTypeWhereAllowed(camera, network);
        EXPECT_EQ(result.asked, c.asked);
        EXPECT_EQ(result.addressUse, c.use);
        EXPECT_EQ(network.typeQueries.size(), c.asked ? 1u : 0u);
        // The answer is written into the camera passed in. Without a query its type must stay as
        // it was.
        EXPECT_EQ(camera.typeId, c.asked ? 7 : c.typeId);
    }
}

} // namespace
} // namespace tessaly
