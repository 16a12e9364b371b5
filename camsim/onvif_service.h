// The simulated cameras' ONVIF side on the network: the WS-Discovery responder on UDP port 3702
// and every camera's device service over HTTP/1.1, served from one background thread.
#pragma once

#include "camsim/onvif_device.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::camsim {

class OnvifService
{
public:
    struct Log
    {
        std::function<void(const std::string&)> line; // called from the service's thread
        std::function<void()> flush;
        // After a reboot: camera `index` (among camsim's) now has these settings. From the
        // service's thread, so that a camera that also speaks CTP answers there with them too.
        std::function<void(size_t index, const onvif::NetworkSettings&)> rebooted;
    };

    OnvifService();
    ~OnvifService(); // stops the thread and closes every socket
    OnvifService(const OnvifService&) = delete;
    OnvifService& operator=(const OnvifService&) = delete;

    // Opens port 3702 (joined to 239.255.255.250 on every card but the loopback; with
    // `loopbackOnly`, 127.0.0.1 only and no group) and each camera's HTTP port on its own
    // address, then serves from a thread. Returns false with a reason in `error` when a socket
    // cannot be opened; nothing is served then. `seed` fixes the answers' random delays.
    bool Start(std::vector<onvif::Camera> cameras, bool loopbackOnly, unsigned seed, Log log, std::string& error);
    // The number of HTTP ports that listen.
    size_t listening() const;
    // Camera `index` (among camsim's) took new settings by CTP, as if it had restarted: its
    // HTTP port moves and it says Hello. Thread-safe; does nothing for a camera without ONVIF.
    void Restarted(size_t index, const onvif::NetworkSettings& network);
    void Stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tessaly::camsim
