// The handling of one received datagram, as the search loop and the fuzzer run it.
#include "protocol/discovery_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using discovery_internal::HandleReplyDatagram;
using discovery_internal::InitialRecordCapacity;
using discovery_internal::kReplyLimit;
using discovery_internal::ReplyVerdict;

// Runs the datagram from a buffer of exactly the size the search gives it.
ReplyVerdict Handle(const std::string& datagram, std::vector<CameraInfo>& found, const char* serial = nullptr)
{
    std::vector<char> buffer(std::min(datagram.size(), kReplyLimit) + 1);
    std::memcpy(buffer.data(), datagram.data(), buffer.size() - 1);
    return HandleReplyDatagram(buffer.data(), datagram.size(), serial, found);
}

std::string Reply(const std::string& lines)
{
    return "REPLY * CTP/1.0\r\n" + lines + "\r\n";
}

std::string PaddedTo(size_t size)
{
    std::string head = "REPLY * CTP/1.0\r\nsn=PAD\r\nip=1.2.3.4\r\npad=";
    return head + std::string(size - head.size() - 4, 'x') + "\r\n\r\n";
}

TEST(ReplyDatagram, VerdictsOfSingleDatagrams)
{
    struct Case
    {
        const char* label;
        std::string datagram;
        ReplyVerdict verdict;
    };
    const Case cases[] = {
        { "empty datagram", "", ReplyVerdict::Skipped },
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
        std::vector<CameraInfo> found;
        found.reserve(InitialRecordCapacity(nullptr));
        EXPECT_EQ(Handle(c.datagram, found), c.verdict);
        EXPECT_EQ(found.size(), c.verdict == ReplyVerdict::Accepted ? 1u : 0u);
    }
}

TEST(ReplyDatagram, RecordHoldsWhatTheReplySaid)
{
    std::vector<CameraInfo> found;
    found.reserve(10);
    const std::string name60(60, 'n'), sn45(45, 's');
    ASSERT_EQ(Handle("REPLY * CTP/1.0\r\nname=" + name60 + "\r\nsn=" + sn45
                         + "\r\ntypeid=0x1F\r\nportctp=010\r\n"
                           "ip=not.an.address\r\nextip=1.2.3.4",
                     found),
              ReplyVerdict::Accepted);
    const CameraInfo& r = found[0];
    EXPECT_EQ(std::string(r.name), name60.substr(0, 49));
    EXPECT_EQ(std::string(r.sn), sn45.substr(0, 39));
    EXPECT_EQ(r.typeId, 31);
    EXPECT_EQ(r.portctp, 8);
    EXPECT_STREQ(r.ip, "not.an.address");
    EXPECT_STREQ(r.extip, "") << "the last line lacks its CR LF";
    // Bytes behind every text are zero, not left over from an earlier reply.
    const CameraInfo zero {};
    EXPECT_EQ(std::memcmp(r.version, zero.version, sizeof r.version), 0);
}

TEST(ReplyDatagram, RepeatsTargetsAndGrowth)
{
    std::vector<CameraInfo> found;
    found.reserve(InitialRecordCapacity(nullptr));
    EXPECT_EQ(Handle(Reply("sn=A\r\nip=1.1.1.1\r\n"), found), ReplyVerdict::Accepted);
    EXPECT_EQ(Handle(Reply("sn=A\r\nip=1.1.1.1\r\nname=other\r\n"), found), ReplyVerdict::Dropped);
    EXPECT_EQ(Handle(Reply("sn=A\r\nip=2.2.2.2\r\n"), found), ReplyVerdict::Accepted) << "second interface";
    EXPECT_EQ(Handle(Reply("sn=B\r\nip=1.1.1.1\r\n"), found), ReplyVerdict::Accepted) << "same ip, other camera";
    EXPECT_EQ(Handle("REPLY\r\n", found), ReplyVerdict::Accepted);
    EXPECT_EQ(Handle("REPLY x\r\n\r\n", found), ReplyVerdict::Dropped) << "two empty replies are repeats";
    for (int i = 0; found.size() < 10; ++i)
        Handle(Reply("sn=G" + std::to_string(i) + "\r\n"), found);
    EXPECT_EQ(found.capacity(), 15u) << "the tenth record grows the array by 5";
    EXPECT_STREQ(found[0].sn, "A");
    EXPECT_STREQ(found[1].ip, "2.2.2.2");

    std::vector<CameraInfo> targeted;
    targeted.reserve(InitialRecordCapacity("CAM"));
    EXPECT_EQ(targeted.capacity(), 2u);
    EXPECT_EQ(Handle(Reply("sn=OTHER\r\n"), targeted, "CAM"), ReplyVerdict::Dropped);
    EXPECT_EQ(Handle(Reply("sn=CAM\r\nip=1.1.1.1\r\n"), targeted, "CAM"), ReplyVerdict::Accepted);
    EXPECT_EQ(Handle(Reply("sn=CAM\r\nip=2.2.2.2\r\n"), targeted, "CAM"), ReplyVerdict::Accepted);
    EXPECT_EQ(targeted.capacity(), 7u);
}

} // namespace
} // namespace tessaly
