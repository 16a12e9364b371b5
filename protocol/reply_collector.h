// The records of one search as its replies arrive: the parse of each datagram, the targeted-mode
// filter, the duplicate test on (sn, ip) and the record cap.
//
// Records stand in arrival order and the first of several equal (sn, ip) replies is the one kept.
// The duplicate test looks the pair up in a hash index beside the array, so each reply costs the
// same whatever the count; the array grows geometrically. Once kMaxRecordsPerSearch records are
// kept, later replies are dropped.
#pragma once

#include "protocol/camera_info.h"
#include "protocol/discovery.h"
#include "protocol/discovery_internal.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly {

class ReplyCollector
{
public:
    // `serial` null or empty accepts every serial number; it must outlive the collector.
    // `expectedRecords` sizes the first reservation (0: the search's usual start). Never throws:
    // a reservation that fails is retried by the first Offer.
    explicit ReplyCollector(const char* serial, size_t expectedRecords = 0);

    // Handles one datagram as recv delivered it: `length` is its full size (it may exceed
    // kReplyLimit; the datagram is then skipped). `datagram` must have room for
    // min(length, kReplyLimit) + 1 bytes: a NUL is written behind the bytes and the text is cut
    // in place. An accepted record remembers `card`. Never throws: OutOfMemory when the record
    // could not be kept or no room could be made for the next one, and the search then ends.
    discovery_internal::ReplyVerdict Offer(char* datagram, size_t length, const ReplyCard& card);

    // Whether kMaxRecordsPerSearch records were accepted: every later reply is dropped.
    bool Full() const { return m_records.size() >= kMaxRecordsPerSearch; }
    // Whether a reply that would have been a new record was dropped because the collector was full.
    bool Truncated() const { return m_truncated; }
    size_t Count() const { return m_records.size(); }

    // Hand the records (arrival order) and their cards out. After TakeRecords the collector holds
    // no records and repeats nothing; the cards stay until TakeCards.
    std::vector<CameraInfo> TakeRecords();
    std::vector<ReplyCard> TakeCards();

private:
    struct IndexSlot
    {
        uint32_t tag = 0; // the key hash's upper half, checked before the texts are compared
        uint32_t record = 0; // record index + 1; 0 marks a free slot
    };

    // Room for `capacity` records and cards; false when memory ran out (nothing lost).
    bool ReserveRecords(size_t capacity);
    // An index of `slots` slots (a power of two) holding every kept record; false when memory ran out.
    bool RebuildIndex(size_t slots);
    uint64_t KeyHash(const CameraInfo& record) const;
    // The slot that holds `record`'s (sn, ip), or the free slot where it belongs.
    size_t FindSlot(const CameraInfo& record, uint64_t hash) const;
    // Keeps a free record slot and the index at most half full; false when memory ran out.
    bool MakeRoomForNext();

    const char* m_serial;
    std::vector<CameraInfo> m_records;
    std::vector<ReplyCard> m_cards;
    std::vector<IndexSlot> m_index;
    uint64_t m_hashKey[2] = {};
    CameraInfo m_overflow {}; // parse target once the collector is full
    bool m_truncated = false;
};

} // namespace tessaly
