// One search of both protocols on the fake network: which searches run, out of which cards,
// what comes back, and what is said about it.
#include "core/search_report.h"

#include "tests/support/fake_network.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace tessaly {
namespace {

using test::Ip;

onvif::OnvifRecord OnvifCamera(const char* endpoint, const char* address, uint32_t cardIndex, const char* cardName)
{
    onvif::OnvifRecord record;
    record.endpoint = endpoint;
    record.address = Ip(address);
    record.xaddrs = { std::string("http://") + address + "/onvif/device_service" };
    record.port = 80;
    record.card = { cardIndex, 0, cardName };
    return record;
}

// The installer's two-card PC, a CTP camera on eth0, and the same camera's ONVIF side beside an
// ONVIF-only one.
struct CombinedSearch : ::testing::Test
{
    CombinedSearch()
    {
        test::MakeTwoCardPc(network);
        network.searchesEveryCard = true;
        network.SetSearchAnswer({ test::Camera("CAM1", "10.77.0.21") }, { test::Card(2, "eth0", "10.77.0.1") });
        network.SetOnvifAnswer({ OnvifCamera("urn:uuid:both", "10.77.0.21", 2, "eth0"),
                                 OnvifCamera("urn:uuid:far", "192.168.1.64", 2, "eth0") });
    }
    test::FakeNetwork network;
};

TEST_F(CombinedSearch, RunsTheProtocolsAskedOutOfTheSameCards)
{
    struct Case
    {
        const char* label;
        SearchProtocols protocols;
        std::vector<std::string> interfaces;
        const char* serial;
        size_t ctpRecords, onvifRecords;
        int ctpSearches, onvifSearches;
        std::vector<std::string> onvifCards; // the cards of the ONVIF search, when one ran
    };
    const Case cases[] = {
        { "both, every searchable card", SearchProtocols::All, {}, nullptr, 1, 2, 1, 1, { "eth0", "wlan0" } },
        { "both, the named card", SearchProtocols::All, { "wlan0" }, nullptr, 1, 2, 1, 1, { "wlan0" } },
        { "CTP only", SearchProtocols::Ctp, {}, nullptr, 1, 0, 1, 0, {} },
        { "ONVIF only", SearchProtocols::Onvif, {}, nullptr, 0, 2, 0, 1, { "eth0", "wlan0" } },
        { "ONVIF only, no such card", SearchProtocols::Onvif, { "eth9" }, nullptr, 0, 0, 0, 0, {} },
        { "both, a named card of the two cannot search",
          SearchProtocols::All,
          { "eth0", "eth9" },
          nullptr,
          1,
          0,
          1,
          0,
          {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        network.searches.clear();
        network.onvifSearches.clear();
        SearchRequest request;
        request.serial = c.serial;
        request.interfaces = c.interfaces;
        const SearchOutcome outcome = SearchWithFacts(network, request, c.protocols);
        EXPECT_EQ(outcome.result.records.size(), c.ctpRecords);
        EXPECT_EQ(outcome.onvif.records.size(), c.onvifRecords);
        EXPECT_EQ(outcome.onvifReach.size(), c.onvifRecords);
        EXPECT_EQ(network.Searches(), c.ctpSearches);
        ASSERT_EQ(network.OnvifSearches(), c.onvifSearches);
        if (c.onvifSearches > 0) {
            EXPECT_EQ(network.onvifSearches.front(), c.onvifCards);
        }
    }
    SearchRequest none;
    none.interfaces = { "eth9" };
    const SearchOutcome unknownCard = SearchWithFacts(network, none, SearchProtocols::Onvif);
    EXPECT_EQ(unknownCard.result.status, SearchStatus::NoSuchCard);
    EXPECT_EQ(SearchFailureLine(unknownCard, none, Language::English),
              "The search did not run: cannot search on eth9 (a card must exist, be up, hold an IPv4 address and "
              "broadcast).");
}

TEST_F(CombinedSearch, ListsACameraOfBothProtocolsOncePerProtocolWithItsReach)
{
    const SearchOutcome outcome = SearchWithFacts(network, SearchRequest {});
    ASSERT_EQ(outcome.result.records.size(), 1u);
    EXPECT_STREQ(outcome.result.records[0].ip, "10.77.0.21");
    ASSERT_EQ(outcome.onvif.records.size(), 2u);
    EXPECT_EQ(outcome.onvif.records[0].endpoint, "urn:uuid:both");
    EXPECT_EQ(outcome.onvifReach[0].reach, OnvifReach::Reachable);
    EXPECT_EQ(outcome.onvifReach[1].reach, OnvifReach::OutsideEveryCard);
    EXPECT_EQ(outcome.onvifReach[1].suggestedCommand, "sudo ip addr add 192.168.1.200/24 dev eth0");
    EXPECT_TRUE(SearchReportLines(outcome, SearchRequest {}, Language::English).empty());

    // A targeted search looks for the CTP camera with that serial number only.
    SearchRequest targeted;
    targeted.serial = "CAM1";
    network.onvifSearches.clear();
    EXPECT_TRUE(SearchWithFacts(network, targeted).onvif.records.empty());
    EXPECT_EQ(network.OnvifSearches(), 0);
}

TEST_F(CombinedSearch, TheAddressesOfEveryCameraOfBothProtocolsAreKnown)
{
    network.SetOnvifAnswer({ OnvifCamera("urn:uuid:both", "10.77.0.21", 2, "eth0"),
                             OnvifCamera("urn:uuid:hall", "10.77.0.22", 2, "eth0") });
    const SearchOutcome outcome = SearchWithFacts(network, SearchRequest {});
    const KnownAddresses known = KnownAddressesOf(outcome, std::vector<uint32_t> { Ip("10.77.0.22") });
    struct Case
    {
        const char* label;
        const char* ip;
        const char* camera; // the camera that is to take it
        AddressConflict::Holder holder;
        const char* heldBy;
    };
    const Case cases[] = {
        { "an ONVIF-only camera's address", "10.77.0.22", "CAM1", AddressConflict::Holder::Camera, "urn:uuid:hall" },
        { "a camera in both lists counts once, as its CTP record", "10.77.0.21", "CAM1", AddressConflict::Holder::None,
          "" },
        { "and holds its address against others", "10.77.0.21", "urn:uuid:hall", AddressConflict::Holder::Camera,
          "CAM1" },
        { "an ONVIF camera keeps its own address", "10.77.0.22", "urn:uuid:hall", AddressConflict::Holder::None, "" },
        { "the PC's", "10.77.0.1", "urn:uuid:hall", AddressConflict::Holder::ThisComputer, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const AddressConflict conflict = known.HolderOf(c.ip, c.camera);
        EXPECT_EQ(conflict.holder, c.holder);
        EXPECT_EQ(conflict.sn, c.heldBy);
    }
    // The free address passes over the ONVIF camera too.
    EXPECT_EQ(known.NextFreeFor(Ip("10.77.0.21"), Ip("255.255.255.0"), "CAM1"), Ip("10.77.0.23"));
}

TEST_F(CombinedSearch, SaysWhatTheReportSaysOfEachProtocol)
{
    // ONVIF cameras alone are a search that found something.
    network.SetSearchAnswer({});
    EXPECT_TRUE(
        SearchReportLines(SearchWithFacts(network, SearchRequest {}), SearchRequest {}, Language::English).empty());

    std::vector<onvif::OnvifRecord> full(3, OnvifCamera("urn:uuid:x", "10.77.0.30", 2, "eth0"));
    network.SetOnvifAnswer(full, true);
    EXPECT_EQ(SearchReportLines(SearchWithFacts(network, SearchRequest {}), SearchRequest {}, Language::English),
              std::vector<std::string> { "The ONVIF list is incomplete: the search stopped at 3 records." });

    // Nothing of either kind: the nothing-found text as today.
    network.SetOnvifAnswer({});
    const std::vector<std::string> nothing
        = SearchReportLines(SearchWithFacts(network, SearchRequest {}), SearchRequest {}, Language::English);
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_NE(nothing[0].find("192.168.50.10/24: no camera answered.\n"), std::string::npos);

    network.onvifResult = OnvifSearchEnded(onvif::OnvifSearchStatus::NoSocket, EMFILE);
    EXPECT_EQ(OnvifSearchNoticeText(SearchWithFacts(network, SearchRequest {}).onvif, Language::English),
              "The ONVIF search did not run: no network socket could be opened (Too many open files).");
}

// The two searches run at the same time: each one waits until the other has begun.
class MeetingNetwork final : public test::ForwardingNetwork
{
public:
    MeetingNetwork()
        : ForwardingNetwork(std::make_unique<test::FakeNetwork>())
    {
        auto& inner = static_cast<test::FakeNetwork&>(*m_inner);
        test::MakeTwoCardPc(inner);
    }
    SearchResult Search(const SearchRequest& request) override
    {
        ctpMetOnvif = Meet();
        return m_inner->Search(request);
    }
    onvif::OnvifSearchResult SearchOnvif(const onvif::OnvifSearchRequest& request) override
    {
        onvifMetCtp = Meet();
        return m_inner->SearchOnvif(request);
    }
    std::atomic<bool> ctpMetOnvif = false, onvifMetCtp = false;

private:
    bool Meet()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_met.notify_all();
        return m_met.wait_for(lock, std::chrono::seconds(5), [this] { return m_arrived == 2; });
    }
    std::mutex m_mutex;
    std::condition_variable m_met;
    int m_arrived = 0;
};

TEST(CombinedSearchThreads, RunsBothSearchesAtTheSameTime)
{
    MeetingNetwork network;
    SearchWithFacts(network, SearchRequest {}, SearchProtocols::All);
    EXPECT_TRUE(network.ctpMetOnvif);
    EXPECT_TRUE(network.onvifMetCtp);
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// Port 7999 held by another program: the CTP search does not run, the ONVIF one beside it does.
TEST_F(CombinedSearch, APortHeldByAnotherProgramLeavesTheOnvifCamerasListed)
{
    network.SetSearchAnswer({}, {}, SearchStatus::PortInUse);
    network.portHolders = { { 4242, "camsim" } };
    const SearchOutcome outcome = SearchWithFacts(network, SearchRequest {});
    EXPECT_EQ(outcome.result.status, SearchStatus::PortInUse);
    ASSERT_EQ(outcome.onvif.records.size(), 2u);
    EXPECT_EQ(outcome.onvifReach.size(), 2u);
    EXPECT_TRUE(FoundAnyCamera(outcome));
    const std::string held = "The search did not run: UDP port 7999 is in use by camsim (pid 4242).";
    EXPECT_EQ(SearchReportLines(outcome, SearchRequest {}, Language::English), std::vector<std::string> { held });
    EXPECT_EQ(SearchReportNote(outcome, SearchRequest {}, Language::English), held);
}

TEST_F(CombinedSearch, TheFirewallHintNamesThePortsOfTheKindsSearched)
{
    network.SetSearchAnswer({});
    network.SetOnvifAnswer({});
    struct Case
    {
        const char* label;
        SearchProtocols protocols;
        bool onvifSocket;
        Language language;
        std::string hint;
    };
    const std::string ctpOnly = "If cameras are connected, a firewall may be dropping their UDP replies to port 7999: "
                                "allow incoming UDP on port 7999.\n";
    const Case cases[] = {
        { "CTP alone, as it always said", SearchProtocols::Ctp, true, Language::English, ctpOnly },
        { "both", SearchProtocols::All, true, Language::English,
          "If cameras are connected, a firewall may be dropping their UDP replies to port 7999 and the ONVIF replies "
          "from UDP port 3702: allow incoming UDP on port 7999 and from port 3702.\n" },
        { "both, Chinese", SearchProtocols::All, true, Language::Chinese,
          "如果摄像机已连接，可能是防火墙丢弃了发往UDP端口7999的摄像机应答和来自UDP端口3702的ONVIF应答：请允许UDP端口"
          "7999的入站数据和来自端口3702的入站数据。\n" },
        { "ONVIF alone", SearchProtocols::Onvif, true, Language::English,
          "If cameras are connected, a firewall may be dropping the ONVIF replies from UDP port 3702: allow incoming "
          "UDP from port 3702.\n" },
        // An ONVIF search that could not open its socket received nothing a firewall could drop.
        { "both, the ONVIF search without a socket", SearchProtocols::All, false, Language::English, ctpOnly },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        network.onvifResult = c.onvifSocket ? OnvifSearchEnded(onvif::OnvifSearchStatus::Ran)
                                            : OnvifSearchEnded(onvif::OnvifSearchStatus::NoSocket, EMFILE);
        const SearchOutcome outcome = SearchWithFacts(network, SearchRequest {}, c.protocols);
        const std::vector<std::string> lines = SearchReportLines(outcome, SearchRequest {}, c.language);
        ASSERT_FALSE(lines.empty());
        const std::string& nothing = lines.back();
        ASSERT_GE(nothing.size(), c.hint.size());
        EXPECT_EQ(nothing.substr(nothing.size() - c.hint.size()), c.hint);
        EXPECT_EQ(nothing.find("firewall"), nothing.rfind("firewall")) << "one hint: " << nothing;
    }
}

} // namespace
} // namespace tessaly
