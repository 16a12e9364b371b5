#include "cli/command.h"

#include "base/process_guard.h"
#include "core/addresses.h"
#include "core/formats.h"
#include "core/search_report.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace tessaly::cli {

namespace {

// The longest password line read; the command carries at most 19 bytes of it.
constexpr size_t kPasswordLineLimit = 4096;

// Reads the first line of `fd` (without its line end) into `line`, byte by byte so that nothing
// of the secret sits in a stdio buffer. Returns false on a read error.
bool ReadFirstLine(int fd, std::string& line)
{
    line.clear();
    line.reserve(64);
    for (;;) {
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0 || c == '\n' || line.size() >= kPasswordLineLimit)
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Prompts on the terminal with echo off and reads one line.
bool PromptWithoutEcho(const char* prompt, std::string& line)
{
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    const int fd = tty >= 0 ? tty : STDIN_FILENO;
    termios saved {};
    const bool terminal = tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    (void)!write(tty >= 0 ? tty : STDERR_FILENO, prompt, std::strlen(prompt));
    const bool read = ReadFirstLine(fd, line);
    if (terminal)
        tcsetattr(fd, TCSAFLUSH, &saved);
    if (tty >= 0)
        close(tty);
    return read;
}

} // namespace

void Say(const std::string& message)
{
    std::fputs(message.c_str(), stderr);
    if (message.empty() || message.back() != '\n')
        std::fputc('\n', stderr);
}

const char* Pick(const Context& context, const char* english, const char* chinese)
{
    return context.language == Language::Chinese ? chinese : english;
}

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
            Say(std::string(Pick(context, "Cannot read the password file ", "无法读取密码文件")) + m_file + ": "
                + std::strerror(errno));
            return std::nullopt;
        }
        const bool read = ReadFirstLine(fd, line);
        close(fd);
        if (!read) {
            WipeSecret(line);
            Say(std::string(Pick(context, "Cannot read the password file ", "无法读取密码文件")) + m_file);
            return std::nullopt;
        }
        return line;
    }
    if (m_stdin) {
        if (!ReadFirstLine(STDIN_FILENO, line)) {
            WipeSecret(line);
            Say(Pick(context, "Cannot read the password from standard input.", "无法从标准输入读取密码。"));
            return std::nullopt;
        }
        return line;
    }
    if (isatty(STDIN_FILENO)) {
        if (!PromptWithoutEcho(Pick(context, "Password of admin: ", "管理员密码："), line)) {
            WipeSecret(line);
            return std::nullopt;
        }
        return line;
    }
    Say(Pick(context, "No password: give --password-file FILE or --password-stdin (standard input is no terminal).",
             "没有密码：请使用 --password-file 文件 或 --password-stdin（标准输入不是终端）。"));
    return std::nullopt;
}

std::optional<SearchResult> SearchAndReport(Context& context, const SearchRequest& request, int& status)
{
    SearchResult result = context.network.Search(request);
    if (result.status != SearchStatus::Ran) {
        std::vector<PortHolder> holders;
        if (result.status == SearchStatus::PortInUse)
            holders = context.network.UdpPortHolders(DISCOVERY_PORT);
        Say(SearchFailureText(result, request, holders, context.language));
        status = result.status == SearchStatus::NoSuchCard ? kExitUsage : kExitSearchFailed;
        return std::nullopt;
    }
    if (const std::string notice = TruncatedText(result, context.language); !notice.empty())
        Say(notice);
    if (result.records.empty()) {
        if (request.serial != nullptr && request.serial[0] != '\0')
            Say(TargetNotFoundText(request.serial, context.language));
        Say(NothingFoundText(result, context.language));
        status = kExitNotFound;
        return std::nullopt;
    }
    status = kExitDone;
    return result;
}

bool WaitUntil(Context& context, const SearchRequest& request, std::chrono::milliseconds limit,
               const std::function<bool(const SearchResult&)>& done)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // One search a second at most: a camera that restarts needs seconds, and each search
    // broadcasts to the whole segment.
    const auto pace = std::chrono::seconds(1);
    while (Clock::now() < deadline) {
        const auto started = Clock::now();
        const SearchResult result = context.network.Search(request);
        if (result.status == SearchStatus::Ran && done(result))
            return true;
        const auto next = std::min(started + pace, deadline);
        std::this_thread::sleep_until(next);
    }
    return false;
}

void SortBySerial(SearchResult& result)
{
    std::vector<size_t> order(result.records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto address = [](const CameraInfo& r) { return ntohl(AddressOfText(r.ip)); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int bySerial = std::strcmp(result.records[a].sn, result.records[b].sn);
        return bySerial != 0 ? bySerial < 0 : address(result.records[a]) < address(result.records[b]);
    });
    std::vector<CameraInfo> records;
    std::vector<ReplyCard> cards;
    records.reserve(order.size());
    cards.reserve(order.size());
    for (size_t i : order) {
        records.push_back(result.records[i]);
        cards.push_back(i < result.cards.size() ? result.cards[i] : ReplyCard {});
    }
    result.records = std::move(records);
    result.cards = std::move(cards);
}

bool WriteOut(const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

} // namespace tessaly::cli

#include "protocol/set_ip.h"

namespace tessaly::cli {

std::string MaskedDatagram(const SetIpSettings& settings)
{
    SetIpSettings shown = settings;
    WipeSecret(shown.password);
    shown.password = "********";
    return ComposeSetIpDatagram(shown);
}

int ExitStatusOf(const SetIpOutcome& outcome)
{
    switch (outcome.kind) {
    case SETIP_ACCEPTED:
        return kExitDone;
    case SETIP_REFUSED:
        return kExitRefused;
    case SETIP_NO_ANSWER:
        return kExitNoAnswer;
    case SETIP_NOT_SENT:
        return kExitSearchFailed;
    }
    return kExitNoAnswer;
}

CLI::Option* AddWaitOption(CLI::App& command, double& seconds)
{
    return command
        .add_option("--wait", seconds, "Search again until the camera answers with its new settings, at most SECONDS")
        ->check(CLI::Range(0.1, 3600.0));
}

} // namespace tessaly::cli
