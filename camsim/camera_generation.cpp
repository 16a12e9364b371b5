#include "camsim/camera_generation.h"

#include <arpa/inet.h>
#include <cstdio>

namespace tessaly::camsim {

namespace {

// The dotted text of `host` (host byte order), which then moves on to the next address.
// x.y.z.0 and x.y.z.255 are left out so that every camera has an ordinary host address.
std::string TakeAddress(uint32_t& host)
{
    while ((host & 0xFF) == 0 || (host & 0xFF) == 0xFF)
        ++host;
    in_addr address { htonl(host++) };
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The template's settings, ready for more to be appended.
std::string StartSettings(const GeneratedCameras& how)
{
    return how.templateSettings.empty() ? std::string() : how.templateSettings + ",";
}

// The settings of generated camera `index`: its serial, name and addresses follow the patterns.
std::string GeneratedSettings(const GeneratedCameras& how, uint32_t index, uint32_t& host, uint32_t& wlanHost)
{
    char sn[128], name[128];
    // The patterns come from the command line of a test tool; %u is the one conversion.
    std::snprintf(sn, sizeof sn, how.snPattern.c_str(), index);
    std::snprintf(name, sizeof name, how.namePattern.c_str(), index);
    std::string settings = StartSettings(how) + "sn=" + sn + ",ip=" + TakeAddress(host) + ",netmask=" + how.netmask
        + ",portctp=" + std::to_string(how.port);
    // The name goes through the escaping rule, so commas in a pattern survive.
    settings += ",name=";
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == ',' || *c == '\\')
            settings += '\\';
        settings += *c;
    }
    if (how.wireless)
        settings += ",wlan=" + TakeAddress(wlanHost) + ",wlan.netmask=" + how.netmask;
    return settings;
}

// The settings of generated ONVIF-only camera `index`.
std::string OnvifSettingsText(const GeneratedCameras& how, uint32_t index, uint32_t& host)
{
    char sn[32];
    std::snprintf(sn, sizeof sn, "ONVIF%05u", index);
    return StartSettings(how) + "onvif=only,sn=" + sn + ",name=ONVIF Camera " + std::to_string(index)
        + ",ip=" + TakeAddress(host) + ",netmask=" + how.netmask;
}

bool AddCamera(const std::string& settings, const std::string& defaultPassword, std::vector<SimCamera>& cameras,
               std::string& error)
{
    SimCamera camera;
    if (!ParseCameraSettings(settings, defaultPassword, camera, error))
        return false;
    cameras.push_back(std::move(camera));
    return true;
}

} // namespace

bool GenerateCameras(const GeneratedCameras& how, const std::string& defaultPassword, std::vector<SimCamera>& cameras,
                     std::string& error)
{
    in_addr base {}, wlanBase {}, onvifBase {};
    if (inet_pton(AF_INET, how.ipBase.c_str(), &base) != 1) {
        error = "bad --ip-base: " + how.ipBase;
        return false;
    }
    if (how.wireless && inet_pton(AF_INET, how.wlanIpBase.c_str(), &wlanBase) != 1) {
        error = "bad --wlan-ip-base: " + how.wlanIpBase;
        return false;
    }
    uint32_t host = ntohl(base.s_addr), wlanHost = ntohl(wlanBase.s_addr);
    for (uint32_t i = 0; i < how.count; ++i) {
        if (!AddCamera(GeneratedSettings(how, i, host, wlanHost), defaultPassword, cameras, error))
            return false;
    }
    if (how.onvifCount > 0 && inet_pton(AF_INET, how.onvifIpBase.c_str(), &onvifBase) != 1) {
        error = "bad --onvif-ip-base: " + how.onvifIpBase;
        return false;
    }
    uint32_t onvifHost = ntohl(onvifBase.s_addr);
    for (uint32_t i = 0; i < how.onvifCount; ++i) {
        if (!AddCamera(OnvifSettingsText(how, i, onvifHost), defaultPassword, cameras, error))
            return false;
    }
    return true;
}

bool BuildCameras(const std::vector<std::string>& settings, const GeneratedCameras& generated,
                  const std::string& defaultPassword, std::vector<SimCamera>& cameras, std::string& error)
{
    cameras.clear();
    for (const std::string& described : settings) {
        std::string why;
        if (!AddCamera(described, defaultPassword, cameras, why)) {
            error = "--camera " + described + ": " + why;
            return false;
        }
    }
    return GenerateCameras(generated, defaultPassword, cameras, error);
}

} // namespace tessaly::camsim
