// A scripted camera on 127.0.0.1 for the exchange tests: it accepts one connection, reads the
// request, then plays its steps (write, pause, close, reset). Every wait is bounded.
#pragma once

#include "base/unique_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::test {

struct PeerStep
{
    enum Kind { Write, Close, Reset };
    Kind kind = Write;
    std::string bytes;
    int pauseBeforeMs = 0;
    int repeat = 1; // written this many times, each after the pause (ends early when the client leaves)
};

inline PeerStep Send(std::string bytes, int pauseBeforeMs = 0, int repeat = 1)
{
    return PeerStep { PeerStep::Write, std::move(bytes), pauseBeforeMs, repeat };
}
inline PeerStep CloseNow(int pauseBeforeMs = 0)
{
    return PeerStep { PeerStep::Close, {}, pauseBeforeMs, 1 };
}
inline PeerStep ResetNow(int pauseBeforeMs = 0)
{
    return PeerStep { PeerStep::Reset, {}, pauseBeforeMs, 1 };
}

class ScriptedPeer
{
public:
    // waitForRequest: read a whole request (head and Content-Length body) before the steps.
    explicit ScriptedPeer(std::vector<PeerStep> steps, bool waitForRequest = true)
        : m_steps(std::move(steps))
        , m_waitForRequest(waitForRequest)
    {
        m_listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener.get(), 4) != 0
            || ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() { Finish(); }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return m_port; }

    // A blocking client socket connected to the peer, or an invalid one.
    UniqueFd Connect() const
    {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            fd.reset();
        return fd;
    }

    // Ends the script and waits for the peer's thread; then Request() is complete.
    void Finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::string& Request() const { return m_request; }

private:
    using Clock = std::chrono::steady_clock;

    // Waits up to `ms` for input; drops what comes. Returns false when the client has gone.
    bool Pause(int fd, int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (m_stop)
                return false;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return true;
            pollfd watch { fd, POLLIN, 0 };
            if (::poll(&watch, 1, static_cast<int>(std::min<long long>(left, 20))) > 0) {
                char scratch[512];
                if (::recv(fd, scratch, sizeof(scratch), MSG_DONTWAIT) == 0)
                    return false;
            }
        }
    }

    void ReadRequest(int fd)
    {
        const auto until = Clock::now() + std::chrono::seconds(3);
        while (!m_stop && Clock::now() < until) {
            size_t headEnd = m_request.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                size_t bodyLength = 0;
                size_t field = m_request.find("Content-Length: ");
                if (field != std::string::npos && field < headEnd)
                    bodyLength = std::stoul(m_request.substr(field + 16));
                if (m_request.size() >= headEnd + 4 + bodyLength)
                    return;
            }
            pollfd watch { fd, POLLIN, 0 };
            if (::poll(&watch, 1, 20) <= 0)
                continue;
            char chunk[4096];
            ssize_t received = ::recv(fd, chunk, sizeof(chunk), 0);
            if (received <= 0)
                return;
            m_request.append(chunk, static_cast<size_t>(received));
        }
    }

    void Run()
    {
        UniqueFd connection;
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (!m_stop && Clock::now() < until && !connection.valid()) {
            pollfd watch { m_listener.get(), POLLIN, 0 };
            if (::poll(&watch, 1, 20) > 0)
                connection.reset(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        }
        if (!connection.valid())
            return;
        if (m_waitForRequest)
            ReadRequest(connection.get());
        for (const PeerStep& step : m_steps) {
            for (int i = 0; i < step.repeat; ++i) {
                if (!Pause(connection.get(), step.pauseBeforeMs))
                    return;
                if (step.kind == PeerStep::Close)
                    return;
                if (step.kind == PeerStep::Reset) {
                    linger hard { 1, 0 }; // close with RST
                    ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
                    return;
                }
                if (::send(connection.get(), step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL)
                    != static_cast<ssize_t>(step.bytes.size()))
                    return;
            }
        }
        // Stay connected (reading and dropping) until the client leaves or the test ends.
        Pause(connection.get(), 10000);
    }

    std::vector<PeerStep> m_steps;
    bool m_waitForRequest;
    UniqueFd m_listener;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    std::string m_request;
    std::thread m_thread;
};

} // namespace tessaly::test
