/*
 * Runs a service's rounds on a thread of their own and makes listening TCP sockets. In each round
 * the service names its descriptors and deadline, poll waits for these or for a wake-up, and the
 * service is handed what the wait found. An eventfd heads the poll list, so that Wake and Stop can
 * cut a wait short from another thread. Start comes before Wake, and the rounds object must live
 * until Stop returns.
 */
#include "camsim/service_loop.h"

#include "camsim/event_log.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::camsim {

ServiceLoop::~ServiceLoop()
{
    Stop();
}

bool ServiceLoop::Start(Rounds& rounds, std::string& error)
{
    m_wake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_wake.valid()) {
        error = std::string("cannot create an eventfd: ") + std::strerror(errno);
        return false;
    }
    // Cleared before the thread exists; otherwise a loop started again after Stop would find the
    // old flag and end at once.
    m_stopping.store(false);
    m_thread = std::thread([this, &rounds] { Run(rounds); });
    return true;
}

void ServiceLoop::Wake()
{
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(m_wake.get(), &one, sizeof one);
}

void ServiceLoop::Stop()
{
    if (!m_thread.joinable())
        return;
    // The flag goes up before the wake-up: a loop woken first could find it still down and go back
    // to waiting.
    m_stopping.store(true);
    Wake();
    m_thread.join();
}

void ServiceLoop::Run(Rounds& rounds)
{
    std::vector<pollfd> watches;
    while (!m_stopping.load()) {
        watches.clear();
        watches.push_back({ m_wake.get(), POLLIN, 0 });
        const Clock::time_point now = Clock::now();
        const Clock::time_point wakeAt = rounds.Prepare(now, watches);
        // Rounded up, so that a deadline is never met a little early and waited for twice.
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count();
        const int timeout = wakeAt <= now ? 0 : static_cast<int>(waitMs) + 1;
        const int ready = poll(watches.data(), watches.size(), timeout);
        if (ready < 0 && errno != EINTR)
            return;
        // One read sets the eventfd's count back to zero, however many wakes added up. Left
        // unread, it would end each later poll at once.
        if (watches[0].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] ssize_t ignored = read(m_wake.get(), &count, sizeof count);
        }
        if (m_stopping.load())
            return;
        rounds.Dispatch(std::span<const pollfd>(watches).subspan(1));
    }
}

UniqueFd ListenTcp(uint32_t address, uint16_t port, std::string& error)
{
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        error = std::string("cannot create a TCP socket: ") + std::strerror(errno);
        return fd;
    }
    int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = address;
    where.sin_port = htons(port);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || listen(fd.get(), 64) != 0) {
        error = "cannot listen on " + AddressText(address, port) + ": " + std::strerror(errno);
        fd.reset();
    }
    return fd;
}

} // namespace tessaly::camsim
