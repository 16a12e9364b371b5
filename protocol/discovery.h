// Camera discovery: the SEARCH / HELO broadcast and the REPLY datagrams.
#pragma once

#include "protocol/camera_info.h"

#include <cstdint>
#include <vector>

namespace tessaly {

constexpr uint16_t DISCOVERY_PORT = 7999;

// Broadcasts SEARCH (or HELO for a non-empty `serial`) twice on port 7999 and collects the
// REPLY datagrams into `records`, in arrival order, without duplicates. Each pass ends when the
// port has been quiet for 250 ms, and after 3 s at the latest. Returns 1 when the search ran
// (records then holds what answered, possibly nothing; if memory ran out, what was gathered
// until then) and 0 when no socket or no record array could be had (records is then left
// exactly as it was).
int32_t SearchCameras(std::vector<CameraInfo>& records, const char* serial);

} // namespace tessaly
