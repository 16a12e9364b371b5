// One received discovery datagram, exactly as recvfrom delivered it, through the search's
// collector: untargeted and targeted, into collectors that already hold records.
#include "protocol/reply_collector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using tessaly::ReplyCard;
using tessaly::ReplyCollector;
using tessaly::discovery_internal::kReplyLimit;

namespace {

void OfferOnce(const uint8_t* data, size_t size, ReplyCollector& collector)
{
    // The search receives at most kReplyLimit bytes and learns the full length from MSG_TRUNC; the
    // heap copy is exactly what it holds plus the byte for the NUL, so ASan sees any overread.
    const size_t kept = std::min(size, kReplyLimit);
    std::unique_ptr<char[]> buffer(new char[kept + 1]);
    std::memcpy(buffer.get(), data, kept);
    collector.Offer(buffer.get(), size, ReplyCard {});
}

void OfferText(const char* text, ReplyCollector& collector)
{
    OfferOnce(reinterpret_cast<const uint8_t*>(text), std::strlen(text), collector);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReplyCollector collector(nullptr);
    OfferText("REPLY * CTP/1.0\r\nsn=CAM1\r\nip=10.0.0.1\r\n\r\n", collector);
    OfferText("REPLY\r\n", collector);
    OfferOnce(data, size, collector);
    OfferOnce(data, size, collector); // the same datagram again is a repeat
    collector.TakeRecords();
    collector.TakeCards();

    ReplyCollector targeted("CAM1");
    OfferText("REPLY * CTP/1.0\r\nsn=CAM1\r\nip=10.0.0.1\r\n\r\n", targeted);
    OfferOnce(data, size, targeted);
    return 0;
}
