#include "base/deadline_wait.h"

#include <cerrno>
#include <climits>

namespace tessaly {

int MillisecondsUntil(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

WaitOutcome WaitForEvents(int fd, short events, SteadyClock::time_point deadline, int* error)
{
    for (;;) {
        pollfd watch { .fd = fd, .events = events, .revents = 0 };
        const int ready = ::poll(&watch, 1, MillisecondsUntil(deadline));
        if (ready > 0)
            return WaitOutcome::Ready;
        if (ready == 0)
            return WaitOutcome::TimedOut;
        if (errno != EINTR) {
            if (error != nullptr)
                *error = errno;
            return WaitOutcome::Failed;
        }
    }
}

} // namespace tessaly
