#include "cli/command.h"

#include "base/atomic_file.h"
#include "base/process_guard.h"
#include "core/formats.h"
#include "core/save_flow.h"
#include "tessaly/version.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace tessaly::cli {

void Say(const std::string& message)
{
    std::fputs(message.c_str(), stderr);
    if (message.empty() || message.back() != '\n')
        std::fputc('\n', stderr);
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
               "answer to set-IP or an ONVIF camera out of reach, 4 the search could not run, 5 no camera or serial "
               "number not found, 6 accepted but "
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
