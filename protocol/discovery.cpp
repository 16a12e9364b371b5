#include "protocol/discovery.h"

namespace tessaly {

// Placeholder until discovery lands.
int32_t SearchCameras(std::vector<CameraInfo>& records, const char*)
{
    records.clear();
    return 1;
}

} // namespace tessaly
