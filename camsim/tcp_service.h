// The simulated camera's service port: the CTP type query (cfgsvr -list) and a small web page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::camsim {

// How a camera's service port misbehaves, for the tests that need it.
enum class TcpFault {
    None, // answers as a sound camera does
    Silent, // accepts and never answers
    CloseAtOnce, // accepts and closes at once
    Interim100, // sends interim 100 replies before (or instead of) the answer
    Endless100, // sends an interim 100 reply every second for a minute, and never the answer
    Busy503, // answers 503 with a Retry-After header
    SplitBody, // sends the reply head and the body in separate writes
    Trickle, // sends the reply a few bytes at a time, slowly
};

struct TcpEndpoint
{
    uint32_t address = 0; // IPv4, network byte order; must be local to camsim's namespace
    uint16_t port = 0; // host byte order
    std::string typeIdText; // the value of the body's typeid line ("5", "0x1F"); empty leaves the line out
    std::string name; // shown on the web page (escaped there)
    TcpFault fault = TcpFault::None;
};

// Serves every endpoint on its own listening socket from a background thread.
class TcpService
{
public:
    TcpService();
    ~TcpService(); // stops the thread and closes every socket
    TcpService(const TcpService&) = delete;
    TcpService& operator=(const TcpService&) = delete;

    // Binds and listens on every endpoint, then starts serving. Returns false with a reason in
    // `error` when a socket cannot be bound; nothing is served then.
    bool Start(const std::vector<TcpEndpoint>& endpoints, std::string& error);
    // Moves endpoint `index` to its new settings (a camera that took new settings restarts
    // its service there). Returns false with a reason when the new socket cannot be bound.
    bool Update(size_t index, const TcpEndpoint& endpoint, std::string& error);
    void Stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tessaly::camsim
