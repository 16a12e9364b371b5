// The search and set-IP on a PC with two cards on two camera segments (the two-card lab): eth0
// towards camera namespace A, wlan0 towards B with the default route, camsim on both sides.
#include "base/unique_fd.h"
#include "protocol/discovery.h"
#include "protocol/set_ip.h"
#include "tests/discovery/lab_test_support.h"
#include "tests/support/lab_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using labtest::Args;
using labtest::SearchOverHostCards;
using labtest::SecondsOf;

// A is the segment behind eth0 and B the one behind wlan0. The card names and request counts
// expected by the tests rest on this pairing.
enum class Side { A, B };

// Starts camsim in the camera namespace of `side`. camsim_process.h reads the namespace from
// TESSALY_LAB_CAMERA_NS, so it is pointed at the side's namespace first.
std::unique_ptr<CamsimProcess> StartCamsim(Side side, std::vector<std::string> args)
{
    // setenv needs a real string, so a variable that is not set is passed on as empty text instead
    // of a null pointer.
    const char* ns = std::getenv(side == Side::A ? "TESSALY_LAB_CAMERA_NS_A" : "TESSALY_LAB_CAMERA_NS_B");
    // The variable is shared by the whole process and is overwritten on each call, so it has to be
    // set before the CamsimProcess is built. Starting side B after side A is fine, but two starts
    // must not run at the same time.
    setenv("TESSALY_LAB_CAMERA_NS", ns != nullptr ? ns : "", 1);
    return std::make_unique<CamsimProcess>(std::move(args));
}

// Looks up the kernel's indexes of both cards before each test, because the kernel hands them out
// and the expected "#index" texts cannot hold fixed numbers.
class MultiCardLab : public test::TwoCardLabGuard
{
protected:
    void SetUp() override
    {
        TwoCardLabGuard::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check a PC
        // outside the lab would go on to the asserts below and fail instead of being skipped.
        if (IsSkipped())
            return;
        // if_nametoindex returns 0 when there is no card of that name, which is why 0 is the value
        // ruled out below.
        m_eth0 = if_nametoindex("eth0");
        m_wlan0 = if_nametoindex("wlan0");
        ASSERT_NE(m_eth0, 0u);
        ASSERT_NE(m_wlan0, 0u);
    }

    uint32_t m_eth0 = 0;
    uint32_t m_wlan0 = 0;
};

// Takes the address in network byte order, as in_addr holds it, so no byte swap is needed before
// inet_ntop.
std::string Dotted(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a { address };
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// "sn@ip via name (address) #index" for every record, in arrival order.
std::vector<std::string> Describe(const SearchResult& result)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < result.records.size(); ++i) {
        // Records and cards are paired by position. If the card list were shorter, an empty card
        // is used, so the mismatch shows as a wrong text in the comparison and not as a read past
        // the end.
        const ReplyCard card = i < result.cards.size() ? result.cards[i] : ReplyCard {};
        lines.push_back(std::string(result.records[i].sn) + "@" + result.records[i].ip + " via " + card.name + " ("
                        + Dotted(card.address) + ") #" + std::to_string(card.interfaceIndex));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Keeps the order of the cards, so a comparison with a literal list checks the order as well as
// the names.
std::vector<std::string> CardNames(const std::vector<HostCard>& cards)
{
    std::vector<std::string> names;
    for (const HostCard& card : cards)
        names.push_back(card.name);
    return names;
}

size_t CountStarting(const std::vector<std::string>& datagrams, const std::string& start)
{
    size_t count = 0;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that does not scan the rest of the datagram. Its result adds 0 or 1.
    for (const std::string& d : datagrams)
        count += d.rfind(start, 0) == 0;
    return count;
}

// Holds UDP port 7999 on `address` (network byte order) as another program would.
UniqueFd HoldDiscoveryPort(uint32_t address)
{
    // No reuse option is set on this socket. On Linux a later bind to the same port on an
    // overlapping address then fails with EADDRINUSE, even if the later socket asks for reuse
    // itself.
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_port = htons(DISCOVERY_PORT);
    at.sin_addr.s_addr = address;
    // A failed bind gives back an empty UniqueFd, so the caller's valid() check covers this step.
    // The port stays held for as long as the returned object lives.
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        fd.reset();
    return fd;
}

// The result is already in network byte order, the form that HoldDiscoveryPort puts straight into
// sin_addr.
uint32_t Address(const char* dotted)
{
    in_addr a {};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// Four cameras give five records, because B2 has a second address and is listed once for each. A2
// and B2 have addresses unlike those of the card they sit behind, so the card name cannot be
// worked out from the camera's address alone.
TEST_F(MultiCardLab, SearchFindsEveryCameraOnBothSidesAndNamesItsCard)
{
    auto a = StartCamsim(Side::A,
                         Args({ "--no-tcp", "--camera", "sn=A1,ip=10.77.0.20", "--camera", "sn=A2,ip=10.10.0.5" }));
    auto b = StartCamsim(
        Side::B,
        Args({ "--no-tcp", "--camera", "sn=B1,ip=192.168.50.20", "--camera", "sn=B2,ip=10.20.0.5,wlan=10.20.1.5" }));
    // Both simulators must be up before the search starts, or a failed start would look like a
    // camera that did not reply.
    ASSERT_TRUE(a->ready()) << a->error();
    ASSERT_TRUE(b->ready()) << b->error();

    const SearchResult result = SearchOverHostCards();
    ASSERT_EQ(result.status, SearchStatus::Ran);
    EXPECT_FALSE(result.truncated);
    // Asserted before Describe is used, since Describe fills in an empty card where one is
    // missing.
    ASSERT_EQ(result.cards.size(), result.records.size());
    const std::string viaEth0 = " via eth0 (10.77.0.1) #" + std::to_string(m_eth0);
    const std::string viaWlan0 = " via wlan0 (192.168.50.10) #" + std::to_string(m_wlan0);
    EXPECT_EQ(
        Describe(result),
        (std::vector<std::string> { "A1@10.77.0.20" + viaEth0, "A2@10.10.0.5" + viaEth0, "B1@192.168.50.20" + viaWlan0,
                                    "B2@10.20.0.5" + viaWlan0, "B2@10.20.1.5" + viaWlan0 }));
    EXPECT_EQ(CardNames(result.searchedCards), (std::vector<std::string> { "eth0", "wlan0" }));
    // The full list is wider than the searched one: loopback appears here although only eth0 and
    // wlan0 were searched.
    const std::vector<std::string> all = CardNames(result.allCards);
    EXPECT_NE(std::find(all.begin(), all.end(), "lo"), all.end()) << "the card list holds every card";

    // Each pass sent once out of each card: each side heard exactly two requests, unchanged.
    const std::vector<std::string> twice(2, "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n");
    // camsim is a separate process that is still running here, so the test waits until a receive
    // line is in its log before reading what side A heard.
    ASSERT_TRUE(a->WaitForLog([](const std::string& l) { return l.rfind("recv ", 0) == 0; }));
    EXPECT_EQ(a->ReceivedDatagrams(), twice);
    EXPECT_EQ(b->ReceivedDatagrams(), twice);
}

// Checks the limit from both ends: by the cameras found and by the requests each side logged.
// Every case starts new simulators, so the counts begin at zero.
TEST_F(MultiCardLab, NamedCardsLimitTheSearch)
{
    struct Case
    {
        const char* label;
        std::vector<std::string> interfaces;
        SearchStatus status;
        std::vector<std::string> found;
        // Two requests are expected for each searched card, one per pass, and none on a side whose
        // card was not named.
        size_t requestsOnA;
        size_t requestsOnB;
    };
    // Naming wlan0 twice still gives 2 requests and not 4, so a repeated name counts once. One
    // unknown name refuses the whole search: eth0 exists in the "eth9" case, yet side A hears 0
    // requests.
    const Case cases[] = {
        { "eth0 only", { "eth0" }, SearchStatus::Ran, { "A1" }, 2, 0 },
        { "wlan0 only, named twice", { "wlan0", "wlan0" }, SearchStatus::Ran, { "B1" }, 0, 2 },
        { "both", { "wlan0", "eth0" }, SearchStatus::Ran, { "A1", "B1" }, 2, 2 },
        { "a card that does not exist", { "eth0", "eth9" }, SearchStatus::NoSuchCard, {}, 0, 0 },
        { "loopback cannot search", { "lo" }, SearchStatus::NoSuchCard, {}, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto a = StartCamsim(Side::A, Args({ "--no-tcp", "--camera", "sn=A1,ip=10.77.0.20" }));
        auto b = StartCamsim(Side::B, Args({ "--no-tcp", "--camera", "sn=B1,ip=192.168.50.20" }));
        ASSERT_TRUE(a->ready()) << a->error();
        ASSERT_TRUE(b->ready()) << b->error();
        SearchRequest request;
        request.interfaces = c.interfaces;
        const SearchResult result = SearchOverHostCards(request);
        EXPECT_EQ(result.status, c.status);
        std::vector<std::string> found;
        for (const CameraInfo& record : result.records)
            found.push_back(record.sn);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found);
        // A refused search must not list cards as searched, even if some of the names were valid.
        if (c.status != SearchStatus::Ran) {
            EXPECT_TRUE(result.searchedCards.empty());
        }
        // Stopping camsim flushes its log, so what it heard is complete.
        a->Stop();
        b->Stop();
        EXPECT_EQ(CountStarting(a->ReceivedDatagrams(), "SEARCH"), c.requestsOnA);
        EXPECT_EQ(CountStarting(b->ReceivedDatagrams(), "SEARCH"), c.requestsOnB);
    }
}

// The search reads no card list of its own: it sends out of, and names replies by, the cards it
// is handed. A card missing from them is named by the kernel (so is wlan0 when none is handed).
TEST_F(MultiCardLab, TheSearchUsesTheCardsItIsHanded)
{
    const std::string b1ViaWlan0 = "B1@192.168.50.20 via wlan0 (192.168.50.10) #" + std::to_string(m_wlan0);
    struct Case
    {
        const char* label;
        std::vector<std::string> handed; // the PC's cards of these names, as hostnet reads them
        std::vector<std::string> interfaces;
        SearchStatus status;
        std::vector<std::string> found;
        size_t requestsOnA;
        size_t requestsOnB;
    };
    const Case cases[] = {
        { "only wlan0 handed", { "wlan0" }, {}, SearchStatus::Ran, { b1ViaWlan0 }, 0, 2 },
        { "none handed: the routing table's choice", {}, {}, SearchStatus::Ran, { b1ViaWlan0 }, 0, 2 },
        { "a named card that was not handed", { "wlan0" }, { "eth0" }, SearchStatus::NoSuchCard, {}, 0, 0 },
    };
    // Read once and then filtered for each case, so all cases start from the same picture of the
    // PC.
    const std::vector<HostCard> pcCards = ListHostCards();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<HostCard> handed;
        // The filter keeps the PC's card order, not the order in the case. A case with several
        // names must list them in the PC's order, or the allCards comparison below fails.
        for (const HostCard& card : pcCards) {
            if (std::find(c.handed.begin(), c.handed.end(), card.name) != c.handed.end())
                handed.push_back(card);
        }
        // If the PC lacked wlan0, the first case would quietly turn into the "none handed" one.
        // This check stops that.
        ASSERT_EQ(handed.size(), c.handed.size());
        auto a = StartCamsim(Side::A, Args({ "--no-tcp", "--camera", "sn=A1,ip=10.77.0.20" }));
        auto b = StartCamsim(Side::B, Args({ "--no-tcp", "--camera", "sn=B1,ip=192.168.50.20" }));
        ASSERT_TRUE(a->ready()) << a->error();
        ASSERT_TRUE(b->ready()) << b->error();
        SearchRequest request;
        request.interfaces = c.interfaces;
        // Calls RunSearch directly, because SearchOverHostCards would read the PC's cards again
        // and ignore the filtered list.
        const SearchResult result = RunSearch(request, handed);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(Describe(result), c.found);
        EXPECT_EQ(CardNames(result.allCards), c.handed) << "the handed cards come back for the hints";
        // Stopping camsim flushes its log, so what it heard is complete.
        a->Stop();
        b->Stop();
        EXPECT_EQ(CountStarting(a->ReceivedDatagrams(), "SEARCH"), c.requestsOnA);
        EXPECT_EQ(CountStarting(b->ReceivedDatagrams(), "SEARCH"), c.requestsOnB);
    }
}

// Both cameras run during both searches, so a result of exactly one line shows that the serial
// number also keeps the other camera out. B1's address does not resemble wlan0's, so its card has
// to come from how the reply arrived.
TEST_F(MultiCardLab, HeloFindsACameraBehindEitherCard)
{
    auto a = StartCamsim(Side::A, Args({ "--no-tcp", "--camera", "sn=A1,ip=10.77.0.20" }));
    auto b = StartCamsim(Side::B, Args({ "--no-tcp", "--camera", "sn=B1,ip=10.20.0.7" }));
    ASSERT_TRUE(a->ready()) << a->error();
    ASSERT_TRUE(b->ready()) << b->error();
    struct Case
    {
        const char* serial;
        std::string expected;
    };
    const Case cases[] = {
        { "A1", "A1@10.77.0.20 via eth0 (10.77.0.1) #" + std::to_string(m_eth0) },
        { "B1", "B1@10.20.0.7 via wlan0 (192.168.50.10) #" + std::to_string(m_wlan0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        SearchRequest request;
        request.serial = c.serial;
        const SearchResult result = SearchOverHostCards(request);
        // A failed assert leaves the whole test, not just this case, so later serials are then not
        // tried.
        ASSERT_EQ(result.status, SearchStatus::Ran);
        EXPECT_EQ(Describe(result), std::vector<std::string> { c.expected });
    }
}

// Follows the command by where it is heard. In the third case A1 sits behind eth0 but the command
// goes out of wlan0, so only side B hears it. The camera there has another serial number, and the
// outcome is no answer.
TEST_F(MultiCardLab, SetIpLeavesOnlyByTheCardItIsSentOn)
{
    struct Case
    {
        const char* label;
        const char* sn;
        const char* interfaceIp;
        const char* newIp;
        const char* card; // empty: the routing table's choice (wlan0 holds the default route)
        SetIpKind kind;
        bool heardOnA;
        bool heardOnB;
    };
    const Case cases[] = {
        { "camera behind eth0, sent on eth0", "A1", "10.77.0.20", "10.77.0.60", "eth0", SETIP_ACCEPTED, true, false },
        { "camera behind wlan0, sent on wlan0", "B1", "192.168.50.20", "192.168.50.60", "wlan0", SETIP_ACCEPTED, false,
          true },
        { "by the routing table: out of wlan0 only", "A1", "10.77.0.20", "10.77.0.61", "", SETIP_NO_ANSWER, false,
          true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto a = StartCamsim(Side::A, Args({ "--no-tcp", "--camera", "sn=A1,ip=10.77.0.20" }));
        auto b = StartCamsim(Side::B, Args({ "--no-tcp", "--camera", "sn=B1,ip=192.168.50.20" }));
        ASSERT_TRUE(a->ready()) << a->error();
        ASSERT_TRUE(b->ready()) << b->error();
        SetIpSettings settings;
        settings.sn = c.sn;
        settings.interfaceIp = c.interfaceIp;
        settings.password = "admin";
        settings.ip = c.newIp;
        settings.netmask = "255.255.255.0";
        settings.name = "moved";
        settings.port = 80;
        // Index 0 asks for the routing table's choice. if_nametoindex also gives 0 for an unknown
        // name, so a misspelt card in the table would test the routing path instead of that card.
        const SetIpOutcome outcome = SendSetIp(settings, c.card[0] != '\0' ? if_nametoindex(c.card) : 0);
        EXPECT_EQ(outcome.kind, c.kind);
        a->Stop();
        b->Stop();
        // The counts are read after both simulators have stopped, for the same log flush as in the
        // searches above.
        EXPECT_EQ(CountStarting(a->ReceivedDatagrams(), "CMD setip") == 1, c.heardOnA);
        EXPECT_EQ(CountStarting(b->ReceivedDatagrams(), "CMD setip") == 1, c.heardOnB);
        // The two checks above treat a count of 2 like "not heard". Adding both sides and
        // requiring 1 also catches a command that was sent twice or out of both cards.
        EXPECT_EQ(
            CountStarting(a->ReceivedDatagrams(), "CMD setip") + CountStarting(b->ReceivedDatagrams(), "CMD setip"), 1u)
            << "the password went out exactly once";
    }
}

TEST_F(MultiCardLab, SetIpOnACardThatIsGoneIsNotSent)
{
    auto a = StartCamsim(Side::A, Args({ "--no-tcp", "--camera", "sn=A1,ip=10.77.0.20" }));
    ASSERT_TRUE(a->ready()) << a->error();
    SetIpSettings settings;
    settings.sn = "A1";
    settings.interfaceIp = "10.77.0.20";
    settings.password = "admin";
    uint32_t gone = 1000;
    // Walks up from 1000 to the first index that the kernel gives no name for. The temporary array
    // is the name buffer the call requires, and it lives until the condition has been evaluated.
    while (if_indextoname(gone, std::array<char, IF_NAMESIZE> {}.data()) != nullptr)
        ++gone;
    // Starts as accepted, the opposite of what is expected, so the checks pass only if SendSetIp
    // really set the outcome.
    SetIpOutcome outcome { SETIP_ACCEPTED, {} };
    const double seconds = SecondsOf([&] { outcome = SendSetIp(settings, gone); });
    EXPECT_EQ(outcome.kind, SETIP_NOT_SENT);
    EXPECT_NE(outcome.error, 0);
    // The limit lies below the 1 s answer wait, so a send that failed but still waited would be
    // caught.
    EXPECT_LT(seconds, 0.9) << "said at once, without the wait for an answer";
    a->Stop();
    EXPECT_EQ(CountStarting(a->ReceivedDatagrams(), "CMD setip"), 0u);
}

// Covers a holder on every address and one on eth0's address alone. Either is enough to stop the
// search and both ways of sending the set-IP command, by a card and by the routing table.
TEST_F(MultiCardLab, PortHeldByAnotherSocketIsReportedAndNothingIsSent)
{
    struct Case
    {
        const char* label;
        uint32_t holderAddress;
    };
    const Case cases[] = {
        { "held on the any-address", htonl(INADDR_ANY) },
        { "held on eth0's address", Address("10.77.0.1") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto a = StartCamsim(Side::A, Args({ "--no-tcp", "--camera", "sn=A1,ip=10.77.0.20" }));
        auto b = StartCamsim(Side::B, Args({ "--no-tcp", "--camera", "sn=B1,ip=192.168.50.20" }));
        ASSERT_TRUE(a->ready()) << a->error();
        ASSERT_TRUE(b->ready()) << b->error();
        // Declared inside the loop so that the port is released at the end of each case. Otherwise
        // the second case could not bind its own holder.
        const UniqueFd holder = HoldDiscoveryPort(c.holderAddress);
        ASSERT_TRUE(holder.valid()) << std::strerror(errno);

        const SearchResult result = SearchOverHostCards();
        EXPECT_EQ(result.status, SearchStatus::PortInUse);
        EXPECT_EQ(result.error, EADDRINUSE);
        EXPECT_TRUE(result.records.empty());
        EXPECT_TRUE(result.searchedCards.empty()) << "it does not claim to have searched";

        SetIpSettings settings;
        settings.sn = "A1";
        settings.interfaceIp = "10.77.0.20";
        settings.password = "admin";
        const SetIpOutcome onCard = SendSetIp(settings, if_nametoindex("eth0"));
        EXPECT_EQ(onCard.kind, SETIP_NOT_SENT);
        EXPECT_EQ(onCard.error, EADDRINUSE);
        const SetIpOutcome byRoute = SendSetIp(settings, 0);
        EXPECT_EQ(byRoute.kind, SETIP_NOT_SENT);

        a->Stop();
        b->Stop();
        // Checks for no datagrams of any kind, which covers the search and both set-IP attempts at
        // once.
        EXPECT_TRUE(a->ReceivedDatagrams().empty());
        EXPECT_TRUE(b->ReceivedDatagrams().empty());
    }
}

TEST_F(MultiCardLab, JunkTrickleDoesNotStretchTheSearch)
{
    // After each request camsim sends a non-answer every 200 ms for 8 s: were junk to restart
    // the 250 ms quiet window, each pass would run to its 3 s cap.
    auto a = StartCamsim(
        Side::A,
        Args({ "--no-tcp", "--camera", "sn=A1,ip=10.77.0.20", "--flood-ms", "8000", "--flood-interval-ms", "200" }));
    auto b = StartCamsim(Side::B, Args({ "--no-tcp", "--camera", "sn=B1,ip=192.168.50.20" }));
    ASSERT_TRUE(a->ready()) << a->error();
    ASSERT_TRUE(b->ready()) << b->error();
    SearchResult result;
    const double seconds = SecondsOf([&] { result = SearchOverHostCards(); });
    ASSERT_EQ(result.status, SearchStatus::Ran);
    // The junk must not push out real answers: A1 and B1 are both still found.
    EXPECT_EQ(result.records.size(), 2u);
    // Two passes at the 3 s cap would take 6 s, and the 8 s of junk outlasts them. A limit of 4.5
    // s therefore tells the two behaviours apart and leaves slack for a slow machine.
    EXPECT_LT(seconds, 4.5) << "two quiet windows, not two 3 s pass caps";
}

// Run in the lab with a card that is up without IPv4 (eth1) and one without carrier (eth2).
TEST_F(MultiCardLab, CardsThatCannotAnswerDoNotStopTheSearch)
{
    // Only eth1 decides whether the test is skipped. A lab that has eth1 but no eth2 fails at the
    // assert on eth2 further down.
    const uint32_t eth1 = if_nametoindex("eth1");
    if (eth1 == 0)
        GTEST_SKIP() << "needs the lab's --card-without-ipv4 and --card-without-carrier";
    auto a = StartCamsim(Side::A, Args({ "--no-tcp", "--camera", "sn=A1,ip=10.77.0.20" }));
    auto b = StartCamsim(Side::B, Args({ "--no-tcp", "--camera", "sn=B1,ip=192.168.50.20" }));
    ASSERT_TRUE(a->ready()) << a->error();
    ASSERT_TRUE(b->ready()) << b->error();

    const SearchResult result = SearchOverHostCards();
    ASSERT_EQ(result.status, SearchStatus::Ran);
    EXPECT_EQ(result.records.size(), 2u);
    const std::vector<std::string> searched = CardNames(result.searchedCards);
    EXPECT_EQ(std::count(searched.begin(), searched.end(), "eth1"), 0) << "no IPv4 address: not searched";
    auto unaddressed = std::find_if(result.allCards.begin(), result.allCards.end(),
                                    [](const HostCard& card) { return card.name == "eth1"; });
    // Must stop the test when the card is missing, because the next lines read through the
    // iterator.
    ASSERT_NE(unaddressed, result.allCards.end()) << "the card list shows it, for the hint";
    EXPECT_TRUE(unaddressed->up);
    EXPECT_TRUE(unaddressed->addresses.empty());
    auto dead = std::find_if(result.allCards.begin(), result.allCards.end(),
                             [](const HostCard& card) { return card.name == "eth2"; });
    ASSERT_NE(dead, result.allCards.end());
    EXPECT_FALSE(dead->carrier);

    // Naming a card that exists but has no IPv4 address gives the same status as naming one that
    // does not exist.
    SearchRequest onlyUnaddressed;
    onlyUnaddressed.interfaces = { "eth1" };
    EXPECT_EQ(SearchOverHostCards(onlyUnaddressed).status, SearchStatus::NoSuchCard);
}

} // namespace
} // namespace tessaly
