// The search over real sockets in the lab, against camsim.
#include "protocol/discovery.h"
#include "tests/discovery/lab_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace tessaly {
namespace {

using lab::CamsimProcess;
using labtest::Args;
using labtest::LabTest;
using labtest::SearchOverHostCards;
using labtest::SecondsOf;

// Runs complete searches over real sockets against a camsim process and checks the records, status
// and elapsed time they end with. A test starts camsim with arguments describing its cameras,
// asserts that it is ready, and only then calls Search, which hands the request on to
// SearchOverHostCards. Where the order of the answers matters, the records are flattened to
// "sn@ip" strings and compared as one list. Tests that look at what camsim heard must keep it
// alive until then, because they read that from its log.
std::vector<std::string> Serials(const std::vector<CameraInfo>& records)
{
    std::vector<std::string> serials;
    for (const CameraInfo& r : records)
        serials.push_back(std::string(r.sn) + "@" + r.ip);
    return serials;
}

using DiscoveryLab = LabTest;

// Null and the empty string both ask for every camera; any other serial makes the search a
// targeted one. The other fields of the request keep their defaults.
SearchResult Search(const char* serial)
{
    SearchRequest request;
    request.serial = serial;
    return SearchOverHostCards(request);
}

#if defined(__SANITIZE_ADDRESS__)
// Added to the 64 MB that the ten-thousand-reply test allows. GCC announces AddressSanitizer with
// this macro, Clang through __has_feature, which needs its own nested #if because a preprocessor
// that lacks it could not parse the call. With the sanitizer the limit is (64 + 256) * 1024 =
// 327680 KiB, without it 65536 KiB.
constexpr long kSanitizerQuarantineMb = 256;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kSanitizerQuarantineMb = 256;
#else
constexpr long kSanitizerQuarantineMb = 0;
#endif
#else
constexpr long kSanitizerQuarantineMb = 0;
#endif

// A search makes two passes and sends its request once in each, so camsim must hear the same
// datagram twice, byte for byte.
TEST_F(DiscoveryLab, SendsSearchAndHeloBytesTwice)
{
    struct Case
    {
        const char* label;
        const char* serial;
        std::string expected;
    };
    // The targeted serial has a space and a slash in it to show that it goes into the HELO line
    // unescaped.
    const Case cases[] = {
        { "full search", nullptr, "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n" },
        { "empty serial searches all", "", "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n" },
        { "targeted", "CAM 7/x", "HELO CAM 7/x CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new camsim for each case keeps the datagrams of earlier cases out of the log that is
        // compared below.
        CamsimProcess camsim(Args({ "--no-tcp" }));
        ASSERT_TRUE(camsim.ready()) << camsim.error();
        ASSERT_EQ(Search(c.serial).status, SearchStatus::Ran);
        // The log can lag behind the return of the search, so wait for a received line first.
        // Calling rfind with position 0 matches only at the start of a line.
        ASSERT_TRUE(camsim.WaitForLog([](const std::string& l) { return l.rfind("recv ", 0) == 0; }));
        // The vector holds two copies of the expected text, so a missing, an extra or a differing
        // request fails alike.
        EXPECT_EQ(camsim.ReceivedDatagrams(), std::vector<std::string>(2, c.expected));
    }
}

TEST_F(DiscoveryLab, RecordsHoldEveryKeyAsSent)
{
    // 45 characters are too many for the serial field, which keeps 39, but still fit into the name
    // field.
    const std::string name45(45, 'N'), sn45(45, 'S');
    // The first camera has no delay and the others have 30 and 60, which fixes the order of the
    // replies and so the indexes used below.
    CamsimProcess camsim(Args({ "--no-tcp", "--camera",
                                "sn=CAM1,name=<b>Lobby</b>,typeid=0x1F,intf=eth0,ip=192.168.1.20,netmask=255.255.255.0,"
                                "portctp=010,mdns=192.168.1.1,sdns=192.168.1.2,ddnsusr=user,ddnsp=secret,"
                                "ddn=cam.example.org,gw=192.168.1.1,mac=00:11:22:33:44:55,version=2.1.7,dhcpen=1,"
                                "extport=8081,extip=203.0.113.9",
                                "--camera", "sn=" + sn45 + ",name=" + name45 + ",ip=999.1,typeid=-1,delay=30",
                                "--camera", "sn=,ip=192.168.1.22,omit=typeid+portctp,delay=60" }));
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const SearchResult result = Search(nullptr);
    ASSERT_EQ(result.status, SearchStatus::Ran);
    const std::vector<CameraInfo>& records = result.records;
    // This has to be an ASSERT: the lines below index three records, and a shorter list would be
    // read past its end.
    ASSERT_EQ(records.size(), 3u) << ::testing::PrintToString(Serials(records));

    const CameraInfo& full = records[0];
    EXPECT_STREQ(full.name, "<b>Lobby</b>");
    EXPECT_STREQ(full.sn, "CAM1");
    // A 0x prefix is read as hexadecimal: 0x1F is 16 + 15 = 31.
    EXPECT_EQ(full.typeId, 31);
    EXPECT_STREQ(full.intf, "eth0");
    EXPECT_STREQ(full.ip, "192.168.1.20");
    EXPECT_STREQ(full.netmask, "255.255.255.0");
    // A leading zero means octal, so 010 becomes 8 and not 10.
    EXPECT_EQ(full.portctp, 8);
    EXPECT_STREQ(full.mdns, "192.168.1.1");
    EXPECT_STREQ(full.sdns, "192.168.1.2");
    EXPECT_STREQ(full.ddnsusr, "user");
    EXPECT_STREQ(full.ddnsp, "secret");
    EXPECT_STREQ(full.ddn, "cam.example.org");
    EXPECT_STREQ(full.gw, "192.168.1.1");
    EXPECT_STREQ(full.mac, "00:11:22:33:44:55");
    EXPECT_STREQ(full.version, "2.1.7");
    EXPECT_EQ(full.dhcpen, 1);
    EXPECT_EQ(full.extport, 8081);
    EXPECT_STREQ(full.extip, "203.0.113.9");

    EXPECT_EQ(std::string(records[1].sn), sn45.substr(0, 39));
    EXPECT_EQ(std::string(records[1].name), name45);
    // The address is kept as text and not checked, so even something that is no IPv4 address
    // reaches the record.
    EXPECT_STREQ(records[1].ip, "999.1");
    EXPECT_EQ(records[1].typeId, -1);

    // An empty serial does not disqualify a reply; the record is kept with an empty text.
    EXPECT_STREQ(records[2].sn, "");
    EXPECT_EQ(records[2].typeId, 0) << "typeid left out";
    EXPECT_EQ(records[2].portctp, 0) << "portctp left out";
}

// Two replies are the same only if both sn and ip agree. Each request draws five replies here: two
// from A, which has two interfaces, and one each from B, C and the twin. B shares A's address but
// not its serial, so it stays; the twin shares both with C and goes, which leaves four records.
TEST_F(DiscoveryLab, DropsRepeatsAcrossPassesButKeepsInterfacesInArrivalOrder)
{
    CamsimProcess camsim(Args({ "--no-tcp", "--camera", "sn=A,ip=192.168.1.20,wlan=172.20.0.20", "--camera",
                                "sn=B,ip=192.168.1.20,delay=40", "--camera", "sn=C,ip=10.10.0.9,delay=80", "--camera",
                                "sn=C,ip=10.10.0.9,name=twin,delay=120" }));
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const SearchResult result = Search(nullptr);
    ASSERT_EQ(result.status, SearchStatus::Ran);
    const std::vector<CameraInfo>& records = result.records;
    EXPECT_EQ(Serials(records),
              (std::vector<std::string> { "A@192.168.1.20", "A@172.20.0.20", "B@192.168.1.20", "C@10.10.0.9" }));
    // The comparison above does not stop the test when it fails, so the size is asserted before
    // records are indexed.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_STREQ(records[1].intf, "wlan0");
    EXPECT_STREQ(records[3].name, "Camera") << "the first answer stays, the twin's is dropped";
}

TEST_F(DiscoveryLab, TargetedSearchKeepsOnlyTheNamedCamera)
{
    // One character more than a record's serial can hold. The camera's serial is cut to 39
    // characters on arrival, so it can never equal the 40 that were asked for, even though that
    // camera exists.
    const std::string sn40(40, 'L');
    struct Case
    {
        const char* label;
        std::string serial;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "one camera, two interfaces", "T2", { "T2@192.168.1.31", "T2@172.20.1.31" } },
        { "another's answer to every HELO is dropped", "T1", { "T1@192.168.1.30" } },
        { "a 40-character serial matches nothing", sn40, {} },
        { "an unknown serial", "NOBODY", {} },
    };
    // One camsim serves all the cases, since they look only at the result of their own search.
    // SPOOF answers whatever serial is asked for, so leaving it out is up to the search and not to
    // the simulator.
    CamsimProcess camsim(
        Args({ "--no-tcp", "--camera", "sn=T1,ip=192.168.1.30", "--camera", "sn=T2,ip=192.168.1.31,wlan=172.20.1.31",
               "--camera", "sn=SPOOF,ip=192.168.1.32,helo=any", "--camera", "sn=" + sn40 + ",ip=192.168.1.33" }));
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SearchResult result = Search(c.serial.c_str());
        // Finding nothing is still Ran: the status tells whether the search took place, not
        // whether a camera answered.
        ASSERT_EQ(result.status, SearchStatus::Ran);
        const std::vector<CameraInfo>& records = result.records;
        EXPECT_EQ(Serials(records), c.expected);
    }
}

// GOOD answers after the odd camera, so finding it also shows that a bad datagram is skipped
// without ending the pass.
TEST_F(DiscoveryLab, MalformedRepliesAreSkippedAndSoundOnesKept)
{
    struct Case
    {
        const char* label;
        std::string fault;
        // Whether the odd camera's reply still yields a record.
        bool found;
    };
    const Case cases[] = {
        { "exactly 512 bytes", "reply=size512", true },
        { "513 bytes", "reply=size513", false },
        { "lower-case reply", "reply=lower", false },
        { "no CR LF at all", "reply=nocrlf", false },
        { "last line without CR LF", "reply=nolastcrlf", true },
        { "silent camera", "reply=silent", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CamsimProcess camsim(Args({ "--no-tcp", "--camera", "sn=ODD,ip=192.168.1.40,extip=1.2.3.4," + c.fault,
                                    "--camera", "sn=GOOD,ip=192.168.1.41,delay=20" }));
        ASSERT_TRUE(camsim.ready()) << camsim.error();
        const SearchResult result = Search(nullptr);
        ASSERT_EQ(result.status, SearchStatus::Ran);
        const std::vector<CameraInfo>& records = result.records;
        std::vector<std::string> expected;
        if (c.found)
            expected.push_back("ODD@192.168.1.40");
        expected.push_back("GOOD@192.168.1.41");
        EXPECT_EQ(Serials(records), expected);
        // The records may be empty here, because the expectation above does not end the test on a
        // mismatch.
        if (c.fault == "reply=nolastcrlf" && !records.empty()) {
            EXPECT_STREQ(records[0].extip, "") << "the unterminated last line is lost";
        }
    }
}

// Both cameras leave out sn and ip, so their replies count as equal and the second one is a repeat
// of the first.
TEST_F(DiscoveryLab, RepliesWithoutKeysAreOneEmptyRecord)
{
    const std::string allKeys = "omit=name+sn+typeid+intf+ip+netmask+portctp+mdns+sdns+ddnsusr+ddnsp+ddn+gw+mac+"
                                "version+dhcpen+extport+extip";
    CamsimProcess camsim(Args({ "--no-tcp", "--camera", allKeys, "--camera", allKeys }));
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    const SearchResult result = Search(nullptr);
    ASSERT_EQ(result.status, SearchStatus::Ran);
    const std::vector<CameraInfo>& records = result.records;
    ASSERT_EQ(records.size(), 1u);
    const CameraInfo empty {};
    // Comparing the bytes of the whole struct also covers what stands behind each text's
    // terminator, which a text comparison would miss.
    EXPECT_EQ(std::memcmp(&records[0], &empty, sizeof empty), 0);
}

TEST_F(DiscoveryLab, NobodyAnsweringTakesAboutHalfASecondAndLeaksNothing)
{
    CamsimProcess camsim(Args({ "--no-tcp" })); // hears the search, answers nothing
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    // Counted once camsim is running, so that whatever its object holds open is in both counts and
    // only the search can make a difference.
    const int descriptors = lab::CountOpenDescriptors();
    SearchResult result;
    const double seconds = SecondsOf([&] { result = Search(nullptr); });
    EXPECT_EQ(result.status, SearchStatus::Ran);
    EXPECT_TRUE(result.records.empty());
    // Each pass ends after 250 ms without a reply, so two passes take about 0.5 s; the bound sits
    // a little below that.
    EXPECT_GE(seconds, 0.45);
    EXPECT_LE(seconds, 2.5); // two quiet windows; the slack is for a loaded machine, far below two 3 s caps
    EXPECT_EQ(lab::CountOpenDescriptors(), descriptors);
}

TEST_F(DiscoveryLab, WithoutASocketNothingIsSentAndTheStatusSaysWhy)
{
    CamsimProcess camsim(Args({ "--no-tcp", "--camera", "sn=CAM1,ip=192.168.1.20" }));
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // With a descriptor limit of 0, socket() fails.
    rlimit none = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise its own limit
    // again without privileges, and descriptors that are already open keep working.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const SearchResult result = Search(nullptr);
    // Restored before any check. An assertion that returned while the limit was still 0 would
    // leave later tests in this process without descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result.status, SearchStatus::NoSocket);
    // EMFILE is the error for the limit of this process, as opposed to ENFILE for the whole
    // system.
    EXPECT_EQ(result.error, EMFILE);
    EXPECT_TRUE(result.records.empty());
    EXPECT_TRUE(result.searchedCards.empty()) << "it does not claim to have searched";
    camsim.Stop(); // flushes its log, so what it heard is complete
    EXPECT_TRUE(camsim.ReceivedDatagrams().empty());
}

TEST_F(DiscoveryLab, NoiseDoesNotStretchAPassButRepliesDoUpToItsCap)
{
    struct Case
    {
        const char* label;
        std::vector<std::string> camsim;
        // Bounds in seconds, chosen to tell the two behaviours apart. If noise restarted the quiet
        // window, both passes would run to their 3 s cap and the first case would take about 6 s.
        // The 8 s of traffic outlast both caps, so a pass cannot end just because camsim has
        // finished.
        double atLeast;
        double atMost;
    };
    const Case cases[] = {
        // Non-answers every 50 ms for 8 s after each request: they do not restart the quiet window.
        { "a flood of non-answers",
          { "--camera", "sn=F1,ip=192.168.1.50", "--flood-ms", "8000", "--flood-interval-ms", "50" },
          0.45,
          4.5 }, // below the 6 s of two pass caps, with slack for a loaded machine
        // 2000 replies to each request, spread over 8 s: the port is never quiet for 250 ms, so
        // both passes run to their 3 s cap.
        { "replies that never stop", { "--count", "2000", "--jitter-ms", "8000" }, 5.5, 7.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = { "--no-tcp" };
        args.insert(args.end(), c.camsim.begin(), c.camsim.end());
        CamsimProcess camsim(args);
        ASSERT_TRUE(camsim.ready()) << camsim.error();
        SearchResult result;
        const double seconds = SecondsOf([&] { result = Search(nullptr); });
        EXPECT_EQ(result.status, SearchStatus::Ran);
        EXPECT_FALSE(result.records.empty());
        EXPECT_GE(seconds, c.atLeast);
        EXPECT_LE(seconds, c.atMost);
    }
}

TEST_F(DiscoveryLab, TenThousandDistinctRepliesKeepMemoryBoundedAndEndInTime)
{
    CamsimProcess camsim(Args({ "--no-tcp", "--count", "10000", "--jitter-ms", "400" }));
    ASSERT_TRUE(camsim.ready()) << camsim.error();
    // ru_maxrss is the peak of the whole process so far and never falls, so the difference is only
    // what the search added above the earlier peak.
    rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    SearchResult result;
    const double seconds = SecondsOf([&] { result = Search(nullptr); });
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(result.status, SearchStatus::Ran);
    EXPECT_GT(result.records.size(), 0u);
    // The number is left open because datagrams can be lost when a burst overfills the receive
    // buffer.
    EXPECT_LE(result.records.size(), 10000u);
    EXPECT_LE(seconds, 10.0); // two 3 s caps at most, with slack for a loaded machine
    // 10,000 records are 4.4 MB; growing by doubling keeps at most two arrays alive at a time. Under
    // AddressSanitizer freed arrays also wait in its quarantine (256 MB by default).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, (64 + kSanitizerQuarantineMb) * 1024)
        << "KiB of peak resident memory added";
}

} // namespace
} // namespace tessaly
