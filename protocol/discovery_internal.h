// The per-datagram step of the discovery search, shared by the search loop, the collector, the
// fuzzer and the benchmarks.
#pragma once

#include "protocol/camera_info.h"

#include <cstddef>

namespace tessaly::discovery_internal {

// The largest REPLY the search reads; a longer datagram is skipped whole.
inline constexpr size_t kReplyLimit = 512;

enum class ReplyVerdict {
    Skipped, // not a REPLY: too long, empty, no "REPLY" start or no "\r\n"
    Dropped, // a REPLY for another serial number, a repeat of an accepted one, or the cap was reached
    Accepted, // appended to the records
    OutOfMemory, // accepted, but the array could not grow for the next one: the search ends
};

// Capacity that a search's record array starts with: 2 in targeted mode, 10 otherwise.
size_t InitialRecordCapacity(const char* serial);

// Whether `serial` asks for one camera (not null and not empty).
bool IsTargeted(const char* serial);

// Reads one datagram as recv delivered it: `length` is its full size (it may exceed
// kReplyLimit, then the datagram is skipped). `datagram` must have room for
// min(length, kReplyLimit) + 1 bytes: a NUL is written behind the bytes and the text is cut in
// place. On true `record` holds the reply's 18 fields, every byte behind each text zero; on
// false (not a REPLY) `record` is untouched. Never throws.
bool ParseReplyDatagram(char* datagram, size_t length, CameraInfo& record);

} // namespace tessaly::discovery_internal
