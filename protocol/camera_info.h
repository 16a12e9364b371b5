// What one camera interface reported in a discovery reply.
#pragma once

#include "protocol/field_parser.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tessaly {

// Fields in the order and sizes of the discovery reply's keys. Plain memory: records are
// copied and moved as bytes, so the search may grow its array while it fills it.
struct CameraInfo
{
    char name[50];
    char sn[40];
    int32_t typeId; // key "typeid"
    char intf[16];
    char ip[16];
    char netmask[16];
    int32_t portctp;
    int32_t dhcpen;
    char mdns[16];
    char sdns[16];
    char ddnsusr[24];
    char ddnsp[64];
    char ddn[64];
    char mac[20];
    char gw[16];
    char version[48];
    int32_t extport;
    char extip[16];
};

static_assert(std::is_trivially_copyable_v<CameraInfo>);
static_assert(std::is_standard_layout_v<CameraInfo>);
static_assert(sizeof(CameraInfo::name) == 50 && sizeof(CameraInfo::sn) == 40 && sizeof(CameraInfo::intf) == 16);
static_assert(sizeof(CameraInfo::ip) == 16 && sizeof(CameraInfo::netmask) == 16 && sizeof(CameraInfo::mdns) == 16);
static_assert(sizeof(CameraInfo::sdns) == 16 && sizeof(CameraInfo::ddnsusr) == 24 && sizeof(CameraInfo::ddnsp) == 64);
static_assert(sizeof(CameraInfo::ddn) == 64 && sizeof(CameraInfo::mac) == 20 && sizeof(CameraInfo::gw) == 16);
static_assert(sizeof(CameraInfo::version) == 48 && sizeof(CameraInfo::extip) == 16);
static_assert(sizeof(CameraInfo::typeId) == 4 && sizeof(CameraInfo::portctp) == 4 && sizeof(CameraInfo::dhcpen) == 4
              && sizeof(CameraInfo::extport) == 4);
static_assert(offsetof(CameraInfo, name) < offsetof(CameraInfo, sn)
              && offsetof(CameraInfo, sn) < offsetof(CameraInfo, typeId)
              && offsetof(CameraInfo, version) < offsetof(CameraInfo, extport)
              && offsetof(CameraInfo, extport) < offsetof(CameraInfo, extip));

inline constexpr int32_t kCameraFieldCount = 18;

// Aims the discovery reply's 18-entry table at `record`, in the reply parse's order
// (name, sn, typeid, intf, ip, netmask, portctp, mdns, sdns, ddnsusr, ddnsp, ddn, gw, mac,
// version, dhcpen, extport, extip), every `value` null. Cannot fail.
void FillCameraFieldTable(CameraInfo& record, FieldSpec (&table)[kCameraFieldCount]);

} // namespace tessaly
