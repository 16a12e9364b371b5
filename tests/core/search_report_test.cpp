// What a front end says when a search finds nothing or cannot run.
#include "core/search_report.h"

#include "tests/support/fake_network.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::HostCardOf;
using test::Ip;

// Compares, word for word, the English and Chinese texts made from a search's status, its cards,
// its records and the programs holding its port. Most tests start from TwoCardsSearched(), a
// finished search on two linked cards without an answer, and add cards or change the status to
// bring out one text at a time. NothingFoundText and CardStateText draw on the cards,
// SearchFailureText on the status, and the report functions put such texts together as lines or as
// one note. The firewall hint here closes the nothing-found text when cards may have sent
// something, and is absent when nothing was sent.
const char* const kFirewall = "If cameras are connected, a firewall may be dropping their UDP replies to port 7999: "
                              "allow incoming UDP on port 7999.\n";

// searchedCards are those the search went out on, allCards those the computer has. They are equal
// here and both cards have a link, so no hint about a card applies. The records stay empty.
SearchResult TwoCardsSearched()
{
    SearchResult result;
    result.status = SearchStatus::Ran;
    result.searchedCards = { HostCardOf(2, "eth0", { { Ip("10.77.0.1"), Ip("255.255.255.0") } }),
                             HostCardOf(3, "wlan0", { { Ip("192.168.50.10"), Ip("255.255.255.0") } }) };
    result.allCards = result.searchedCards;
    return result;
}

TEST(NothingFoundText, NamesTheCardsAndTheHintsThatApply)
{
    SearchResult result = TwoCardsSearched();
    EXPECT_EQ(NothingFoundText(result, Language::English),
              std::string("Searched eth0 10.77.0.1/24 and wlan0 192.168.50.10/24: no camera answered.\n") + kFirewall);

    HostCard loopback = HostCardOf(1, "lo", { { Ip("127.0.0.1"), Ip("255.0.0.0") } });
    loopback.loopback = true;
    result.allCards.insert(result.allCards.begin(), loopback);
    // Up but without an address, so it cannot be searched and gets the DHCP hint instead of a
    // place in the first line.
    result.allCards.push_back(HostCardOf(4, "eth1", {}));
    result.allCards.push_back(HostCardOf(5, "eth2", { { Ip("10.88.0.1"), Ip("255.255.255.0") } }, false));
    // eth2 was searched in spite of its missing carrier, so its hint is to check the cable. A card
    // without a link that was not searched gets the "not searched" sentence instead.
    result.searchedCards.push_back(result.allCards.back());
    EXPECT_EQ(NothingFoundText(result, Language::English),
              std::string("Searched eth0 10.77.0.1/24, wlan0 192.168.50.10/24 and eth2 10.88.0.1/24: no camera "
                          "answered.\n")
                  + "eth1 is up but has no IPv4 address. Camera switches rarely have a DHCP server: give eth1 an "
                    "address in the cameras' subnet.\n"
                  + "eth2 has no link (no carrier): check its cable.\n" + kFirewall);
    const std::string chinese = NothingFoundText(TwoCardsSearched(), Language::Chinese);
    // Compares the first line with its newline. If there were no newline, npos + 1 would be 0 and
    // the empty piece would fail the comparison.
    EXPECT_EQ(chinese.substr(0, chinese.find('\n') + 1),
              "已搜索eth0 10.77.0.1/24和wlan0 192.168.50.10/24：没有摄像机应答。\n");

    // With no cards known at all, the text names none and does not claim that nothing was sent;
    // the firewall hint still applies.
    SearchResult unknownCards;
    unknownCards.status = SearchStatus::Ran;
    EXPECT_EQ(NothingFoundText(unknownCards, Language::English), std::string("No camera answered.\n") + kFirewall);
}

TEST(CameraNotFoundText, SaysHowManyCamerasAnswered)
{
    const CameraInfo twice[] = { test::Camera("CAM1", "10.77.0.21"), test::Camera("CAM1", "172.20.0.21") };
    std::vector<CameraInfo> eight;
    for (int i = 1; i <= 8; ++i)
        eight.push_back(test::Camera(("CAM" + std::to_string(i)).c_str(), "192.168.1.64"));
    const struct
    {
        const char* label;
        std::string serial;
        // A view of the arrays above, which therefore have to outlive the table.
        std::span<const CameraInfo> answered;
        Language language;
        // For the serial number A%2 followed by the byte 1B, the percent sign stays as it is and
        // the control byte is written out as \x1B, so it cannot act on a terminal.
        std::string text;
    } cases[] = {
        { "none answered", "NOPE", {}, Language::English, "Camera NOPE was not found." },
        { "none answered, in Chinese", "NOPE", {}, Language::Chinese, "没有找到摄像机NOPE。" },
        // One camera on two interfaces is one camera.
        { "one answered", "NOPE", twice, Language::English,
          "Camera NOPE was not found: the only camera that answered is CAM1." },
        { "eight answered", "NOPE", eight, Language::English,
          "Camera NOPE was not found among 8 cameras that answered." },
        { "eight answered, in Chinese", "NOPE", eight, Language::Chinese, "在应答的8台摄像机中没有找到摄像机NOPE。" },
        // The serial number is the user's text: its marks and controls stay as text.
        { "a serial number with a mark", "A%2\x1b", eight, Language::English,
          "Camera A%2\\x1B was not found among 8 cameras that answered." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CameraNotFoundText(c.serial, c.answered, c.language), c.text);
    }
    // Without a list of who answered, the wording is the same as when nobody did.
    EXPECT_EQ(TargetNotFoundText("NOPE", Language::English), "Camera NOPE was not found.");
}

// A card that is down and one without carrier get the same sentence. Loopback and the tunnel get
// none: the tunnel has no link either, but it is point-to-point and cannot broadcast, so the last
// row expects two sentences from three cards. English sentences are joined by a space, Chinese
// ones by nothing.
TEST(CardStateText, NamesEveryCardThatIsDownOrWithoutCarrier)
{
    HostCard loopback = HostCardOf(1, "lo", { { Ip("127.0.0.1"), Ip("255.0.0.0") } });
    loopback.loopback = true;
    HostCard down = HostCardOf(4, "eth1", { { Ip("10.99.0.1"), Ip("255.255.255.0") } }, false);
    down.up = false;
    HostCard tunnel = HostCardOf(6, "tun0", {}, false);
    tunnel.pointToPoint = true;
    tunnel.broadcast = false;
    const HostCard noCarrier = HostCardOf(5, "eth2", { { Ip("10.88.0.1"), Ip("255.255.255.0") } }, false);
    const struct
    {
        const char* label;
        std::vector<HostCard> extra;
        const char* english;
        const char* chinese;
    } cases[] = {
        { "every card has its link", { loopback }, "", "" },
        { "a card that is down", { down }, "eth1: no link, not searched.", "eth1：没有连接，未搜索。" },
        { "a card without carrier", { noCarrier }, "eth2: no link, not searched.", "eth2：没有连接，未搜索。" },
        { "both, one sentence each",
          { down, noCarrier, tunnel },
          "eth1: no link, not searched. eth2: no link, not searched.",
          "eth1：没有连接，未搜索。eth2：没有连接，未搜索。" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SearchResult result = TwoCardsSearched();
        // The extra cards go into allCards and not into searchedCards, which is what makes "not
        // searched" true of them.
        result.allCards.insert(result.allCards.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(CardStateText(result, Language::English), c.english);
        EXPECT_EQ(CardStateText(result, Language::Chinese), c.chinese);
    }

    // A search that found nothing says it among its hints.
    SearchResult nothing = TwoCardsSearched();
    nothing.allCards.push_back(down);
    // The newlines on both sides check that the sentence has a line of its own and does not open
    // the text.
    EXPECT_NE(NothingFoundText(nothing, Language::English).find("\neth1: no link, not searched.\n"), std::string::npos);
}

// Neither card can send: eth0 is up without an address, and wlan0 has an address but is down. Both
// conditions must hold on one card. Loopback has both, yet it neither counts nor appears among the
// cards seen. As nothing went out, the firewall hint would mislead and is left out.
TEST(NothingFoundText, WithoutAnIpv4CardItSaysThatNothingWasSent)
{
    HostCard loopback = HostCardOf(1, "lo", { { Ip("127.0.0.1"), Ip("255.0.0.0") } });
    loopback.loopback = true;
    HostCard down = HostCardOf(3, "wlan0", { { Ip("192.168.50.10"), Ip("255.255.255.0") } }, false);
    down.up = false;
    SearchResult result;
    result.status = SearchStatus::Ran;
    result.allCards = { loopback, HostCardOf(2, "eth0", {}), down };
    // The text below depends on this answer, so the test stops here if it is wrong.
    ASSERT_TRUE(NoIpv4Card(result));
    EXPECT_EQ(NothingFoundText(result, Language::English),
              "Nothing was sent: no card of this computer is up with an IPv4 address (cards seen: eth0 and wlan0). "
              "Give the card that the cameras are on an address in their subnet.\n"
              "eth0 is up but has no IPv4 address. Camera switches rarely have a DHCP server: give eth0 an address "
              "in the cameras' subnet.\n"
              "wlan0: no link, not searched.\n");
    const std::string chinese = NothingFoundText(result, Language::Chinese);
    EXPECT_EQ(chinese.substr(0, chinese.find('\n')),
              "没有发送任何内容：本机没有已启用并有IPv4地址的网卡（看到的网卡：eth0和wlan0）。"
              "请给通往摄像机的网卡设置一个摄像机子网中的地址。");

    // With loopback alone there is no card to give an address to, so the advice changes to
    // connecting one.
    result.allCards = { loopback };
    EXPECT_EQ(NothingFoundText(result, Language::English),
              "Nothing was sent: this computer has no network card besides loopback. Connect the card that the "
              "cameras are on.\n");
    // Cards that could not be read say nothing of what was sent.
    result.allCards.clear();
    EXPECT_FALSE(NoIpv4Card(result));
    // The ordinary case: cards that are up and hold addresses.
    EXPECT_FALSE(NoIpv4Card(TwoCardsSearched()));
}

// The status chooses the sentence, and the details come from the holders or from the request. An
// empty list of holders must not leave a gap in the text, so it becomes "another program".
TEST(SearchFailureText, PortInUseNoSocketAndUnknownCards)
{
    const std::vector<PortHolder> holders = { { 1234, "camsim" }, { 99, "vlc" } };
    SearchResult result;
    SearchRequest request;
    result.status = SearchStatus::PortInUse;
    result.error = EADDRINUSE;
    EXPECT_EQ(SearchFailureText(result, request, holders, Language::English),
              "The search did not run: UDP port 7999 is in use by camsim (pid 1234) and vlc (pid 99).");
    EXPECT_EQ(SearchFailureText(result, request, {}, Language::English),
              "The search did not run: UDP port 7999 is in use by another program.");
    EXPECT_EQ(PortInUseText({ holders.data(), 1 }, Language::Chinese), "UDP端口7999正被camsim（进程号1234）占用。");

    result.status = SearchStatus::NoSuchCard;
    result.allCards = TwoCardsSearched().allCards;
    // eth0 is among the cards and eth9 is not, so the message names eth9 alone.
    request.interfaces = { "eth0", "eth9" };
    EXPECT_EQ(SearchFailureText(result, request, {}, Language::English),
              "The search did not run: cannot search on eth9 (a card must exist, be up, hold an IPv4 address and "
              "broadcast).");

    // A search that ran has no failure to tell, even though the request still names eth9 and the
    // error number is still set.
    result.status = SearchStatus::Ran;
    EXPECT_EQ(SearchFailureText(result, request, {}, Language::English), "");
}

// The flag decides, not the length of the list; the three empty records supply the number in the
// text.
TEST(TruncatedText, OnlyForACutList)
{
    SearchResult result = TwoCardsSearched();
    EXPECT_EQ(TruncatedText(result, Language::English), "");
    result.truncated = true;
    result.records.resize(3);
    EXPECT_EQ(TruncatedText(result, Language::English), "The list is incomplete: the search stopped at 3 records.");
}

// The lines a search's report says and the window's one note made of them: beside a list, the
// incomplete notice and the unlinked cards as sentences of one line; for an empty list, lines.
TEST(SearchReport, LinesAndTheWindowsNoteSayTheSameInTheirOrder)
{
    SearchOutcome beside;
    beside.result = TwoCardsSearched();
    beside.result.records = { test::Camera("CAM1", "10.77.0.21") };
    beside.result.truncated = true;
    HostCard down = HostCardOf(4, "eth1", {});
    down.up = false;
    beside.result.allCards.push_back(down);
    SearchOutcome targetedNothing;
    targetedNothing.result = TwoCardsSearched();
    SearchOutcome portHeld;
    portHeld.result.status = SearchStatus::PortInUse;
    portHeld.portHolders = { { 4242, "camsim" } };

    SearchRequest everyCamera;
    SearchRequest targeted;
    targeted.serial = "CAM9";
    // With cards named, eth1 being down is no news to someone who asked for eth0, so its sentence
    // disappears and the incomplete notice stays.
    SearchRequest namedCards;
    namedCards.interfaces = { "eth0" };
    const std::string incomplete = "The list is incomplete: the search stopped at 1 records.";
    // Taken from the function itself because its wording is tested above; what matters here is
    // where it stands in the report. It ends in a newline, which the line keeps and the note
    // drops, hence the size() - 1 in the table.
    const std::string nothing = NothingFoundText(targetedNothing.result, Language::English);
    const struct
    {
        const char* label;
        // References to the locals above, so those must live as long as the table and stay
        // unchanged.
        const SearchOutcome& outcome;
        const SearchRequest& request;
        Language language;
        std::vector<std::string> lines;
        std::string note;
    } cases[] = {
        { "beside a list",
          beside,
          everyCamera,
          Language::English,
          { incomplete, "eth1: no link, not searched." },
          incomplete + " eth1: no link, not searched." },
        { "beside a list, Chinese",
          beside,
          everyCamera,
          Language::Chinese,
          { "列表不完整：搜索在1个记录处停止。", "eth1：没有连接，未搜索。" },
          "列表不完整：搜索在1个记录处停止。eth1：没有连接，未搜索。" },
        { "cards named: only they were asked for", beside, namedCards, Language::English, { incomplete }, incomplete },
        { "targeted, nothing found",
          targetedNothing,
          targeted,
          Language::English,
          { "Camera CAM9 was not found.", nothing },
          "Camera CAM9 was not found.\n" + nothing.substr(0, nothing.size() - 1) },
        { "the port held",
          portHeld,
          everyCamera,
          Language::English,
          { "The search did not run: UDP port 7999 is in use by camsim (pid 4242)." },
          "The search did not run: UDP port 7999 is in use by camsim (pid 4242)." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SearchReportLines(c.outcome, c.request, c.language), c.lines);
        EXPECT_EQ(SearchReportNote(c.outcome, c.request, c.language), c.note);
    }
}

} // namespace
} // namespace tessaly
