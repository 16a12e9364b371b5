// The bounded wait and the receive loop on a local datagram socket pair: how each loop ends, and
// which reader steps restart the quiet window.
#include "base/deadline_wait.h"
#include "base/unique_fd.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

struct Pair
{
    UniqueFd reader;
    UniqueFd writer;
};

Pair MakePair()
{
    int fds[2] = { -1, -1 };
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
    return { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

TEST(DeadlineWait, WaitForEventsLooksOnceWhenTheDeadlineHasPassed)
{
    Pair pair = MakePair();
    const auto past = SteadyClock::now() - 1s;
    EXPECT_EQ(WaitForEvents(pair.reader.get(), POLLIN, past), WaitOutcome::TimedOut);
    ASSERT_EQ(write(pair.writer.get(), "x", 1), 1);
    EXPECT_EQ(WaitForEvents(pair.reader.get(), POLLIN, past), WaitOutcome::Ready) << "a deadline past still looks";
    EXPECT_EQ(WaitForEvents(pair.writer.get(), POLLOUT, past), WaitOutcome::Ready);
    EXPECT_EQ(MillisecondsUntil(past), 0);
    EXPECT_GE(MillisecondsUntil(SteadyClock::now() + 10ms), 9);
}

TEST(DeadlineWait, ReceiveLoopEndsAsItsReaderAndWindowSay)
{
    // Each case writes `datagrams` first; the reader drains one per call and answers `step`.
    struct Case
    {
        const char* label;
        int datagrams;
        ReceiveStep step;
        std::chrono::milliseconds quiet;
        std::chrono::milliseconds deadline;
        ReceiveEnd end;
        int calls;
    };
    const Case cases[] = {
        { "nothing arrives: the quiet window ends it", 0, ReceiveStep::Continue, 30ms, 60s, ReceiveEnd::Quiet, 0 },
        { "no quiet window: the deadline ends it", 0, ReceiveStep::Continue, 0ms, 30ms, ReceiveEnd::Deadline, 0 },
        { "quiet window longer than the deadline", 0, ReceiveStep::Continue, 60s, 30ms, ReceiveEnd::Deadline, 0 },
        { "the reader stops at the first datagram", 3, ReceiveStep::Stop, 60s, 60s, ReceiveEnd::Stopped, 1 },
        { "every datagram heard, then quiet", 3, ReceiveStep::Heard, 30ms, 60s, ReceiveEnd::Quiet, 3 },
        { "nothing that counts, then quiet", 3, ReceiveStep::Continue, 30ms, 60s, ReceiveEnd::Quiet, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pair pair = MakePair();
        for (int i = 0; i < c.datagrams; ++i)
            ASSERT_EQ(write(pair.writer.get(), "d", 1), 1);
        int calls = 0;
        const ReceiveWindow window { SteadyClock::now() + c.deadline, c.quiet };
        const ReceiveEnd end = ReceiveUntil(pair.reader.get(), window, [&] {
            char byte;
            EXPECT_EQ(recv(pair.reader.get(), &byte, 1, MSG_DONTWAIT), 1);
            ++calls;
            return c.step;
        });
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(calls, c.calls);
    }
}

// A datagram every 10 ms: read as Continue it cannot keep the loop going past the first quiet
// window; read as Heard it keeps the loop going until the deadline.
TEST(DeadlineWait, OnlyHeardRestartsTheQuietWindow)
{
    struct Case
    {
        const char* label;
        ReceiveStep step;
        ReceiveEnd end;
    };
    const Case cases[] = {
        { "noise", ReceiveStep::Continue, ReceiveEnd::Quiet },
        { "replies", ReceiveStep::Heard, ReceiveEnd::Deadline },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pair pair = MakePair();
        std::atomic<bool> done { false };
        // Bounded: at most 300 datagrams, 3 s.
        std::thread writer([&] {
            for (int i = 0; i < 300 && !done; ++i) {
                send(pair.writer.get(), "n", 1, MSG_DONTWAIT);
                std::this_thread::sleep_for(10ms);
            }
        });
        // The quiet window is 20 gaps long, the deadline 5 windows.
        const ReceiveWindow window { SteadyClock::now() + 1000ms, 200ms };
        const ReceiveEnd end = ReceiveUntil(pair.reader.get(), window, [&] {
            char byte;
            recv(pair.reader.get(), &byte, 1, MSG_DONTWAIT);
            return c.step;
        });
        done = true;
        writer.join();
        EXPECT_EQ(end, c.end);
    }
}

} // namespace
} // namespace tessaly
