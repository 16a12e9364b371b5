// Bounded waits on one descriptor: a single wait for readiness, and the receive loop that every
// datagram and netlink reader shares (a deadline, an optional quiet window, EINTR retried).
#pragma once

#include <algorithm>
#include <chrono>
#include <poll.h>

namespace tessaly {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds from now until `deadline`, rounded up so that a wait never ends early; 0 once it
// has passed, at most INT_MAX.
int MillisecondsUntil(SteadyClock::time_point deadline);

enum class WaitOutcome {
    Ready, // the descriptor reported one of the events (or an error or hang-up: the next call says which)
    TimedOut, // the deadline passed first
    Failed, // poll failed with something other than EINTR
};

// Waits until `fd` reports one of `events` (POLLIN, POLLOUT) or `deadline` passes. Polls at
// least once, so a deadline already past only looks. EINTR is retried with the time that is left.
// On Failed, `*error` (when given) is poll's errno.
WaitOutcome WaitForEvents(int fd, short events, SteadyClock::time_point deadline, int* error = nullptr);

// What the reader did with one readiness of the descriptor.
enum class ReceiveStep {
    Continue, // nothing that counts was read: the quiet window runs on
    Heard, // something that counts was read: the quiet window starts again
    Stop, // the reader is done: the loop ends
};

enum class ReceiveEnd {
    Stopped, // the reader said Stop
    Quiet, // the quiet window passed without anything that counts
    Deadline, // the loop's deadline passed
    WaitFailed, // poll failed; `*error` holds its errno
};

struct ReceiveWindow
{
    SteadyClock::time_point deadline; // the loop ends here at the latest
    std::chrono::milliseconds quiet { 0 }; // ends after this long without a Heard; 0: no quiet window
};

// Calls `onReadable()` (returning a ReceiveStep) each time `fd` becomes readable, until it says
// Stop, the quiet window passes or the deadline passes. The quiet window starts when the loop
// starts and again at every Heard. Never throws unless `onReadable` does.
template<typename OnReadable>
ReceiveEnd ReceiveUntil(int fd, const ReceiveWindow& window, OnReadable&& onReadable, int* error = nullptr)
{
    const bool hasQuiet = window.quiet.count() > 0;
    SteadyClock::time_point quietEnd = hasQuiet ? SteadyClock::now() + window.quiet : window.deadline;
    for (;;) {
        const SteadyClock::time_point end = std::min(quietEnd, window.deadline);
        const bool quietFirst = hasQuiet && quietEnd < window.deadline;
        if (MillisecondsUntil(end) == 0)
            return quietFirst ? ReceiveEnd::Quiet : ReceiveEnd::Deadline;
        switch (WaitForEvents(fd, POLLIN, end, error)) {
        case WaitOutcome::TimedOut:
            return quietFirst ? ReceiveEnd::Quiet : ReceiveEnd::Deadline;
        case WaitOutcome::Failed:
            return ReceiveEnd::WaitFailed;
        case WaitOutcome::Ready:
            break;
        }
        switch (onReadable()) {
        case ReceiveStep::Stop:
            return ReceiveEnd::Stopped;
        case ReceiveStep::Heard:
            if (hasQuiet)
                quietEnd = SteadyClock::now() + window.quiet;
            break;
        case ReceiveStep::Continue:
            break;
        }
    }
}

} // namespace tessaly
