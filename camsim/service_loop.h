// The loop that each of camsim's service threads runs (the CTP service ports and the ONVIF side):
// it waits for the descriptors that its service names, or the service's next deadline, or a
// wake-up from another thread, and hands the service what came.
#pragma once

#include "base/unique_fd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::camsim {

class ServiceLoop
{
public:
    using Clock = std::chrono::steady_clock;

    // A service's part of each round, called on the loop's thread.
    class Rounds
    {
    public:
        virtual ~Rounds() = default;
        // Takes what other threads handed over, appends the descriptors to wait for to `watches`
        // and returns when to wake at the latest.
        virtual Clock::time_point Prepare(Clock::time_point now, std::vector<pollfd>& watches) = 0;
        // Handles what the wait found: `watches` are those Prepare appended, with their events.
        virtual void Dispatch(std::span<const pollfd> watches) = 0;
    };

    ServiceLoop() = default;
    ~ServiceLoop(); // stops
    ServiceLoop(const ServiceLoop&) = delete;
    ServiceLoop& operator=(const ServiceLoop&) = delete;

    // Starts the thread that runs `rounds` until Stop (or until the wait itself fails). Returns
    // false with the reason in `error` when the wake-up descriptor cannot be made.
    bool Start(Rounds& rounds, std::string& error);
    // Starts a new round at once, for what another thread handed over. Thread-safe.
    void Wake();
    // Ends the rounds and waits for the thread. Does nothing when it is not running.
    void Stop();

private:
    void Run(Rounds& rounds);

    UniqueFd m_wake; // an eventfd
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

// A non-blocking listening TCP socket on `address` (network byte order) and `port`, or an
// invalid one with the reason in `error`.
UniqueFd ListenTcp(uint32_t address, uint16_t port, std::string& error);

} // namespace tessaly::camsim
