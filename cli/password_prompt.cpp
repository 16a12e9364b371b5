// The administrator password for a command: from a file, from standard input, or typed at a
// terminal without echo, each read kept out of stdio's buffers.
#include "cli/password_prompt.h"

#include "base/process_guard.h"
#include "core/text_fill.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tessaly::cli {

namespace {

// The longest password line read; the command carries at most 19 bytes of it.
constexpr size_t kPasswordLineLimit = 4096;

// The signal that interrupted the prompt, 0 while none did.
volatile sig_atomic_t g_promptSignal = 0;

void NotePromptSignal(int signal)
{
    g_promptSignal = signal;
}

// The signals that would leave the terminal without echo if they struck during the prompt.
constexpr int kPromptSignals[] = { SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU };

enum class LineRead { Done, Failed, Interrupted };

// Reads the first line of `fd` (without its line end) into `line`, byte by byte so that nothing
// of the secret sits in a stdio buffer, into room reserved up front so that no growth leaves a
// copy behind in freed memory. With `waitMask`, the caller has blocked the prompt signals: each
// wait for input lets them in under that mask (atomically, so none slips in between a check and
// the wait), and one that struck ends the read as Interrupted. Returns Failed on a read error.
LineRead ReadFirstLine(int fd, std::string& line, const sigset_t* waitMask = nullptr)
{
    line.clear();
    line.reserve(kPasswordLineLimit + 1);
    for (;;) {
        if (waitMask != nullptr) {
            pollfd ready { fd, POLLIN, 0 };
            const int got = ppoll(&ready, 1, nullptr, waitMask);
            if (got < 0 && errno == EINTR) {
                if (g_promptSignal != 0)
                    return LineRead::Interrupted;
                continue;
            }
            if (got < 0)
                return LineRead::Failed;
        }
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return LineRead::Failed;
        if (got == 0 || c == '\n' || line.size() >= kPasswordLineLimit)
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return LineRead::Done;
}

enum class PromptRead { Done, Failed, NoQuietTerminal };

// Prompts on the terminal with echo off and reads one line. The terminal gets its echo back
// however the prompt ends: the signals that would end or stop the process are held until the
// echo is back, then meet the handlers the program had before; after a stop (Ctrl-Z) and
// continue the prompt starts again. NoQuietTerminal: the echo could not be turned off, so
// nothing was read.
PromptRead PromptWithoutEcho(const char* prompt, std::string& line)
{
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kPromptSignals)
        sigaddset(&held, signal);
    for (;;) {
        sigset_t before;
        sigprocmask(SIG_BLOCK, &held, &before);
        struct sigaction catcher = {};
        catcher.sa_handler = NotePromptSignal;
        sigemptyset(&catcher.sa_mask);
        struct sigaction previous[std::size(kPromptSignals)] {};
        g_promptSignal = 0;
        for (size_t i = 0; i < std::size(kPromptSignals); ++i)
            sigaction(kPromptSignals[i], &catcher, &previous[i]);
        // Old handlers first, then the mask: a signal still pending is delivered as it would have been.
        const auto restoreSignals = [&] {
            for (size_t i = 0; i < std::size(kPromptSignals); ++i)
                sigaction(kPromptSignals[i], &previous[i], nullptr);
            sigprocmask(SIG_SETMASK, &before, nullptr);
        };

        const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        const int fd = tty >= 0 ? tty : STDIN_FILENO;
        const int out = tty >= 0 ? tty : STDERR_FILENO;
        const auto closeTty = [&] {
            if (tty >= 0)
                close(tty);
        };
        termios saved {};
        if (tcgetattr(fd, &saved) != 0) {
            closeTty();
            restoreSignals();
            return PromptRead::NoQuietTerminal;
        }
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        termios now {};
        if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0 || tcgetattr(fd, &now) != 0 || (now.c_lflag & ECHO) != 0) {
            tcsetattr(fd, TCSAFLUSH, &saved);
            closeTty();
            restoreSignals();
            return PromptRead::NoQuietTerminal;
        }
        (void)!write(out, prompt, std::strlen(prompt));
        const LineRead read = ReadFirstLine(fd, line, &before);
        tcsetattr(fd, TCSAFLUSH, &saved);
        if (read == LineRead::Interrupted)
            (void)!write(out, "\n", 1); // no echo showed the key; the shell's prompt starts on a new line
        closeTty();
        if (read != LineRead::Done)
            WipeSecret(line);
        const int signal = g_promptSignal;
        restoreSignals();
        // The signal the prompt caught meets the program's own handler now; a process that ends
        // takes its memory along, and dumps no core.
        if (signal != 0)
            raise(signal);
        if (read == LineRead::Done)
            return PromptRead::Done;
        if (read == LineRead::Failed)
            return PromptRead::Failed;
        // After a stop and continue the prompt starts again; an ignored signal gives up.
        if (signal != SIGTSTP && signal != SIGTTIN && signal != SIGTTOU)
            return PromptRead::Failed;
    }
}

} // namespace

void PasswordOptions::Register(CLI::App& command)
{
    auto* file = command.add_option("--password-file", m_file,
                                    "Read the administrator password from the first line of this file");
    auto* in = command.add_flag("--password-stdin", m_stdin, "Read the administrator password from standard input");
    file->excludes(in);
}

std::optional<std::string> PasswordOptions::Read(const Context& context) const
{
    std::string line;
    if (!m_file.empty()) {
        const int fd = open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            Say(std::string(text::Pick(context.language, "Cannot read the password file ", "无法读取密码文件")) + m_file
                + ": " + std::strerror(errno));
            return std::nullopt;
        }
        const LineRead read = ReadFirstLine(fd, line);
        const int error = errno;
        close(fd);
        if (read != LineRead::Done) {
            WipeSecret(line);
            Say(std::string(text::Pick(context.language, "Cannot read the password file ", "无法读取密码文件")) + m_file
                + ": " + std::strerror(error));
            return std::nullopt;
        }
        return line;
    }
    // A person typing at a terminal gets the prompt without echo, with or without --password-stdin.
    if (isatty(STDIN_FILENO)) {
        switch (PromptWithoutEcho(text::Pick(context.language, "Password of admin: ", "管理员密码："), line)) {
        case PromptRead::Done:
            return line;
        case PromptRead::NoQuietTerminal:
            Say(text::Pick(context.language,
                           "Cannot turn off the terminal's echo for the password: give --password-file FILE or "
                           "--password-stdin.",
                           "无法关闭终端回显以输入密码：请使用 --password-file 文件 或 --password-stdin。"));
            return std::nullopt;
        case PromptRead::Failed:
            Say(text::Pick(context.language, "Cannot read the password from the terminal.", "无法从终端读取密码。"));
            return std::nullopt;
        }
        return std::nullopt;
    }
    if (m_stdin) {
        if (ReadFirstLine(STDIN_FILENO, line) != LineRead::Done) {
            WipeSecret(line);
            Say(text::Pick(context.language, "Cannot read the password from standard input.",
                           "无法从标准输入读取密码。"));
            return std::nullopt;
        }
        return line;
    }
    Say(text::Pick(context.language,
                   "No password: give --password-file FILE or --password-stdin (standard input is no terminal).",
                   "没有密码：请使用 --password-file 文件 或 --password-stdin（标准输入不是终端）。"));
    return std::nullopt;
}

WipeOnExit::~WipeOnExit()
{
    WipeSecret(m_secret);
}
} // namespace tessaly::cli
