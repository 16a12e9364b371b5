#include "protocol/camera_info.h"

namespace tessaly {

namespace {

template<size_t N> FieldSpec CharsField(const char* key, char (&buffer)[N])
{
    return FieldSpec { key, FT_CHARS, buffer, static_cast<int32_t>(N), nullptr };
}

FieldSpec IntField(const char* key, int32_t& target)
{
    return FieldSpec { key, FT_INT, &target, 0, nullptr };
}

} // namespace

void FillCameraFieldTable(CameraInfo& r, FieldSpec (&table)[kCameraFieldCount])
{
    table[0] = CharsField("name", r.name);
    table[1] = CharsField("sn", r.sn);
    table[2] = IntField("typeid", r.typeId);
    table[3] = CharsField("intf", r.intf);
    table[4] = CharsField("ip", r.ip);
    table[5] = CharsField("netmask", r.netmask);
    table[6] = IntField("portctp", r.portctp);
    table[7] = CharsField("mdns", r.mdns);
    table[8] = CharsField("sdns", r.sdns);
    table[9] = CharsField("ddnsusr", r.ddnsusr);
    table[10] = CharsField("ddnsp", r.ddnsp);
    table[11] = CharsField("ddn", r.ddn);
    table[12] = CharsField("gw", r.gw);
    table[13] = CharsField("mac", r.mac);
    table[14] = CharsField("version", r.version);
    table[15] = IntField("dhcpen", r.dhcpen);
    table[16] = IntField("extport", r.extport);
    table[17] = CharsField("extip", r.extip);
}

} // namespace tessaly
