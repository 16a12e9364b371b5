// The device type query: "cfgsvr -list" over TCP to the camera's service port.
#pragma once

#include "protocol/camera_info.h"

#include <cstdint>

namespace tessaly {

// How a type query ended, so that its caller can say what happened.
enum class TypeQueryEnd {
    Answered, // the reply named a type other than 0; it is in the record
    NotAnAddress, // the record's ip is no dotted address, or 0.0.0.0: nothing was tried
    NoSocket, // no TCP socket could be had
    ConnectionRefused, // the connection was refused or failed (no route, reset)
    ConnectTimedOut, // the connection was not made within the connection wait
    ReplyTimedOut, // connected, but no reply within the reply wait
    NoType, // a reply came without a type: not 200, malformed, or no typeid line (or typeid 0)
};

struct TypeQueryOutcome
{
    TypeQueryEnd end = TypeQueryEnd::NotAnAddress;
    uint16_t port = 0; // the port asked: the low 16 bits of portctp
    int waitedMs = 0; // for ConnectTimedOut and ReplyTimedOut: the wait that ran out
};

// The query's waits: the connection's (500 ms) and the reply's (5000 ms). The reply wait bounds
// the whole reply, interim 100 replies included, so that a camera that keeps sending them holds
// the caller no longer than one that says nothing.
inline constexpr int kTypeConnectTimeoutMs = 500;
inline constexpr int kTypeReplyTimeoutMs = 5000;

// Connects to camera.ip on the low 16 bits of camera.portctp, runs cfgsvr and stores the reply's
// typeid in camera.typeId. Any failure leaves typeId as it was (0 for the records it is called
// on) and says how the query ended. The socket is closed on every path. Never throws.
TypeQueryOutcome QueryDeviceType(CameraInfo& camera);

} // namespace tessaly
