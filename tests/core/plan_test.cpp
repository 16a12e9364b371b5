// Checking one camera's changes and a whole plan before anything is sent.
#include "core/plan.h"

#include "tests/support/fake_network.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::Camera;
using test::Ip;

// Runs CheckPlan over small tables of rows and pretend cameras, then compares the sets and errors
// it returns with the exact ones expected; nothing is sent to a camera. Site supplies the CTP
// records, Row builds one line of a plan, and kPc stands for the computer's own address. The
// second half adds ONVIF records through the MixedPlan fixture, whose reach and settings lists run
// parallel to its camera list. Two smaller tests cover CameBackWith, which compares a camera's
// record with what was sent, and OnvifSaveInputFor, which lays a row over a camera's current
// settings.
std::vector<CameraInfo> Site()
{
    std::vector<CameraInfo> found;
    // Only the first element spells out std::pair: it fixes the element type of the list, and the
    // bare braces after it convert to that type.
    for (const auto& [sn, ip] : { std::pair { "CAM1", "10.77.0.21" },
                                  { "CAM2", "10.77.0.22" },
                                  { "CAM3", "10.77.0.23" },
                                  { "KEEP", "10.77.0.50" } }) {
        CameraInfo record = Camera(sn, ip, "factory");
        std::strcpy(record.netmask, "255.255.255.0");
        std::strcpy(record.gw, "10.77.0.254");
        // These four cameras share one MAC address, yet tests that plan CAM1 and CAM2 together
        // expect no error. Equal MAC addresses on two CTP rows are therefore no reason to refuse a
        // plan.
        std::strcpy(record.mac, "00:11:22:33:44:55");
        record.portctp = 80;
        found.push_back(record);
    }
    // TWO is one serial number with two records, as when a camera answers on two interfaces. A row
    // that names it by serial number alone is ambiguous.
    CameraInfo twoFaced = Camera("TWO", "10.77.0.60", "two");
    std::strcpy(twoFaced.netmask, "255.255.255.0");
    std::strcpy(twoFaced.gw, "10.77.0.254");
    found.push_back(twoFaced);
    // push_back stored a copy, so changing the address here leaves the first record at 10.77.0.60.
    // Site thus returns six records for five serial numbers.
    std::strcpy(twoFaced.ip, "172.20.0.60");
    found.push_back(twoFaced);
    return found;
}

const std::vector<LocalAddress> kPc = { { Ip("10.77.0.1"), Ip("255.255.255.0") } };

// Leaving ip out stores nullopt, which means that the row keeps the camera's address. The number
// is the one that errors report back. For ONVIF rows, sn carries an endpoint reference or an
// address instead of a serial number.
PlanRow Row(size_t number, const char* sn, std::optional<std::string> ip = std::nullopt)
{
    PlanRow row;
    row.rowNumber = number;
    row.sn = sn;
    row.changes.ip = std::move(ip);
    return row;
}

TEST(CheckPlan, AValidPlanKeepsWhatItDoesNotName)
{
    std::vector<PlanRow> rows = { Row(2, "CAM1", "10.77.0.101"), Row(3, "CAM2", "10.77.0.102") };
    rows[1].changes.name = "Gate";
    rows[1].changes.port = "8080";
    const std::vector<CameraInfo> found = Site();
    const PlanCheck check = CheckPlan(rows, found, kPc, Language::English);
    // The text after << is evaluated only when the assertion fails, so front() is not called on an
    // empty list. ASSERT rather than EXPECT stops the test before the indexing below could run
    // past the end.
    ASSERT_TRUE(check.errors.empty()) << check.errors.front().text;
    ASSERT_EQ(check.sets.size(), 2u);
    // recordIndex points into found, not into rows: CAM1 is the first record of Site.
    EXPECT_EQ(check.sets[0].recordIndex, 0u);
    EXPECT_EQ(check.sets[0].settings.ip, "10.77.0.101");
    // interfaceIp holds the address the camera answers from now, while ip holds the one it is to
    // get. Mixing them up would lose the camera's present address.
    EXPECT_EQ(check.sets[0].settings.interfaceIp, "10.77.0.21");
    EXPECT_EQ(check.sets[0].settings.name, "factory");
    EXPECT_EQ(check.sets[0].settings.gateway, "10.77.0.254");
    // The row gave no port, so this is the record's portctp. The second row's text "8080" arrives
    // as the number 8080.
    EXPECT_EQ(check.sets[0].settings.port, 80);
    EXPECT_TRUE(check.sets[0].settings.password.empty());
    EXPECT_EQ(check.sets[1].settings.name, "Gate");
    EXPECT_EQ(check.sets[1].settings.port, 8080);
}

TEST(CheckPlan, CamerasThatSwapOrLeaveAnAddressFreeIt)
{
    // Both addresses are in use when the plan is checked, and row 2 wants one that only row 3
    // gives up. The check has to weigh the plan as a whole: going row by row against the present
    // state would refuse both.
    const std::vector<PlanRow> rows = { Row(2, "CAM1", "10.77.0.22"), Row(3, "CAM2", "10.77.0.21") };
    const std::vector<CameraInfo> found = Site();
    EXPECT_TRUE(CheckPlan(rows, found, kPc, Language::English).errors.empty());
}

TEST(CheckPlan, ANeighbourThatNoCameraAccountsForHoldsItsAddress)
{
    const std::vector<CameraInfo> found = Site();
    // The first neighbour matches no record in found, so it counts as a foreign device. The second
    // is the address CAM1 answers from.
    const std::vector<uint32_t> neighbours = { Ip("10.77.0.120"), Ip("10.77.0.21") };
    const std::vector<PlanRow> taken = { Row(2, "CAM1", "10.77.0.120") };
    const PlanCheck refused = CheckPlan(taken, found, kPc, Language::English, neighbours);
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].text,
              "Address 10.77.0.120 is already used by another device on the network (in this computer's neighbour "
              "table).");
    // The neighbour on 10.77.0.21 is CAM1, which moves away and gives the address up.
    const std::vector<PlanRow> swap = { Row(2, "CAM2", "10.77.0.21"), Row(3, "CAM1", "10.77.0.101") };
    EXPECT_TRUE(CheckPlan(swap, found, kPc, Language::English, neighbours).errors.empty());
}

TEST(CheckPlan, EveryFaultOfEveryRow)
{
    struct Case
    {
        const char* label;
        std::vector<PlanRow> rows;
        // Row number and full text of each expected error, in the order CheckPlan must give them.
        // An empty list means the plan is accepted.
        std::vector<std::pair<size_t, std::string>> errors;
    };
    PlanRow badGateway = Row(2, "CAM1", "10.77.0.101");
    badGateway.changes.gateway = "10.78.0.1";
    // Two bad cells in one row must give two errors, ip before port: the check does not stop at
    // the first.
    PlanRow badValues = Row(2, "CAM1", "10.77.0.300");
    badValues.changes.port = "70000";
    PlanRow badValuesWithAddress = Row(2, "CAM1", "10.77.0.101");
    badValuesWithAddress.changes.port = "70000";
    PlanRow keepMovesBadly = Row(2, "KEEP", "10.77.0.150");
    keepMovesBadly.changes.gateway = "10.78.0.1";
    // currentIp picks one of TWO's two records, which settles the ambiguity that the serial number
    // leaves.
    PlanRow twoFacedChosen = Row(2, "TWO", "10.77.0.160");
    twoFacedChosen.currentIp = "10.77.0.60";
    PlanRow twoLines = Row(2, "CAM1");
    twoLines.changes.name = "Gate\r\n-ip 10.77.0.9";
    PlanRow nul = Row(2, "CAM1");
    // The length 5 is needed: built from the bare literal, the string would end at the NUL and
    // hold just "Ga". The s suffix used in the cases keeps embedded NULs in the same way.
    nul.changes.name = std::string("Ga\0te", 5);
    using namespace std::string_literals;
    PlanRow holeyMask = Row(2, "CAM1", "10.77.0.101");
    holeyMask.changes.netmask = "255.0.255.0";
    PlanRow zeroMask = Row(2, "CAM1", "10.77.0.101");
    zeroMask.changes.netmask = "0.0.0.0";
    PlanRow loopbackGateway = Row(2, "CAM1", "127.0.0.5");
    loopbackGateway.changes.netmask = "255.0.0.0";
    loopbackGateway.changes.gateway = "127.0.0.1";
    PlanRow multicast = Row(2, "CAM1", "224.0.0.5");
    multicast.changes.gateway = "224.0.0.1";
    PlanRow wideMask = Row(2, "CAM1", "10.77.1.0");
    wideMask.changes.netmask = "255.255.0.0";
    const Case cases[] = {
        { "camera not found",
          { Row(2, "NOPE", "10.77.0.101") },
          { { 2, "Camera NOPE was not found among 6 cameras that answered." } } },
        { "serial twice",
          { Row(2, "CAM1", "10.77.0.101"), Row(3, "CAM1", "10.77.0.102") },
          { { 3, "Serial number CAM1 appears again (first in row 2)." } } },
        { "address twice",
          { Row(2, "CAM1", "10.77.0.101"), Row(3, "CAM2", "10.77.0.101") },
          { { 3, "Address 10.77.0.101 is also given in row 2." } } },
        { "a kept address",
          { Row(2, "CAM1", "10.77.0.50") },
          { { 2, "Address 10.77.0.50 is already used by camera KEEP (factory)." } } },
        { "a camera of the plan that keeps its address",
          { Row(2, "CAM1", "10.77.0.22"), Row(3, "CAM2") },
          { { 2, "Address 10.77.0.22 is already used by camera CAM2 (factory)." },
            { 3, "Address 10.77.0.22 is also given in row 2." } } },
        { "the PC's address",
          { Row(2, "CAM1", "10.77.0.1") },
          { { 2, "Address 10.77.0.1 is already used by this computer." } } },
        { "network address",
          { Row(2, "CAM1", "10.77.0.0") },
          { { 2, "10.77.0.0 is the network or broadcast address of its subnet 255.255.255.0." } } },
        { "broadcast address",
          { Row(2, "CAM1", "10.77.0.255") },
          { { 2, "10.77.0.255 is the network or broadcast address of its subnet 255.255.255.0." } } },
        { "inside a wider mask it is a host", { wideMask }, {} },
        // A cell is an address only when the whole cell is one.
        { "a NUL after an address another camera holds",
          { Row(2, "CAM1", "10.77.0.22\0"s) },
          { { 2, "ip \"10.77.0.22\\x00\" is not an IPv4 address." } } },
        { "the same address twice, once with a NUL",
          { Row(2, "CAM1", "10.77.0.101"), Row(3, "CAM2", "10.77.0.101\0"s) },
          { { 3, "ip \"10.77.0.101\\x00\" is not an IPv4 address." } } },
        { "trailing junk",
          { Row(2, "CAM1", "10.77.0.101x") },
          { { 2, "ip \"10.77.0.101x\" is not an IPv4 address." } } },
        { "a trailing blank",
          { Row(2, "CAM1", "10.77.0.101 ") },
          { { 2, "ip \"10.77.0.101 \" is not an IPv4 address." } } },
        { "a leading zero",
          { Row(2, "CAM1", "10.77.0.010") },
          { { 2, "ip \"10.77.0.010\" is not an IPv4 address." } } },
        // A short form that inet_aton would read as 10.77.0.101 has a number missing.
        { "a short form",
          { Row(2, "CAM1", "10.77.101") },
          { { 2, "ip \"10.77.101\" is an incomplete address: give all four numbers, such as 192.168.1.20." } } },
        { "a mask with holes",
          { holeyMask },
          { { 2, "The netmask 255.0.255.0 is not contiguous (its ones have gaps): a camera cannot use it." } } },
        { "a zero mask", { zeroMask }, { { 2, "The netmask 0.0.0.0 leaves no subnet: a camera cannot use it." } } },
        { "loopback",
          { loopbackGateway },
          { { 2, "The IP address 127.0.0.5 is a loopback address: a camera cannot hold it." } } },
        { "multicast",
          { multicast },
          { { 2, "The IP address 224.0.0.5 is a multicast address: a camera cannot hold it." } } },
        { "a huge cell is quoted in part",
          { Row(2, "CAM1", std::string(100, '9')) },
          { { 2, "ip \"" + std::string(80, '9') + "\xE2\x80\xA6\" is not an IPv4 address." } } },
        { "gateway outside the subnet",
          { badGateway },
          { { 2, "The gateway 10.78.0.1 is not in the subnet of 10.77.0.101/255.255.255.0." } } },
        { "bad values",
          { badValues },
          { { 2, "ip \"10.77.0.300\" is not an IPv4 address." },
            { 2, "port \"70000\" is not a number from 0 to 65535." } } },
        { "a name that would start a setting of its own",
          { twoLines },
          { { 2,
              "The name \"Gate\\x0D\\x0A-ip 10.77.0.9\" holds a line break or NUL, which the command cannot "
              "carry." } } },
        { "a name with a NUL",
          { nul },
          { { 2, "The name \"Ga\\x00te\" holds a line break or NUL, which the command cannot carry." } } },
        // Texts that the camera reported and the row keeps are shown escaped too.
        { "a camera's hostile gateway",
          { Row(2, "ESC", "10.77.0.121") },
          { { 2, "The gateway 10.77.0.254\\x1B[2J is not in the subnet of 10.77.0.121/255.255.255.0." } } },
        { "a camera's hostile address",
          { Row(2, "ESC") },
          { { 2, "ip \"1.2.3\\x1B]0;x\\x07\" is not an IPv4 address." } } },
        { "a camera on two interfaces",
          { Row(2, "TWO", "10.77.0.160") },
          { { 2, "Camera TWO answers from 10.77.0.60 and 172.20.0.60: say which with its current address." } } },
        { "told apart by its current address", { twoFacedChosen }, {} },
        { "every row's errors, in row order",
          { Row(2, "NOPE"), Row(3, "CAM1", "10.77.0.1"), Row(4, "CAM2", "10.77.0.255") },
          { { 2, "Camera NOPE was not found among 6 cameras that answered." },
            { 3, "Address 10.77.0.1 is already used by this computer." },
            { 4, "10.77.0.255 is the network or broadcast address of its subnet 255.255.255.0." } } },
        // A row with a fault of its own still counts for the address checks of the others.
        { "a faulty row's address given again",
          { badGateway, Row(3, "CAM2", "10.77.0.101") },
          { { 2, "The gateway 10.78.0.1 is not in the subnet of 10.77.0.101/255.255.255.0." },
            { 3, "Address 10.77.0.101 is also given in row 2." } } },
        { "an unknown camera's address given again",
          { Row(2, "NOPE", "10.77.0.101"), Row(3, "CAM2", "10.77.0.101") },
          { { 2, "Camera NOPE was not found among 6 cameras that answered." },
            { 3, "Address 10.77.0.101 is also given in row 2." } } },
        { "a bad value's row address given again",
          { badValuesWithAddress, Row(3, "CAM2", "10.77.0.101") },
          { { 2, "port \"70000\" is not a number from 0 to 65535." },
            { 3, "Address 10.77.0.101 is also given in row 2." } } },
        { "a faulty row that moves its camera still gives the address up",
          { keepMovesBadly, Row(3, "CAM1", "10.77.0.50") },
          { { 2, "The gateway 10.78.0.1 is not in the subnet of 10.77.0.150/255.255.255.0." } } },
    };
    // With ESC there are seven records but six serial numbers, since TWO appears twice. The "6
    // cameras" in the expected texts therefore counts cameras, not records.
    std::vector<CameraInfo> found = Site();
    // The address and the gateway carry terminal control sequences. Printed raw they could act on
    // the terminal, so the error texts must show the bytes as \x1B and \x07.
    CameraInfo hostile = Camera("ESC", "1.2.3\x1b]0;x\x07", "esc");
    std::strcpy(hostile.netmask, "255.255.255.0");
    std::strcpy(hostile.gw, "10.77.0.254\x1b[2J");
    found.push_back(hostile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PlanCheck check = CheckPlan(c.rows, found, kPc, Language::English);
        // Errors are flattened to pairs so that one comparison checks row numbers, texts, order
        // and count together; a surplus error fails the case just as a missing one does.
        std::vector<std::pair<size_t, std::string>> errors;
        for (const PlanError& error : check.errors)
            errors.emplace_back(error.rowNumber, error.text);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(CameBackWith, TheSettingsThatWereSent)
{
    CameraInfo record = Camera("CAM1", "10.77.0.101", "Gate");
    std::strcpy(record.netmask, "255.255.255.0");
    std::strcpy(record.gw, "10.77.0.254");
    SetIpSettings sent;
    sent.sn = "CAM1";
    sent.ip = "10.77.0.101";
    sent.netmask = "255.255.255.0";
    sent.gateway = "10.77.0.254";
    sent.name = "Gate";
    EXPECT_TRUE(CameBackWith(record, sent));
    sent.ip = "10.77.0.102";
    EXPECT_FALSE(CameBackWith(record, sent));
    // With DHCP sent, the record must report DHCP as well; it does not yet, so this still fails.
    sent.dhcp = true;
    EXPECT_FALSE(CameBackWith(record, sent));
    record.dhcpen = 1;
    EXPECT_TRUE(CameBackWith(record, sent));
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// The same address goes in twice, as a number in address and as text inside the service URL, so
// the two cannot disagree.
onvif::OnvifRecord OnvifCamera(const char* endpoint, const char* address, const char* name = "")
{
    onvif::OnvifRecord record;
    record.endpoint = endpoint;
    record.address = Ip(address);
    record.xaddrs = { std::string("http://") + address + "/onvif/device_service" };
    record.port = 80;
    record.name = name;
    record.card = { 2, 0, "eth0" };
    return record;
}

// The site's CTP cameras beside ONVIF ones: two of their own, the ONVIF side of CAM1, two that
// share a factory address, and one outside every card's subnet.
struct MixedPlan : ::testing::Test
{
    // The members' initialisers have run before this body, so onvif and ctp are already filled.
    // reach and read are built here to match onvif index by index; adding a camera to onvif
    // extends both.
    MixedPlan()
    {
        for (const onvif::OnvifRecord& record : onvif) {
            OnvifReachDecision decision;
            decision.reach = record.endpoint == "urn:uuid:far" ? OnvifReach::OutsideEveryCard : OnvifReach::Reachable;
            decision.address = DottedText(record.address);
            decision.cardName = "eth0";
            // Each decision carries the command, but the tests look for it only in the error of
            // the camera that is out of reach.
            decision.suggestedCommand = "sudo ip addr add 192.168.1.200/24 dev eth0";
            reach.push_back(decision);
        }
        OnvifSettings lobby;
        lobby.address = "10.77.0.31";
        lobby.netmask = "255.255.255.0";
        lobby.prefixLength = 24;
        lobby.gateway = "10.77.0.254";
        lobby.dns1 = "10.77.0.254";
        // Written with dashes and capitals here, and with colons and small letters in the CTP
        // record below. The two must still be recognised as one camera, so the comparison cannot
        // be on the plain text.
        lobby.mac = "00-11-22-33-44-AA";
        std::strcpy(ctp[2].mac, "00:11:22:33:44:aa"); // CAM3 is the Lobby camera's CTP side
        // The other entries stay nullopt, which stands for cameras whose settings have not been
        // read. Lobby, at index 0, is the one that has been.
        read.resize(onvif.size());
        read[0] = lobby;
    }
    // Without settings this is the state before the cameras are read; with them, the state after.
    // The same rows can be checked in both.
    PlanCameras Cameras(bool withSettings = false) const
    {
        PlanCameras cameras { ctp, onvif, reach };
        if (withSettings)
            cameras.onvifSettings = read;
        return cameras;
    }
    std::vector<CameraInfo> ctp = Site();
    std::vector<onvif::OnvifRecord> onvif
        = { OnvifCamera("urn:uuid:onv1", "10.77.0.31", "Lobby"), OnvifCamera("urn:uuid:onv2", "10.77.0.32"),
            OnvifCamera("urn:uuid:both", "10.77.0.21"),          OnvifCamera("urn:uuid:pairA", "10.77.0.40"),
            OnvifCamera("urn:uuid:pairB", "10.77.0.40"),         OnvifCamera("urn:uuid:far", "192.168.1.64") };
    std::vector<OnvifReachDecision> reach;
    std::vector<std::optional<OnvifSettings>> read;
};

TEST_F(MixedPlan, RowsOfBothProtocolsArePlannedTogether)
{
    std::vector<PlanRow> rows
        = { Row(2, "CAM1", "10.77.0.101"), Row(3, "URN:UUID:ONV1", "10.77.0.102"), Row(4, "10.77.0.32") };
    rows[2].changes.dhcp = true;
    rows[1].changes.dns2 = "10.77.0.253";
    const PlanCheck before = CheckPlan(rows, Cameras(), kPc, Language::English);
    ASSERT_TRUE(before.errors.empty()) << before.errors.front().text;
    ASSERT_EQ(before.sets.size(), 1u);
    ASSERT_EQ(before.onvifSets.size(), 2u);
    EXPECT_EQ(before.onvifSets[0].rowNumber, 3u);
    // This index counts within the ONVIF records, apart from the CTP records that sets refers to.
    EXPECT_EQ(before.onvifSets[0].recordIndex, 0u);
    EXPECT_EQ(before.onvifSets[1].recordIndex, 1u);
    EXPECT_TRUE(before.onvifSets[1].input.dhcp);

    // Once read, the row's values lie over the camera's own.
    const PlanCheck after = CheckPlan(rows, Cameras(true), kPc, Language::English);
    ASSERT_TRUE(after.errors.empty()) << after.errors.front().text;
    // The camera of row 4 has no settings read even now, and its row is still planned.
    ASSERT_EQ(after.onvifSets.size(), 2u);
    const OnvifSaveInput& lobby = after.onvifSets[0].input;
    EXPECT_FALSE(lobby.dhcp);
    EXPECT_EQ(lobby.ip, "10.77.0.102");
    EXPECT_EQ(lobby.netmask, "255.255.255.0");
    EXPECT_EQ(lobby.gateway, "10.77.0.254");
    EXPECT_EQ(lobby.dns1, "10.77.0.254");
    EXPECT_EQ(lobby.dns2, "10.77.0.253");
    // Only values that differ are listed: netmask, gateway and dns1 came from the camera itself
    // and drop out, leaving ip and then dns2.
    const std::vector<SettingChange> changes = OnvifChangesOf(*read[0], lobby);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].key, "ip");
    EXPECT_EQ(changes[0].now, "10.77.0.31");
    EXPECT_EQ(changes[0].then, "10.77.0.102");
    EXPECT_EQ(changes[1].key, "dns2");
}

TEST_F(MixedPlan, EveryFaultAcrossBothProtocols)
{
    struct Case
    {
        const char* label;
        std::vector<PlanRow> rows;
        std::vector<std::pair<size_t, std::string>> errors;
        // The defaults let most cases stop after their errors; those marked "read" turn the
        // settings on.
        bool withSettings = false;
        std::vector<uint32_t> neighbours = {};
    };
    PlanRow atAnotherAddress = Row(2, "urn:uuid:onv1", "10.77.0.102");
    atAnotherAddress.currentIp = "10.77.0.99";
    // "Lobby" and 80 are what the camera already has, yet both cells are refused: the columns do
    // not apply to ONVIF, whatever they hold.
    PlanRow nameAndPort = Row(2, "urn:uuid:onv1");
    nameAndPort.changes.name = "Lobby";
    nameAndPort.changes.port = "80";
    // CAM1 and this ONVIF record share 10.77.0.21. Neither moves, and the shared address must not
    // count as a clash.
    PlanRow twinKeeps = Row(2, "urn:uuid:both");
    twinKeeps.changes.dns1 = "10.77.0.9";
    PlanRow badGateway = Row(2, "urn:uuid:onv1", "10.77.0.102");
    badGateway.changes.gateway = "10.78.0.1";
    PlanRow newSubnet = Row(2, "urn:uuid:onv1", "10.78.0.5");
    PlanRow toDhcp = Row(2, "urn:uuid:onv1");
    toDhcp.changes.dhcp = true;
    PlanRow badValue = Row(2, "urn:uuid:onv1", "10.77.0.300");
    const Case cases[] = {
        { "named by its address", { Row(2, "10.77.0.31", "10.77.0.103") }, {} },
        { "an address that a CTP camera answers from too",
          { Row(2, "10.77.0.21", "10.77.0.103") },
          { { 2,
              "A CTP camera answers from 10.77.0.21 too: name the camera by its serial number, or an ONVIF camera "
              "by its endpoint reference." } } },
        { "an address that two ONVIF cameras answer from",
          { Row(2, "10.77.0.40", "10.77.0.103") },
          { { 2, "Several ONVIF cameras answer from 10.77.0.40: name one by its endpoint reference." } } },
        { "not found", { Row(2, "urn:uuid:nope") }, { { 2, "ONVIF camera urn:uuid:nope was not found." } } },
        { "not at its current address",
          { atAnotherAddress },
          { { 2, "ONVIF camera urn:uuid:onv1 was not found at 10.77.0.99." } } },
        { "the same camera by its endpoint and by its address",
          { Row(2, "urn:uuid:onv1", "10.77.0.101"), Row(3, "10.77.0.31", "10.77.0.102") },
          { { 3, "ONVIF camera urn:uuid:onv1 appears again (first in row 2)." } } },
        { "columns that ONVIF does not carry",
          { nameAndPort },
          { { 2, "The name column does not apply to an ONVIF camera: leave its cell empty." },
            { 2, "The port column does not apply to an ONVIF camera: leave its cell empty." } } },
        { "a bad value", { badValue }, { { 2, "ip \"10.77.0.300\" is not an IPv4 address." } } },
        { "a CTP row takes an ONVIF camera's address",
          { Row(2, "CAM1", "10.77.0.31") },
          { { 2, "Address 10.77.0.31 is already used by camera urn:uuid:onv1 (Lobby)." } } },
        { "an ONVIF row takes a CTP camera's address",
          { Row(2, "urn:uuid:onv1", "10.77.0.22") },
          { { 2, "Address 10.77.0.22 is already used by camera CAM2 (factory)." } } },
        { "one address in a CTP row and an ONVIF row",
          { Row(2, "CAM1", "10.77.0.101"), Row(3, "urn:uuid:onv2", "10.77.0.101") },
          { { 3, "Address 10.77.0.101 is also given in row 2." } } },
        { "a swap across the protocols", { Row(2, "CAM1", "10.77.0.31"), Row(3, "urn:uuid:onv1", "10.77.0.21") }, {} },
        { "a camera's ONVIF side keeps the address its CTP side shows", { twinKeeps }, {} },
        { "the PC's address",
          { Row(2, "urn:uuid:onv1", "10.77.0.1") },
          { { 2, "Address 10.77.0.1 is already used by this computer." } } },
        // The neighbour at 10.77.0.31 is the ONVIF camera there, which moves away.
        { "a neighbour that an ONVIF camera accounts for",
          { Row(2, "urn:uuid:onv1", "10.77.0.102"), Row(3, "CAM2", "10.77.0.31") },
          {},
          false,
          { Ip("10.77.0.31") } },
        { "read: a gateway outside the subnet",
          { badGateway },
          { { 2, "The gateway 10.78.0.1 is not in the subnet of 10.77.0.102/255.255.255.0." } },
          true },
        { "read: the kept gateway outside a new subnet",
          { newSubnet },
          { { 2, "The gateway 10.77.0.254 is not in the subnet of 10.78.0.5/255.255.255.0." } },
          true },
        { "read: the subnet's network address",
          { Row(2, "urn:uuid:onv1", "10.77.0.0") },
          { { 2, "10.77.0.0 is the network or broadcast address of its subnet 255.255.255.0." } },
          true },
        { "read: one camera named by both its protocols",
          { Row(2, "CAM3", "10.77.0.101"), Row(3, "urn:uuid:onv1", "10.77.0.102") },
          { { 3, "Rows 2 and 3 name the same camera (MAC address 00:11:22:33:44:aa): name it once." } },
          true },
        { "read: a camera that turns to DHCP gives its address up",
          { toDhcp, Row(3, "CAM1", "10.77.0.31") },
          {},
          true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PlanCheck check = CheckPlan(c.rows, Cameras(c.withSettings), kPc, Language::English, c.neighbours);
        std::vector<std::pair<size_t, std::string>> errors;
        for (const PlanError& error : check.errors) {
            errors.emplace_back(error.rowNumber, error.text);
            // Ordinary mistakes in a plan must not carry the mark kept for cameras that no network
            // card can reach.
            EXPECT_FALSE(error.outOfReach);
        }
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(MixedPlan, ACameraOutOfReachIsMarkedSo)
{
    const std::vector<PlanRow> rows = { Row(2, "CAM1", "10.77.0.101"), Row(3, "urn:uuid:far", "192.168.1.65") };
    const PlanCheck check = CheckPlan(rows, Cameras(), kPc, Language::English);
    // CAM1's row is good and adds no error, so one unreachable camera does not spill over to the
    // other rows.
    ASSERT_EQ(check.errors.size(), 1u);
    EXPECT_EQ(check.errors[0].rowNumber, 3u);
    EXPECT_TRUE(check.errors[0].outOfReach);
    // The test looks for just the suggested command inside the text, so the wording around it may
    // change freely.
    EXPECT_NE(check.errors[0].text.find("sudo ip addr add 192.168.1.200/24 dev eth0"), std::string::npos)
        << check.errors[0].text;
}

TEST(OnvifSaveInputFor, TheRowOverTheCamerasOwn)
{
    OnvifSettings now;
    now.address = "10.77.0.31";
    now.netmask = "255.255.255.0";
    now.dhcp = true;
    SettingChanges keep;
    // An empty set of changes must not switch DHCP off, even though the settings also hold an
    // address.
    EXPECT_TRUE(OnvifSaveInputFor(now, keep).dhcp) << "a camera under DHCP stays so";
    SettingChanges fixed;
    fixed.ip = "10.77.0.40";
    const OnvifSaveInput moved = OnvifSaveInputFor(now, fixed);
    // The row says nothing about DHCP; naming an address is enough to turn it off. The netmask,
    // which the row leaves out, still comes from the camera.
    EXPECT_FALSE(moved.dhcp) << "a fixed address turns DHCP off";
    EXPECT_EQ(moved.ip, "10.77.0.40");
    EXPECT_EQ(moved.netmask, "255.255.255.0");
}

} // namespace
} // namespace tessaly
