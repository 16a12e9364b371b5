#include "protocol/reply_collector.h"

#include "protocol/field_parser.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <sys/random.h>
#include <utility>

namespace tessaly {

namespace discovery_internal {

namespace {

// The text behind a REPLY's first line, the datagram cut behind its bytes; null when the
// datagram is not a REPLY.
char* ReplyBody(char* datagram, size_t length)
{
    if (length < 5 || length > kReplyLimit || std::memcmp(datagram, "REPLY", 5) != 0)
        return nullptr;
    datagram[length] = '\0';
    // A NUL inside the datagram ends its text, as it would for any C-string reader.
    char* lineEnd = std::strstr(datagram, "\r\n");
    return lineEnd == nullptr ? nullptr : lineEnd + 2;
}

// Parses `body` into `record`, which must be all zero: the parse clears only the first byte of
// each text field, and records handed out must not carry old bytes behind their texts.
void ParseReplyBody(char* body, CameraInfo& record)
{
    FieldSpec table[kCameraFieldCount];
    FillCameraFieldTable(record, table);
    ParseFields(body, table, kCameraFieldCount, 0);
}

} // namespace

bool IsTargeted(const char* serial)
{
    return serial != nullptr && serial[0] != '\0';
}

size_t InitialRecordCapacity(const char* serial)
{
    return IsTargeted(serial) ? 2 : 10;
}

bool ParseReplyDatagram(char* datagram, size_t length, CameraInfo& record)
{
    char* body = ReplyBody(datagram, length);
    if (body == nullptr)
        return false;
    record = CameraInfo {};
    ParseReplyBody(body, record);
    return true;
}

} // namespace discovery_internal

namespace {

using discovery_internal::ReplyVerdict;

constexpr size_t kSmallestIndex = 16;

uint64_t RotateLeft(uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

void SipRound(uint64_t (&v)[4])
{
    v[0] += v[1];
    v[1] = RotateLeft(v[1], 13) ^ v[0];
    v[0] = RotateLeft(v[0], 32);
    v[2] += v[3];
    v[3] = RotateLeft(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = RotateLeft(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = RotateLeft(v[1], 17) ^ v[2];
    v[2] = RotateLeft(v[2], 32);
}

// SipHash-1-3: a keyed hash, so that a flood of crafted replies cannot aim at one chain of the
// index and make the duplicate test slow again.
uint64_t SipHash13(const uint64_t (&key)[2], const unsigned char* bytes, size_t length)
{
    uint64_t v[4] = { key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL, key[0] ^ 0x6c7967656e657261ULL,
                      key[1] ^ 0x7465646279746573ULL };
    size_t offset = 0;
    for (; offset + 8 <= length; offset += 8) {
        uint64_t word = 0;
        for (int i = 7; i >= 0; --i)
            word = (word << 8) | bytes[offset + static_cast<size_t>(i)];
        v[3] ^= word;
        SipRound(v);
        v[0] ^= word;
    }
    uint64_t last = static_cast<uint64_t>(length) << 56;
    for (size_t i = 0; offset + i < length; ++i)
        last |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    v[3] ^= last;
    SipRound(v);
    v[0] ^= last;
    v[2] ^= 0xff;
    SipRound(v);
    SipRound(v);
    SipRound(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

bool SameKey(const CameraInfo& a, const CameraInfo& b)
{
    return std::strncmp(a.ip, b.ip, sizeof a.ip) == 0 && std::strncmp(a.sn, b.sn, sizeof a.sn) == 0;
}

size_t IndexSlotsFor(size_t records)
{
    size_t slots = kSmallestIndex;
    while (slots < 2 * (records + 1))
        slots *= 2;
    return slots;
}

} // namespace

ReplyCollector::ReplyCollector(const char* serial, size_t expectedRecords)
    : m_serial(serial)
{
    if (getrandom(m_hashKey, sizeof m_hashKey, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof m_hashKey)) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        m_hashKey[0] = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^ reinterpret_cast<uintptr_t>(this);
        m_hashKey[1] = static_cast<uint64_t>(now.tv_sec) * 0xC2B2AE3D27D4EB4FULL ^ reinterpret_cast<uintptr_t>(&now);
    }
    const size_t first
        = std::min(expectedRecords != 0 ? expectedRecords : discovery_internal::InitialRecordCapacity(serial),
                   kMaxRecordsPerSearch);
    if (ReserveRecords(first))
        RebuildIndex(IndexSlotsFor(first));
}

bool ReplyCollector::ReserveRecords(size_t capacity)
{
    try {
        m_records.reserve(capacity);
        m_cards.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool ReplyCollector::RebuildIndex(size_t slots)
{
    std::vector<IndexSlot> index;
    try {
        index.resize(slots);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // The slot's tag is the low half of the key hash, so a rebuild needs no hashing.
    const size_t mask = slots - 1;
    for (const IndexSlot& slot : m_index) {
        if (slot.record == 0)
            continue;
        size_t position = slot.tag & mask;
        while (index[position].record != 0)
            position = (position + 1) & mask;
        index[position] = slot;
    }
    m_index = std::move(index);
    return true;
}

uint64_t ReplyCollector::KeyHash(const CameraInfo& record) const
{
    // sn, a NUL, ip: the NUL keeps ("AB", "C") apart from ("A", "BC").
    unsigned char key[sizeof record.sn + sizeof record.ip];
    const size_t snLength = strnlen(record.sn, sizeof record.sn);
    const size_t ipLength = strnlen(record.ip, sizeof record.ip);
    std::memcpy(key, record.sn, snLength);
    key[snLength] = 0;
    std::memcpy(key + snLength + 1, record.ip, ipLength);
    return SipHash13(m_hashKey, key, snLength + 1 + ipLength);
}

size_t ReplyCollector::FindSlot(const CameraInfo& record, uint64_t hash) const
{
    const uint32_t tag = static_cast<uint32_t>(hash);
    const size_t mask = m_index.size() - 1;
    size_t position = tag & mask;
    for (;;) {
        const IndexSlot& slot = m_index[position];
        if (slot.record == 0 || (slot.tag == tag && SameKey(m_records[slot.record - 1], record)))
            return position;
        position = (position + 1) & mask;
    }
}

bool ReplyCollector::MakeRoomForNext()
{
    if (Full())
        return true;
    if (m_records.size() == m_records.capacity() || m_cards.size() == m_cards.capacity()) {
        const size_t grown = std::max(2 * m_records.capacity(), discovery_internal::InitialRecordCapacity(m_serial));
        if (!ReserveRecords(std::min(grown, kMaxRecordsPerSearch)))
            return false;
    }
    if (2 * (m_records.size() + 1) > m_index.size())
        return RebuildIndex(IndexSlotsFor(m_records.size()));
    return true;
}

ReplyVerdict ReplyCollector::Offer(char* datagram, size_t length, const ReplyCard& card)
{
    char* body = discovery_internal::ReplyBody(datagram, length);
    if (body == nullptr)
        return ReplyVerdict::Skipped;
    const bool targeted = discovery_internal::IsTargeted(m_serial);

    if (Full()) {
        m_overflow = CameraInfo {};
        discovery_internal::ParseReplyBody(body, m_overflow);
        if (targeted && std::strcmp(m_overflow.sn, m_serial) != 0)
            return ReplyVerdict::Dropped;
        if (m_index[FindSlot(m_overflow, KeyHash(m_overflow))].record == 0)
            m_truncated = true;
        return ReplyVerdict::Dropped;
    }
    // Only after a failed reservation or TakeRecords is there no free slot here.
    if (!MakeRoomForNext())
        return ReplyVerdict::OutOfMemory;

    // Parsed straight into the next free slot: value-initialised, so all zero.
    CameraInfo& record = m_records.emplace_back();
    discovery_internal::ParseReplyBody(body, record);
    if (targeted && std::strcmp(record.sn, m_serial) != 0) {
        m_records.pop_back();
        return ReplyVerdict::Dropped;
    }
    const uint64_t hash = KeyHash(record);
    IndexSlot& slot = m_index[FindSlot(record, hash)];
    if (slot.record != 0) {
        m_records.pop_back(); // the first of equal replies stays
        return ReplyVerdict::Dropped;
    }
    slot.tag = static_cast<uint32_t>(hash);
    slot.record = static_cast<uint32_t>(m_records.size());
    m_cards.push_back(card); // cannot reallocate: reserved beside the records
    return MakeRoomForNext() ? ReplyVerdict::Accepted : ReplyVerdict::OutOfMemory;
}

std::vector<CameraInfo> ReplyCollector::TakeRecords()
{
    std::fill(m_index.begin(), m_index.end(), IndexSlot {});
    return std::exchange(m_records, {});
}

std::vector<ReplyCard> ReplyCollector::TakeCards()
{
    return std::exchange(m_cards, {});
}

} // namespace tessaly
