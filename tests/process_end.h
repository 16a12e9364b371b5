// Test helper: how a child process ended, in words, from its waitpid status.
#pragma once

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>

namespace tessaly::test {

// "SIGSEGV" for SIGSEGV; "signal N" for a number that glibc has no name for. Never fails.
inline std::string SignalName(int signalNumber)
{
    const char* abbreviation = sigabbrev_np(signalNumber);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signalNumber);
}

// "exited with status 3", "was killed by SIGSEGV", "was stopped by SIGSTOP", from a status that
// waitpid wrote. Never fails.
inline std::string HowItEnded(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus))
        return "was killed by " + SignalName(WTERMSIG(waitStatus));
    if (WIFSTOPPED(waitStatus))
        return "was stopped by " + SignalName(WSTOPSIG(waitStatus));
    return "ended with wait status " + std::to_string(waitStatus);
}

} // namespace tessaly::test
