// Test helper: runs the real tessaly-cli with arguments and standard input, and collects its exit
// status, stdout and stderr. Every run is bounded: it is killed after `limit`.
#pragma once

#include "tests/process_end.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace tessaly::test {

struct CliRun
{
    int status = -1; // the exit status; -1 when it did not exit by itself
    std::string out;
    std::string err; // ends with "tessaly-cli was killed by SIGSEGV" (or its signal) when one ended it
};

// In a forked child: runs `cli` with `args`, or ends the child with 127 when it cannot.
[[noreturn]] inline void ExecCli(const char* cli, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(cli));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(cli, argv.data());
    _exit(127);
}
// Runs $TESSALY_CLI with `args` and `input` on its stdin, within `limit`. Its stdout goes to
// `stdoutFd` when that is not -1 (a file, as a shell's > gives it; run.out then stays empty), else
// to a pipe that run.out collects.
inline CliRun RunCliWithStdout(const std::vector<std::string>& args, const std::string& input,
                               std::chrono::seconds limit, int stdoutFd)
{
    CliRun run;
    const char* cli = std::getenv("TESSALY_CLI");
    if (cli == nullptr) {
        run.err = "TESSALY_CLI is not set";
        return run;
    }
    int in[2], out[2] = { -1, -1 }, err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || (stdoutFd < 0 && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(stdoutFd < 0 ? out[1] : stdoutFd, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        ExecCli(cli, args);
    }
    close(in[0]);
    if (stdoutFd < 0)
        close(out[1]);
    close(err[1]);
    // The input is small; it fits the pipe's buffer, and closing it ends the child's stdin.
    if (!input.empty())
        (void)!write(in[1], input.data(), input.size());
    close(in[1]);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    int open = stdoutFd < 0 ? 2 : 1;
    while (open > 0) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0)
            continue;
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP)))
                continue;
            char chunk[4096];
            const ssize_t got = read(fd.fd, chunk, sizeof chunk);
            if (got <= 0) {
                close(fd.fd);
                fd.fd = -1;
                --open;
                continue;
            }
            (&fd == &fds[0] ? run.out : run.err).append(chunk, static_cast<size_t>(got));
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status))
        run.err += "\ntessaly-cli " + HowItEnded(status) + "\n";
    return run;
}

// Runs $TESSALY_CLI with `args` and `input` on its stdin, collecting stdout and stderr, within
// `limit`.
inline CliRun RunCli(const std::vector<std::string>& args, const std::string& input = {},
                     std::chrono::seconds limit = std::chrono::seconds(90))
{
    return RunCliWithStdout(args, input, limit, -1);
}

// A run of tessaly-cli on a pseudo-terminal of its own, as a person at a terminal starts it.
struct TerminalRun
{
    int status = -1; // the exit status; -1 when it did not exit by itself
    int signal = 0; // the signal that ended it, if one did
    std::string screen; // everything the terminal showed, prompts and echo included
    bool echoAfter = false; // the terminal's echo setting once the program had ended
    bool promptSeen = false;
};

// Starts tessaly-cli with `args` on a new pseudo-terminal (its controlling terminal and its
// stdout and stderr; also its stdin unless `stdinInput` is given, which then comes from a pipe),
// waits until the terminal shows `prompt` (when it is not empty), types `typed`, and collects the
// screen until the program ends. Every wait is bounded by `limit`.
inline TerminalRun RunCliOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                                    const std::string& typed, const std::string* stdinInput = nullptr,
                                    std::chrono::seconds limit = std::chrono::seconds(90))
{
    TerminalRun run;
    const char* cli = std::getenv("TESSALY_CLI");
    if (cli == nullptr)
        return run;
    int in[2] = { -1, -1 };
    if (stdinInput != nullptr && pipe2(in, O_CLOEXEC) != 0)
        return run;
    termios settings {};
    cfmakeraw(&settings);
    settings.c_iflag = ICRNL;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ECHO | ECHOE | ECHOK | ICANON | ISIG;
    settings.c_cflag = CS8 | CREAD;
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VMIN] = 1;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &settings, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        // As a shell's foreground job has them: a launcher in the background may ignore these.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        if (stdinInput != nullptr)
            dup2(in[0], STDIN_FILENO);
        ExecCli(cli, args);
    }
    if (stdinInput != nullptr) {
        close(in[0]);
        (void)!write(in[1], stdinInput->data(), stdinInput->size());
        close(in[1]);
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool typedYet = prompt.empty();
    if (typedYet && !typed.empty())
        (void)!write(master, typed.data(), typed.size());
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fd { master, POLLIN, 0 };
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0)
            break; // EIO: every holder of the terminal's other side has closed it
        run.screen.append(chunk, static_cast<size_t>(got));
        if (!typedYet && run.screen.find(prompt) != std::string::npos) {
            typedYet = true;
            run.promptSeen = true;
            (void)!write(master, typed.data(), typed.size());
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    termios after {};
    run.echoAfter = tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO) != 0;
    close(master);
    return run;
}

} // namespace tessaly::test
