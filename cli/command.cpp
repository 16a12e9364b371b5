#include "cli/command.h"

#include "base/atomic_file.h"
#include "base/process_guard.h"
#include "core/addresses.h"
#include "core/formats.h"
#include "core/search_report.h"
#include "tessaly/version.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <thread>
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
        struct sigaction catcher
        {
        };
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
        const LineRead read = ReadFirstLine(fd, line);
        const int error = errno;
        close(fd);
        if (read != LineRead::Done) {
            WipeSecret(line);
            Say(std::string(Pick(context, "Cannot read the password file ", "无法读取密码文件")) + m_file + ": "
                + std::strerror(error));
            return std::nullopt;
        }
        return line;
    }
    // A person typing at a terminal gets the prompt without echo, with or without --password-stdin.
    if (isatty(STDIN_FILENO)) {
        switch (PromptWithoutEcho(Pick(context, "Password of admin: ", "管理员密码："), line)) {
        case PromptRead::Done:
            return line;
        case PromptRead::NoQuietTerminal:
            Say(Pick(context,
                     "Cannot turn off the terminal's echo for the password: give --password-file FILE or "
                     "--password-stdin.",
                     "无法关闭终端回显以输入密码：请使用 --password-file 文件 或 --password-stdin。"));
            return std::nullopt;
        case PromptRead::Failed:
            Say(Pick(context, "Cannot read the password from the terminal.", "无法从终端读取密码。"));
            return std::nullopt;
        }
        return std::nullopt;
    }
    if (m_stdin) {
        if (ReadFirstLine(STDIN_FILENO, line) != LineRead::Done) {
            WipeSecret(line);
            Say(Pick(context, "Cannot read the password from standard input.", "无法从标准输入读取密码。"));
            return std::nullopt;
        }
        return line;
    }
    Say(Pick(context, "No password: give --password-file FILE or --password-stdin (standard input is no terminal).",
             "没有密码：请使用 --password-file 文件 或 --password-stdin（标准输入不是终端）。"));
    return std::nullopt;
}

WipeOnExit::~WipeOnExit()
{
    WipeSecret(m_secret);
}

namespace {

// Says why `result` of `request` did not run and sets `status`; returns false then. Says that
// the list is incomplete when it is. Returns true for a search that ran.
bool ReportHowItRan(Context& context, const SearchRequest& request, const SearchResult& result, int& status)
{
    if (result.status != SearchStatus::Ran) {
        std::vector<PortHolder> holders;
        if (result.status == SearchStatus::PortInUse)
            holders = context.network.UdpPortHolders(DISCOVERY_PORT);
        Say(SearchFailureText(result, request, holders, context.language));
        status = result.status == SearchStatus::NoSuchCard ? kExitUsage : kExitSearchFailed;
        return false;
    }
    if (const std::string notice = TruncatedText(result, context.language); !notice.empty())
        Say(notice);
    return true;
}

// `result` with only the records (and their cards) of camera `serial`.
SearchResult OnlyCamera(SearchResult result, const std::string& serial)
{
    std::vector<CameraInfo> records;
    std::vector<ReplyCard> cards;
    for (size_t i = 0; i < result.records.size(); ++i) {
        if (serial != result.records[i].sn)
            continue;
        records.push_back(result.records[i]);
        cards.push_back(i < result.cards.size() ? result.cards[i] : ReplyCard {});
    }
    result.records = std::move(records);
    result.cards = std::move(cards);
    return result;
}

} // namespace

std::optional<SearchResult> FindCameraAndReport(Context& context, const std::string& serial, bool wholeSegment,
                                                int& status)
{
    SearchRequest request;
    request.serial = wholeSegment ? nullptr : serial.c_str();
    SearchResult result = context.network.Search(request);
    if (!ReportHowItRan(context, request, result, status))
        return std::nullopt;
    if (!wholeSegment)
        result = OnlyCamera(std::move(result), serial);
    if (result.records.empty() && !wholeSegment) {
        // The HELO answers only for the camera asked for: the whole segment's search tells how
        // many did answer, and whether this one answers a search but not its HELO.
        const SearchRequest everyCamera;
        SearchResult all = context.network.Search(everyCamera);
        if (all.status == SearchStatus::Ran) {
            SearchResult found = OnlyCamera(all, serial);
            result = found.records.empty() ? std::move(all) : std::move(found);
        }
    }
    const bool answered = std::any_of(result.records.begin(), result.records.end(),
                                      [&](const CameraInfo& record) { return serial == record.sn; });
    if (answered) {
        status = kExitDone;
        return result;
    }
    Say(CameraNotFoundText(serial, result.records, context.language));
    if (result.records.empty())
        Say(NothingFoundText(result, context.language));
    status = kExitNotFound;
    return std::nullopt;
}

std::optional<SearchResult> SearchAndReport(Context& context, const SearchRequest& request, int& status)
{
    SearchResult result = context.network.Search(request);
    if (!ReportHowItRan(context, request, result, status))
        return std::nullopt;
    if (result.records.empty()) {
        if (request.serial != nullptr && request.serial[0] != '\0')
            Say(TargetNotFoundText(request.serial, context.language));
        Say(NothingFoundText(result, context.language));
        status = kExitNotFound;
        return std::nullopt;
    }
    // A card that is down or without carrier was not searched: said beside the cameras that
    // answered on the others. Cards the user named are all that was asked for.
    if (request.interfaces.empty()) {
        if (const std::string cards = CardStateText(result, context.language); !cards.empty())
            Say(cards);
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

namespace {

// The first write error of the standard output, 0 while none; said on stderr when it happened.
int g_outputError = 0;

void NoteOutputError(int error, Language language)
{
    if (g_outputError != 0)
        return;
    g_outputError = error;
    Say(OutputWriteFailedText(error, language));
}

} // namespace

bool WriteOut(std::string_view bytes)
{
    if (g_outputError != 0)
        return false;
    // Whatever a library left in stdio's buffer goes first, then the bytes by write(2), each write
    // checked, so that a full disk or a closed pipe is seen with its errno.
    if (std::fflush(stdout) != 0) {
        NoteOutputError(errno != 0 ? errno : EIO, LanguageFromEnvironment());
        return false;
    }
    if (const int error = WriteAll(STDOUT_FILENO, bytes); error != 0) {
        NoteOutputError(error, LanguageFromEnvironment());
        return false;
    }
    return true;
}

int FinishOutput(int status, const Context& context)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    int error = flushed ? 0 : (errno != 0 ? errno : EIO);
    // Some file systems (NFS among them) report a full disk only when the last descriptor closes;
    // a stdout that was never open is no failure.
    if (error == 0 && close(STDOUT_FILENO) != 0 && errno != EBADF)
        error = errno;
    if (error != 0)
        NoteOutputError(error, context.language);
    return g_outputError != 0 ? kExitOutputFailed : status;
}

} // namespace tessaly::cli

#include "protocol/set_ip.h"

namespace tessaly::cli {

std::string MaskedDatagram(const SetIpSettings& settings)
{
    SetIpSettings shown = settings;
    WipeSecret(shown.password);
    shown.password = "********";
    const std::string datagram = ComposeSetIpDatagram(shown);
    // Line by line, so that the command's own line ends stay and a camera's text cannot drive the
    // terminal or pass for a line of its own.
    std::string out;
    for (size_t start = 0; start < datagram.size();) {
        const size_t end = datagram.find("\r\n", start);
        const size_t stop = end == std::string::npos ? datagram.size() : end;
        out += EscapeForDisplay(std::string_view(datagram).substr(start, stop - start));
        if (end == std::string::npos)
            break;
        out += "\r\n";
        start = end + 2;
    }
    return out;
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

namespace {

// `text` with its lines broken at blanks so that none is longer than `width`, where a word allows;
// the line breaks it has stay. Never fails.
std::string WrapText(const std::string& text, size_t width)
{
    std::string wrapped;
    size_t lineStart = 0;
    while (lineStart <= text.size()) {
        const size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        size_t column = 0;
        for (size_t word = lineStart; word < lineEnd;) {
            const size_t wordEnd = std::min(text.find(' ', word), lineEnd);
            const size_t length = wordEnd - word;
            if (length > 0) {
                if (column > 0 && column + 1 + length > width) {
                    wrapped += '\n';
                    column = 0;
                } else if (column > 0) {
                    wrapped += ' ';
                    ++column;
                }
                wrapped.append(text, word, length);
                column += length;
            }
            word = wordEnd + 1;
        }
        if (lineEnd == text.size())
            break;
        wrapped += '\n';
        lineStart = lineEnd + 1;
    }
    return wrapped;
}

// CLI11's help with every description wrapped, so that no help line passes kHelpColumns.
class WrappingFormatter final : public CLI::Formatter
{
public:
    std::string make_option_desc(const CLI::Option* option) const override
    {
        return WrapText(CLI::Formatter::make_option_desc(option), DescriptionWidth());
    }
    std::string make_subcommand(const CLI::App* command) const override
    {
        std::stringstream out;
        CLI::detail::format_help(out, command->get_display_name(true),
                                 WrapText(command->get_description(), DescriptionWidth()), get_column_width());
        return out.str();
    }
    std::string make_description(const CLI::App* app) const override
    {
        return WrapText(CLI::Formatter::make_description(app), kHelpColumns);
    }
    std::string make_footer(const CLI::App* app) const override
    {
        return WrapText(CLI::Formatter::make_footer(app), kHelpColumns);
    }

private:
    size_t DescriptionWidth() const { return kHelpColumns - get_column_width(); }
};

} // namespace

void SetUpApp(CLI::App& app)
{
    app.name("tessaly-cli");
    app.description("Finds the IP cameras on the PC's network segments and sets their network settings.");
    app.formatter(std::make_shared<WrappingFormatter>());
    app.set_version_flag("--version", "tessaly-cli " TESSALY_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 done, 1 bad usage or input (nothing sent), 2 refused or a plan row failed, 3 no "
               "answer to set-IP, 4 the search could not run, 5 no camera or serial number not found, 6 accepted but "
               "not back in time, 7 the output could not be written. The password never comes from the command line.");
}

void BuildCommandTree(CommandTree& tree)
{
    SetUpApp(tree.app);
    for (auto make : { MakeSearchCommand, MakeShowCommand, MakeSetCommand, MakeApplyCommand }) {
        std::unique_ptr<Command> command = make();
        CLI::App* subcommand = command->Register(tree.app);
        tree.commands.emplace_back(subcommand, std::move(command));
    }
}

CLI::Option* AddWaitOption(CLI::App& command, double& seconds)
{
    return command
        .add_option("--wait", seconds,
                    "After an accepted command, search again until the camera shows its new settings, for at most "
                    "this many seconds")
        ->check(CLI::Range(0.1, 3600.0));
}

} // namespace tessaly::cli
