// Test helper: runs the real tessaly-cli with arguments and standard input, and collects its exit
// status, stdout and stderr. Every run is bounded: it is killed after `limit`.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tessaly::test {

struct CliRun
{
    int status = -1; // the exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

inline CliRun RunCli(const std::vector<std::string>& args, const std::string& input = {},
                     std::chrono::seconds limit = std::chrono::seconds(90))
{
    CliRun run;
    const char* cli = std::getenv("TESSALY_CLI");
    if (cli == nullptr) {
        run.err = "TESSALY_CLI is not set";
        return run;
    }
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(cli));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(cli, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The input is small; it fits the pipe's buffer, and closing it ends the child's stdin.
    if (!input.empty())
        (void)!write(in[1], input.data(), input.size());
    close(in[1]);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    int open = 2;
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
    return run;
}

} // namespace tessaly::test
