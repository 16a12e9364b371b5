// The loop that camsim's service threads run, with a pipe for a socket: it hands the service the
// descriptors that became ready in the order the service named them, wakes for a deadline and
// for another thread, and neither spins nor outlives Stop.
#include "camsim/service_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessaly::camsim {
namespace {

using namespace std::chrono_literals;
using Clock = ServiceLoop::Clock;

// Watches a quiet pipe and a busy one; records every round.
class RecordingRounds : public ServiceLoop::Rounds
{
public:
    RecordingRounds(int quiet, int busy, Clock::duration deadline)
        : m_quiet(quiet)
        , m_busy(busy)
        , m_deadline(deadline)
    {
    }

    Clock::time_point Prepare(Clock::time_point now, std::vector<pollfd>& watches) override
    {
        watches.push_back({ m_quiet, POLLIN, 0 });
        watches.push_back({ m_busy, POLLIN, 0 });
        return now + m_deadline;
    }

    void Dispatch(std::span<const pollfd> watches) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++rounds;
        if (watches.size() == 2 && (watches[0].revents & POLLIN) != 0)
            ++quietReady;
        if (watches.size() == 2 && (watches[1].revents & POLLIN) != 0) {
            ++busyReady;
            char byte;
            [[maybe_unused]] ssize_t ignored = read(m_busy, &byte, 1);
        }
    }

    int Rounds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return rounds;
    }

    std::mutex m_mutex;
    int rounds = 0;
    int quietReady = 0;
    int busyReady = 0;

private:
    int m_quiet;
    int m_busy;
    Clock::duration m_deadline;
};

struct Pipe
{
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = { -1, -1 };
};

// Waits up to `limit` for `done`; true when it came.
template<typename Done> bool WaitFor(Done done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    return done();
}

TEST(ServiceLoop, HandsOverTheReadyDescriptorInItsPlaceAndWakesForDeadlinesWithoutSpinning)
{
    Pipe quiet, busy;
    RecordingRounds rounds(quiet.fds[0], busy.fds[0], 50ms);
    ServiceLoop loop;
    std::string error;
    ASSERT_TRUE(loop.Start(rounds, error)) << error;

    ASSERT_EQ(write(busy.fds[1], "x", 1), 1);
    EXPECT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(rounds.m_mutex);
            return rounds.busyReady == 1;
        },
        5000ms));
    // Deadlines of 50 ms alone: a few rounds in half a second, never thousands.
    const int before = rounds.Rounds();
    std::this_thread::sleep_for(500ms);
    const int deadlineRounds = rounds.Rounds() - before;
    EXPECT_GE(deadlineRounds, 2);
    EXPECT_LE(deadlineRounds, 40);

    loop.Stop();
    const int stoppedAt = rounds.Rounds();
    ASSERT_EQ(write(busy.fds[1], "y", 1), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rounds.Rounds(), stoppedAt) << "no round after Stop";
    std::lock_guard<std::mutex> lock(rounds.m_mutex);
    EXPECT_EQ(rounds.quietReady, 0);
    EXPECT_EQ(rounds.busyReady, 1);
}

TEST(ServiceLoop, AWakeFromAnotherThreadStartsARoundLongBeforeTheDeadline)
{
    Pipe quiet, busy;
    RecordingRounds rounds(quiet.fds[0], busy.fds[0], 1h);
    ServiceLoop loop;
    std::string error;
    ASSERT_TRUE(loop.Start(rounds, error)) << error;
    std::this_thread::sleep_for(50ms); // the first wait has begun
    const int before = rounds.Rounds();
    loop.Wake();
    EXPECT_TRUE(WaitFor([&] { return rounds.Rounds() > before; }, 5000ms));
    loop.Stop(); // returns although the deadline is an hour away
}

} // namespace
} // namespace tessaly::camsim
