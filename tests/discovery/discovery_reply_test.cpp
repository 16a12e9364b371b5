// The handling of received datagrams, as the search loop and the fuzzer run it: one datagram's
// verdict, the record it yields, and, against a plain linear array, which records a sequence of
// replies keeps, in which order, and which of several equal ones wins.
#include "protocol/reply_collector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using discovery_internal::kReplyLimit;
using discovery_internal::ParseReplyDatagram;
using discovery_internal::ReplyVerdict;

// A copy of the datagram in a buffer of exactly the size the search gives it.
std::vector<char> Received(const std::string& datagram)
{
    // One byte more than the text, and zero from the start, so the copy ends in a NUL. A datagram
    // longer than kReplyLimit is cut to that length. Because the buffer has no spare room, a read
    // past its end is one that AddressSanitizer can report.
    std::vector<char> buffer(std::min(datagram.size(), kReplyLimit) + 1);
    std::memcpy(buffer.data(), datagram.data(), buffer.size() - 1);
    return buffer;
}

// Passes the datagram's full size even when the buffer holds only its first kReplyLimit bytes;
// that size is how an oversized reply can be told from one that just fits. The buffer is gone when
// this returns, so records must not point into it. Tests use cardIndex as a tag to see later which
// reply a card came from.
ReplyVerdict Offer(ReplyCollector& collector, const std::string& datagram, uint32_t cardIndex = 0)
{
    std::vector<char> buffer = Received(datagram);
    ReplyCard card;
    card.interfaceIndex = cardIndex;
    return collector.Offer(buffer.data(), datagram.size(), card);
}

// The records a search kept before the hash index: every reply compared with every record kept
// so far, from the first, on sn and ip.
struct LinearReference
{
    // Null or empty keeps every camera, as in the collector.
    const char* serial = nullptr;
    std::vector<CameraInfo> records;
    std::vector<uint32_t> positions; // where in the stream each record's reply stood

    // Goes through parsing, the serial filter and the search for repeats in that order, and the
    // first that fails decides the verdict: Skipped for a datagram that is no usable reply,
    // Dropped for a sound one that is not kept.
    ReplyVerdict Offer(const std::string& datagram, uint32_t position)
    {
        std::vector<char> buffer = Received(datagram);
        CameraInfo record;
        // Calls the parser under test itself, so this reference is an independent check only of
        // filtering, repeats and order. The expected results of parsing are spelled out in the
        // ReplyDatagram tests.
        if (!ParseReplyDatagram(buffer.data(), datagram.size(), record))
            return ReplyVerdict::Skipped;
        // Compares with the serial as the record holds it, cut to 39 characters, so a longer one
        // matches nothing.
        if (serial != nullptr && serial[0] != '\0' && std::strcmp(record.sn, serial) != 0)
            return ReplyVerdict::Dropped;
        // An earlier record is never overwritten, which is why the first of several equal replies
        // wins.
        for (const CameraInfo& earlier : records) {
            if (std::strcmp(earlier.ip, record.ip) == 0 && std::strcmp(earlier.sn, record.sn) == 0)
                return ReplyVerdict::Dropped;
        }
        // Both lists grow together, so positions[i] always belongs to records[i].
        records.push_back(record);
        positions.push_back(position);
        return ReplyVerdict::Accepted;
    }
};

// Each line passed in must bring its own CR LF; the one added here forms the blank line at the
// end.
std::string Reply(const std::string& lines)
{
    return "REPLY * CTP/1.0\r\n" + lines + "\r\n";
}

// An empty name leaves the whole line out instead of sending an empty value.
std::string Camera(const std::string& sn, const std::string& ip, const std::string& name = "")
{
    return Reply("sn=" + sn + "\r\nip=" + ip + "\r\n" + (name.empty() ? "" : "name=" + name + "\r\n"));
}

// Builds a sound reply of exactly this many bytes. The head takes 41 and the closing CR LF pairs
// 4, so PaddedTo(512) adds 467 filler characters. The size must be at least 45, or the unsigned
// subtraction wraps round to a huge count.
std::string PaddedTo(size_t size)
{
    std::string head = "REPLY * CTP/1.0\r\nsn=PAD\r\nip=1.2.3.4\r\npad=";
    return head + std::string(size - head.size() - 4, 'x') + "\r\n\r\n";
}

// A reproducible mix of new cameras and repeats of earlier ones, some under another name.
std::vector<std::string> MixedStream(size_t length, uint32_t seed)
{
    std::vector<std::string> stream;
    uint32_t state = seed;
    // A linear congruential generator; the unsigned arithmetic wraps modulo 2^32, so a seed gives
    // the same stream on every platform. The lowest 8 bits are shifted away because in such a
    // generator they repeat after short periods.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (size_t i = 0; i < length; ++i) {
        // Numbers run from 0 to length / 2: for 3000 replies that is 0 to 1500. With fewer cameras
        // than replies, many are drawn again.
        const uint32_t camera = next() % static_cast<uint32_t>(length / 2 + 1);
        const uint32_t interfaces = next() % 3;
        char sn[16], ip[20];
        std::snprintf(sn, sizeof sn, "S%05u", camera);
        // Splitting by 250 keeps the octets in range: camera 1500 on interface 2 becomes 10.2.6.0.
        std::snprintf(ip, sizeof ip, "10.%u.%u.%u", interfaces, camera / 250, camera % 250);
        // The name carries the reply's index, so a repeat differs from the first reply and keeping
        // the wrong one shows in the record.
        stream.push_back(Camera(sn, ip, "n" + std::to_string(i)));
    }
    return stream;
}

TEST(ReplyDatagram, VerdictsOfSingleDatagrams)
{
    struct Case
    {
        const char* label;
        std::string datagram;
        ReplyVerdict verdict;
    };
    // The case with a NUL gives its length of 16 explicitly, as the string would otherwise end at
    // the NUL. The two sizes around the limit show that 512 bytes are still accepted, and "REPLY"
    // with just a CR LF shows that no key is required.
    const Case cases[] = {
        { "empty datagram", "", ReplyVerdict::Skipped },
        { "four bytes", "REPL", ReplyVerdict::Skipped },
        { "the search's own request", "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n", ReplyVerdict::Skipped },
        { "lower-case reply", "reply * CTP/1.0\r\nsn=A\r\n\r\n", ReplyVerdict::Skipped },
        { "REPLY without any CR LF", "REPLY", ReplyVerdict::Skipped },
        { "REPLY on one line", "REPLY * CTP/1.0 sn=A ip=1.2.3.4", ReplyVerdict::Skipped },
        { "NUL before the first CR LF", std::string("REPLY\0\r\nsn=A\r\n\r\n", 16), ReplyVerdict::Skipped },
        { "exactly 512 bytes", PaddedTo(512), ReplyVerdict::Accepted },
        { "513 bytes", PaddedTo(513), ReplyVerdict::Skipped },
        { "64 KiB", PaddedTo(65507), ReplyVerdict::Skipped },
        { "first line only", "REPLY\r\n", ReplyVerdict::Accepted },
        { "sound reply", Reply("sn=A\r\nip=1.2.3.4\r\n"), ReplyVerdict::Accepted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new collector for each case, so that no reply can be dropped as a repeat of an earlier
        // case's.
        ReplyCollector collector(nullptr);
        EXPECT_EQ(Offer(collector, c.datagram), c.verdict);
        EXPECT_EQ(collector.Count(), c.verdict == ReplyVerdict::Accepted ? 1u : 0u);
    }
}

TEST(ReplyDatagram, RecordHoldsWhatTheReplySaid)
{
    ReplyCollector collector(nullptr);
    // Both are longer than their fields, which keep 49 characters of a name and 39 of a serial.
    const std::string name60(60, 'n'), sn45(45, 's');
    ASSERT_EQ(Offer(collector,
                    "REPLY * CTP/1.0\r\nname=" + name60 + "\r\nsn=" + sn45
                        + "\r\ntypeid=0x1F\r\nportctp=010\r\n"
                          "ip=not.an.address\r\nextip=1.2.3.4"),
              ReplyVerdict::Accepted);
    const std::vector<CameraInfo> records = collector.TakeRecords();
    ASSERT_EQ(records.size(), 1u);
    const CameraInfo& r = records[0];
    EXPECT_EQ(std::string(r.name), name60.substr(0, 49));
    EXPECT_EQ(std::string(r.sn), sn45.substr(0, 39));
    // The number's prefix sets its base: 0x1F is hexadecimal for 31, and 010 below is octal for 8.
    EXPECT_EQ(r.typeId, 31);
    EXPECT_EQ(r.portctp, 8);
    EXPECT_STREQ(r.ip, "not.an.address");
    EXPECT_STREQ(r.extip, "") << "the last line lacks its CR LF";
    // Bytes behind every text are zero, not left over from an earlier reply.
    const CameraInfo zero {};
    EXPECT_EQ(std::memcmp(r.version, zero.version, sizeof r.version), 0);
}

// Feeds each stream to the collector and to LinearReference side by side. The verdicts must agree
// reply by reply, and at the end so must the records, byte for byte, and the cards.
TEST(ReplyCollector, KeepsTheLinearArraysRecordsOrderAndWinners)
{
    struct Case
    {
        const char* label;
        const char* serial;
        std::vector<std::string> replies;
    };
    // With one more character behind it this makes two serials of 40 that are equal once cut to
    // 39, so the second reply counts as a repeat of the first.
    const std::string sn39(39, 'q');
    const Case cases[] = {
        { "a camera answering in both passes",
          nullptr,
          { Camera("A", "1.1.1.1"), Camera("B", "1.1.1.2"), Camera("A", "1.1.1.1"), Camera("B", "1.1.1.2") } },
        { "the first of equal replies wins",
          nullptr,
          { Camera("A", "1.1.1.1", "first"), Camera("A", "1.1.1.1", "second"), Camera("A", "1.1.1.1", "third") } },
        { "two interfaces, and two cameras on one address",
          nullptr,
          { Camera("A", "1.1.1.1"), Camera("A", "2.2.2.2"), Camera("B", "1.1.1.1"), Camera("B", "2.2.2.2") } },
        { "sn and ip do not run into each other",
          nullptr,
          { Camera("AB", "1.1.1.1"), Camera("A", "B1.1.1.1"), Camera("ABC", ""), Camera("AB", "C") } },
        { "empty replies repeat each other",
          nullptr,
          { "REPLY\r\n", "REPLY x\r\n\r\n", Reply("sn=\r\nip=\r\n"), Camera("", "1.1.1.1") } },
        { "serial numbers equal in their first 39 characters",
          nullptr,
          { Camera(sn39 + "1", "1.1.1.1", "first"), Camera(sn39 + "2", "1.1.1.1", "second") } },
        { "non-replies between replies",
          nullptr,
          { "SEARCH * CTP/1.0\r\nFrom:0.0.0.0\r\n\r\n", Camera("A", "1.1.1.1"), PaddedTo(513), Camera("A", "1.1.1.1"),
            "REPLY" } },
        { "targeted: other cameras dropped, both interfaces kept",
          "CAM",
          { Camera("OTHER", "1.1.1.1"), Camera("CAM", "1.1.1.1"), Camera("CAMX", "1.1.1.2"), Camera("CAM", "2.2.2.2"),
            Camera("CAM", "1.1.1.1", "again") } },
        { "targeted with 40 characters matches nothing",
          "0123456789012345678901234567890123456789",
          { Camera("0123456789012345678901234567890123456789", "1.1.1.1") } },
        { "3000 replies, half of them repeats", nullptr, MixedStream(3000, 7) },
        { "targeted within a mixed stream", "S00042", MixedStream(400, 3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LinearReference reference;
        reference.serial = c.serial;
        ReplyCollector collector(c.serial);
        for (size_t i = 0; i < c.replies.size(); ++i) {
            SCOPED_TRACE("reply " + std::to_string(i));
            // The index doubles as the position here and as the card's interface index below,
            // which lets the cards be checked against the positions at the end.
            const ReplyVerdict expected = reference.Offer(c.replies[i], static_cast<uint32_t>(i));
            // Stops at the first verdict that differs, since everything after it would only repeat
            // the same disagreement.
            ASSERT_EQ(Offer(collector, c.replies[i], static_cast<uint32_t>(i)), expected);
        }
        ASSERT_EQ(collector.Count(), reference.records.size());
        const std::vector<CameraInfo> records = collector.TakeRecords();
        const std::vector<ReplyCard> cards = collector.TakeCards();
        ASSERT_EQ(records.size(), reference.records.size());
        // Taking the records first must leave the cards in place, one for each record.
        ASSERT_EQ(cards.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            EXPECT_EQ(std::memcmp(&records[i], &reference.records[i], sizeof(CameraInfo)), 0)
                << records[i].sn << " " << records[i].ip << " " << records[i].name << " against "
                << reference.records[i].sn << " " << reference.records[i].ip << " " << reference.records[i].name;
        }
        // Each card is the one its record's reply came in on (here: the reply's position).
        for (size_t i = 0; i < cards.size(); ++i)
            EXPECT_EQ(cards[i].interfaceIndex, reference.positions[i]) << "record " << i;
        EXPECT_FALSE(collector.Truncated());
    }
}

TEST(ReplyCollector, CardsFollowTheirRecords)
{
    ReplyCollector collector(nullptr);
    EXPECT_EQ(Offer(collector, Camera("A", "1.1.1.1"), 7), ReplyVerdict::Accepted);
    // A dropped repeat must not replace the card either: 8 appears nowhere in the result.
    EXPECT_EQ(Offer(collector, Camera("A", "1.1.1.1"), 8), ReplyVerdict::Dropped);
    EXPECT_EQ(Offer(collector, Camera("B", "1.1.1.1"), 9), ReplyVerdict::Accepted);
    const std::vector<ReplyCard> cards = collector.TakeCards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].interfaceIndex, 7u) << "the first reply's card stays with its record";
    EXPECT_EQ(cards[1].interfaceIndex, 9u);
}

TEST(ReplyCollector, TakingTheRecordsEmptiesTheCollector)
{
    ReplyCollector collector(nullptr);
    for (int i = 0; i < 50; ++i)
        Offer(collector, Camera("S" + std::to_string(i), "1.1.1.1"));
    EXPECT_EQ(collector.TakeRecords().size(), 50u);
    EXPECT_EQ(collector.Count(), 0u);
    // S7 was among the fifty taken. If taking the records left its entry in the lookup, this reply
    // would be dropped as a repeat of a record that is no longer there.
    EXPECT_EQ(Offer(collector, Camera("S7", "1.1.1.1")), ReplyVerdict::Accepted) << "nothing is left to repeat";
    EXPECT_EQ(collector.TakeRecords().size(), 1u);
}

TEST(ReplyCollector, StopsAtTheCap)
{
    ReplyCollector collector(nullptr);
    char sn[48];
    for (size_t i = 0; i < kMaxRecordsPerSearch; ++i) {
        // The zero-padded index makes every serial distinct and lets the first and last record be
        // named below.
        std::snprintf(sn, sizeof sn, "C%06zu", i);
        ASSERT_EQ(Offer(collector, Camera(sn, "10.0.0.1")), ReplyVerdict::Accepted) << i;
    }
    // Full and truncated are different states: full means there is no room left, truncated that a
    // wanted new record was turned away.
    EXPECT_TRUE(collector.Full());
    EXPECT_FALSE(collector.Truncated()) << "exactly the cap is a complete list";
    // The lookup for repeats has to come before the check for room, or this reply would wrongly
    // mark the list as cut short.
    EXPECT_EQ(Offer(collector, Camera("C000005", "10.0.0.1")), ReplyVerdict::Dropped);
    EXPECT_FALSE(collector.Truncated()) << "a repeat of a kept record loses nothing";
    EXPECT_EQ(Offer(collector, "SEARCH * CTP/1.0\r\n\r\n"), ReplyVerdict::Skipped);
    // The verdict is the same Dropped as for a repeat, so only Truncated tells that something was
    // lost.
    EXPECT_EQ(Offer(collector, Camera("ONE-TOO-MANY", "10.0.0.1")), ReplyVerdict::Dropped);
    EXPECT_TRUE(collector.Truncated());
    EXPECT_EQ(collector.Count(), kMaxRecordsPerSearch);

    const std::vector<CameraInfo> records = collector.TakeRecords();
    ASSERT_EQ(records.size(), kMaxRecordsPerSearch);
    EXPECT_STREQ(records.front().sn, "C000000");
    // Counting starts at 0, so a last index of 65535 means a cap of 65536 records.
    EXPECT_STREQ(records.back().sn, "C065535");
    EXPECT_EQ(collector.TakeCards().size(), kMaxRecordsPerSearch);
}

TEST(ReplyCollector, TargetedCapDropsOtherSerialsWithoutTruncating)
{
    ReplyCollector collector("CAM");
    char ip[48];
    for (size_t i = 0; i < kMaxRecordsPerSearch; ++i) {
        // Spreads the index over two octets so that each address is new: the last one, 65535,
        // gives 10.255.255.1. The serial is the same throughout, so only the address keeps these
        // replies from being repeats.
        std::snprintf(ip, sizeof ip, "10.%zu.%zu.1", i / 256, i % 256);
        ASSERT_EQ(Offer(collector, Camera("CAM", ip)), ReplyVerdict::Accepted) << i;
    }
    // The serial filter must act before the check for room, or a camera nobody asked for would
    // count as a loss.
    EXPECT_EQ(Offer(collector, Camera("OTHER", "9.9.9.9")), ReplyVerdict::Dropped);
    EXPECT_FALSE(collector.Truncated()) << "another camera's reply was never wanted";
    // The right serial on an address not seen before is a record the search wanted, so turning it
    // away does mark the list as truncated.
    EXPECT_EQ(Offer(collector, Camera("CAM", "9.9.9.9")), ReplyVerdict::Dropped);
    EXPECT_TRUE(collector.Truncated());
}

} // namespace
} // namespace tessaly
