// The per-datagram step of the discovery search, shared by the search loop and the fuzzer.
#pragma once

#include "protocol/camera_info.h"

#include <cstddef>
#include <vector>

namespace tessaly::discovery_internal {

// The largest REPLY the search reads; a longer datagram is skipped whole.
inline constexpr size_t kReplyLimit = 512;

enum class ReplyVerdict {
    Skipped, // not a REPLY: too long, empty, no "REPLY" start or no "\r\n"
    Dropped, // a REPLY for another serial number, or a repeat of an accepted one
    Accepted, // appended to `found`
    OutOfMemory, // accepted, but the array could not grow for the next one: the search ends
};

// Capacity that a search's record array starts with: 2 in targeted mode, 10 otherwise.
size_t InitialRecordCapacity(const char* serial);

// Handles one datagram as recvfrom delivered it: `length` bytes at `datagram`, where `length`
// is the datagram's full size (it may exceed kReplyLimit, then the datagram is skipped).
// `datagram` must have room for min(length, kReplyLimit) + 1 bytes: a NUL is written behind
// the bytes and the text is cut in place. `serial` null or empty accepts every serial number.
// `found` must have spare capacity on entry (the search keeps one free slot); an accepted
// record is appended, and the array grows by 5 when full. Never throws.
ReplyVerdict HandleReplyDatagram(char* datagram, size_t length, const char* serial, std::vector<CameraInfo>& found);

} // namespace tessaly::discovery_internal
