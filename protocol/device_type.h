// The device type query: "cfgsvr -list" over TCP to the camera's service port.
#pragma once

#include "protocol/camera_info.h"

namespace tessaly {

// Connects to camera.ip on the low 16 bits of camera.portctp (500 ms), runs cfgsvr and stores
// the reply's typeid in camera.typeId. Reports nothing: any failure leaves typeId as it was
// (0 for the records it is called on). The socket is closed on every path.
void QueryDeviceType(CameraInfo& camera);

} // namespace tessaly
