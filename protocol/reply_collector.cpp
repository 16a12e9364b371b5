#include "protocol/reply_collector.h"

#include <new>
#include <utility>

namespace tessaly {

ReplyCollector::ReplyCollector(const char* serial, size_t expectedRecords)
    : m_serial(serial)
{
    try {
        m_records.reserve(expectedRecords != 0 ? expectedRecords : discovery_internal::InitialRecordCapacity(serial));
    } catch (const std::bad_alloc&) {
    }
}

discovery_internal::ReplyVerdict ReplyCollector::Offer(char* datagram, size_t length, const ReplyCard& card)
{
    using discovery_internal::ReplyVerdict;
    if (Full())
        return ReplyVerdict::Dropped;
    if (m_records.size() == m_records.capacity()) {
        try {
            m_records.reserve(m_records.capacity() + 5);
        } catch (const std::bad_alloc&) {
            return ReplyVerdict::OutOfMemory;
        }
    }
    const ReplyVerdict verdict = discovery_internal::HandleReplyDatagram(datagram, length, m_serial, m_records);
    if (verdict == ReplyVerdict::Accepted || verdict == ReplyVerdict::OutOfMemory) {
        try {
            m_cards.push_back(card);
        } catch (const std::bad_alloc&) {
            m_records.pop_back();
            return ReplyVerdict::OutOfMemory;
        }
    }
    return verdict;
}

std::vector<CameraInfo> ReplyCollector::TakeRecords()
{
    return std::exchange(m_records, {});
}

std::vector<ReplyCard> ReplyCollector::TakeCards()
{
    return std::exchange(m_cards, {});
}

} // namespace tessaly
