// The records of one search as its replies arrive: the parse of each datagram, the targeted-mode
// filter, the duplicate test on (sn, ip) and the record cap.
#pragma once

#include "protocol/camera_info.h"
#include "protocol/discovery.h"
#include "protocol/discovery_internal.h"

#include <cstddef>
#include <vector>

namespace tessaly {

class ReplyCollector
{
public:
    // `serial` null or empty accepts every serial number; it must outlive the collector.
    // `expectedRecords` sizes the first reservation (0: the search's usual start).
    explicit ReplyCollector(const char* serial, size_t expectedRecords = 0);

    // Handles one datagram as recv delivered it: `length` is its full size (it may exceed
    // kReplyLimit; the datagram is then skipped). `datagram` must have room for
    // min(length, kReplyLimit) + 1 bytes: a NUL is written behind the bytes and the text is cut
    // in place. An accepted record remembers `card`. Never throws: OutOfMemory when the record
    // could not be kept, and the search then ends.
    discovery_internal::ReplyVerdict Offer(char* datagram, size_t length, const ReplyCard& card);

    // Whether kMaxRecordsPerSearch records were accepted: every later reply is dropped.
    bool Full() const { return m_records.size() >= kMaxRecordsPerSearch; }
    size_t Count() const { return m_records.size(); }

    // Hand the records (arrival order) and their cards out; the collector is empty afterwards.
    std::vector<CameraInfo> TakeRecords();
    std::vector<ReplyCard> TakeCards();

private:
    const char* m_serial;
    std::vector<CameraInfo> m_records;
    std::vector<ReplyCard> m_cards;
};

} // namespace tessaly
