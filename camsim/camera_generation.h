// The cameras camsim plays: those its command line describes one by one, then the generated ones.
#pragma once

#include "camsim/sim_camera.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::camsim {

struct GeneratedCameras
{
    uint32_t count = 0;
    std::string snPattern = "SIM%05u"; // printf pattern with the camera's index
    std::string namePattern = "Camera %u"; // likewise
    std::string ipBase = "10.10.0.1"; // consecutive addresses from here (x.y.z.0 and .255 skipped)
    std::string netmask = "255.255.0.0";
    bool wireless = false; // a second interface wlan0 from wlanIpBase
    std::string wlanIpBase = "172.20.0.1";
    int port = 80;
    std::string templateSettings; // applied to each generated camera before its own values
    uint32_t onvifCount = 0; // then this many ONVIF-only cameras
    std::string onvifIpBase = "10.10.128.1"; // consecutive addresses from here, as above
};

// Appends the generated cameras. Returns false with a reason for a bad pattern or address.
bool GenerateCameras(const GeneratedCameras& how, const std::string& defaultPassword, std::vector<SimCamera>& cameras,
                     std::string& error);

// Sets `cameras` to one camera for each of `settings` (ParseCameraSettings), then the generated
// ones. Fails with the reason in `error` ("--camera SETTINGS: why" for a described camera).
bool BuildCameras(const std::vector<std::string>& settings, const GeneratedCameras& generated,
                  const std::string& defaultPassword, std::vector<SimCamera>& cameras, std::string& error);

} // namespace tessaly::camsim
