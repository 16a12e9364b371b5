// Test helper: one camsim process in the lab's camera namespace, started, awaited and reaped.
//
//   tessaly::lab::CamsimProcess camsim({"--camera", "sn=CAM1,ip=192.168.1.20"});
//   ASSERT_TRUE(camsim.ready()) << camsim.error();
//   ... search ...
//   auto datagrams = camsim.ReceivedDatagrams(); // exact bytes camsim received, in order
//
// The camsim executable comes from $TESSALY_CAMSIM and the namespace from $TESSALY_LAB_CAMERA_NS
// (both set when the test runs under tests/lab/run_in_lab.sh with add_unit_test's ENV). The
// helper always adds "--log FILE" (a fresh temporary file) and "--max-run-s 300", so a camsim
// that is somehow left behind still ends. Every wait is bounded. Header-only, no test framework.
#pragma once

#include "tests/process_end.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessaly::lab {

// True when this process runs inside the lab (run_in_lab.sh set the variables and this is not
// the machine's own network namespace). Tests that send anything check it first and skip if not.
inline bool InLab()
{
    if (std::getenv("TESSALY_LAB_TOOL_NS") == nullptr || std::getenv("TESSALY_LAB_CAMERA_NS") == nullptr)
        return false;
    struct stat self = {}, named = {};
    const std::string path = std::string("/run/netns/") + std::getenv("TESSALY_LAB_TOOL_NS");
    if (stat("/proc/self/ns/net", &self) != 0 || stat(path.c_str(), &named) != 0)
        return false;
    return self.st_dev == named.st_dev && self.st_ino == named.st_ino;
}

// Number of open descriptors of this process (for leak checks).
inline int CountOpenDescriptors()
{
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

class CamsimProcess
{
public:
    // Starts camsim with `args` and waits at most `readyWait` for its ready line. Check ready().
    explicit CamsimProcess(std::vector<std::string> args,
                           std::chrono::milliseconds readyWait = std::chrono::milliseconds(10000))
    {
        const char* camsim = std::getenv("TESSALY_CAMSIM");
        const char* ns = std::getenv("TESSALY_LAB_CAMERA_NS");
        if (camsim == nullptr || ns == nullptr) {
            m_error = "TESSALY_CAMSIM and TESSALY_LAB_CAMERA_NS must be set (run under run_in_lab.sh)";
            return;
        }
        char logTemplate[] = "/tmp/camsim-log-XXXXXX";
        int logFd = mkstemp(logTemplate);
        if (logFd < 0) {
            m_error = std::string("cannot make the log file: ") + std::strerror(errno);
            return;
        }
        close(logFd);
        m_logPath = logTemplate;

        std::vector<std::string> argv = { "ip", "netns", "exec", ns, camsim, "--log", m_logPath, "--max-run-s", "300" };
        argv.insert(argv.end(), args.begin(), args.end());
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            m_error = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> raw;
            for (std::string& arg : argv)
                raw.push_back(arg.data());
            raw.push_back(nullptr);
            execvp(raw[0], raw.data());
            _exit(127);
        }
        close(out[1]);
        if (m_pid < 0) {
            close(out[0]);
            m_error = std::string("fork: ") + std::strerror(errno);
            return;
        }
        m_stdout = out[0];
        WaitReady(readyWait);
    }

    CamsimProcess(const CamsimProcess&) = delete;
    CamsimProcess& operator=(const CamsimProcess&) = delete;

    ~CamsimProcess()
    {
        Stop();
        if (m_stdout >= 0)
            close(m_stdout);
        if (!m_logPath.empty())
            unlink(m_logPath.c_str());
    }

    bool ready() const { return m_ready; }
    const std::string& error() const { return m_error; }
    const std::string& readyLine() const { return m_readyLine; }
    const std::string& logPath() const { return m_logPath; }
    pid_t pid() const { return m_pid; }
    // "exited with status 0", "was killed by SIGSEGV", ...; empty while camsim runs.
    const std::string& howItEnded() const { return m_howItEnded; }

    // Sends SIGTERM and reaps camsim (SIGKILL after 3 s). Returns camsim's exit status, or -1
    // when a signal ended it (howItEnded() tells which).
    int Stop()
    {
        if (m_pid <= 0)
            return m_status;
        kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_howItEnded = test::HowItEnded(status);
        return m_status;
    }

    // The log's lines as they stand now (camsim flushes before each wait).
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_logPath);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Waits at most `timeout` until some log line satisfies `match`. Returns whether one did.
    bool WaitForLog(const std::function<bool(const std::string&)>& match,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            for (const std::string& line : LogLines()) {
                if (match(line))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // The exact bytes of every datagram camsim received, in order ("recv" lines of the log).
    std::vector<std::string> ReceivedDatagrams() const
    {
        std::vector<std::string> datagrams;
        for (const std::string& line : LogLines()) {
            if (line.rfind("recv ", 0) != 0)
                continue;
            const size_t hexStart = line.rfind(' ');
            std::string bytes;
            for (size_t i = hexStart + 1; i + 1 < line.size(); i += 2)
                bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
            datagrams.push_back(bytes);
        }
        return datagrams;
    }

private:
    void WaitReady(std::chrono::milliseconds readyWait)
    {
        const auto deadline = std::chrono::steady_clock::now() + readyWait;
        std::string seen;
        for (;;) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                m_error = "camsim did not say it was ready in time; it printed: " + seen;
                return;
            }
            pollfd readable { m_stdout, POLLIN, 0 };
            if (poll(&readable, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            ssize_t got = read(m_stdout, chunk, sizeof chunk);
            if (got <= 0) {
                Stop();
                m_error = "camsim " + m_howItEnded + " before it was ready; it printed: " + seen;
                return;
            }
            seen.append(chunk, static_cast<size_t>(got));
            const size_t at = seen.find("camsim ready");
            if (at != std::string::npos && seen.find('\n', at) != std::string::npos) {
                m_readyLine = seen.substr(at, seen.find('\n', at) - at);
                m_ready = true;
                return;
            }
        }
    }

    pid_t m_pid = -1;
    int m_status = -1;
    int m_stdout = -1;
    bool m_ready = false;
    std::string m_error;
    std::string m_readyLine;
    std::string m_logPath;
    std::string m_howItEnded;
};

} // namespace tessaly::lab
