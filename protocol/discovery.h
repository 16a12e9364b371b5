// Camera discovery: the SEARCH / HELO broadcast and the REPLY datagrams.
#pragma once

#include "protocol/camera_info.h"

#include <cstdint>
#include <vector>

namespace tessaly {

constexpr uint16_t DISCOVERY_PORT = 7999;

// Broadcasts SEARCH (or HELO for a non-empty `serial`) twice on port 7999 and collects the
// REPLY datagrams into `records`, in arrival order, without duplicates. Returns 1 when the
// search ran (records then holds what answered, possibly nothing) and 0 when no socket could
// be created (records is then left exactly as it was).
int32_t SearchCameras(std::vector<CameraInfo>& records, const char* serial);

} // namespace tessaly
