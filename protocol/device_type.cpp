#include "protocol/device_type.h"

namespace tessaly {

// Placeholder until the type query lands.
void QueryDeviceType(CameraInfo&) {}

} // namespace tessaly
