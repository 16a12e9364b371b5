// Test helper: one way to write a camera record, naming only the fields a test cares about.
//
//   CameraInfo camera = test::CameraRecord({ .sn = "CAM1", .ip = "10.77.0.21", .typeId = 5 });
#pragma once

#include "protocol/camera_info.h"

#include <cstdint>
#include <cstdio>

namespace tessaly::test {

// The texts and numbers a test gives; every field not named stays empty or 0.
struct CameraFields
{
    const char* sn = "";
    const char* ip = "";
    const char* name = "";
    const char* mac = "";
    const char* intf = "";
    const char* netmask = "";
    const char* gw = "";
    int32_t typeId = 0;
    int32_t portctp = 0;
};

// A record that holds `fields`, each text cut to its field's size (always NUL-terminated).
inline CameraInfo CameraRecord(const CameraFields& fields)
{
    CameraInfo record {};
    std::snprintf(record.sn, sizeof record.sn, "%s", fields.sn);
    std::snprintf(record.ip, sizeof record.ip, "%s", fields.ip);
    std::snprintf(record.name, sizeof record.name, "%s", fields.name);
    std::snprintf(record.mac, sizeof record.mac, "%s", fields.mac);
    std::snprintf(record.intf, sizeof record.intf, "%s", fields.intf);
    std::snprintf(record.netmask, sizeof record.netmask, "%s", fields.netmask);
    std::snprintf(record.gw, sizeof record.gw, "%s", fields.gw);
    record.typeId = fields.typeId;
    record.portctp = fields.portctp;
    return record;
}

// The short form most tests use: serial number, address and name, nothing else.
inline CameraInfo Camera(const char* sn, const char* ip, const char* name = "cam")
{
    return CameraRecord({ .sn = sn, .ip = ip, .name = name });
}

} // namespace tessaly::test
