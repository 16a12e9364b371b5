// The small base that every tessaly-cli command stands on: its options, its help, its run, and
// what the commands share (the password, the search and its reports, the exit statuses).
#pragma once

#include "core/language.h"
#include "core/network.h"
#include "protocol/discovery.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::cli {

// The documented exit statuses; scripts rely on them, so they never change meaning.
enum ExitStatus : int {
    kExitDone = 0, // cameras found, or the settings accepted (and back, with --wait)
    kExitUsage = 1, // bad usage or input; nothing was sent
    kExitRefused = 2, // the camera refused; for apply, one or more rows failed
    kExitNoAnswer = 3, // no answer to set-IP
    kExitSearchFailed = 4, // the search (or set-IP) could not run, e.g. port 7999 in use
    kExitNotFound = 5, // no camera answered, or the serial number was not found
    kExitNotBack = 6, // --wait: accepted, but not back with the new settings in time
    kExitOutputFailed = 7, // the output could not be written whole (a full disk, a closed pipe)
};

// What a command runs with.
struct Context
{
    Network& network;
    Language language;
};

class Command
{
public:
    virtual ~Command() = default;
    // Adds the command and its options to `app`; returns the subcommand.
    virtual CLI::App* Register(CLI::App& app) = 0;
    // Runs the parsed command; returns its exit status. Writes data to stdout, messages to stderr.
    virtual int Run(Context& context) = 0;
};

// The longest line of the help texts: a terminal's default width.
inline constexpr size_t kHelpColumns = 80;
// Makes `app` tessaly-cli's: its name, description, --version, the footer of exit statuses, one
// command required, and help texts wrapped at kHelpColumns. Call before the commands register:
// their help takes the formatter from it.
void SetUpApp(CLI::App& app);

// tessaly-cli's whole command tree: the app as SetUpApp makes it, and each command with its
// subcommand.
struct CommandTree
{
    CLI::App app;
    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
};
// Sets up `tree.app` and registers the four commands on it. Throws only bad_alloc.
void BuildCommandTree(CommandTree& tree);

std::unique_ptr<Command> MakeSearchCommand();
std::unique_ptr<Command> MakeShowCommand();
std::unique_ptr<Command> MakeSetCommand();
std::unique_ptr<Command> MakeApplyCommand();

// A message line to stderr.
void Say(const std::string& message);
// The English or Chinese form, as the locale chooses.
const char* Pick(const Context& context, const char* english, const char* chinese);

// The --password-file / --password-stdin options and the prompt of a terminal.
class PasswordOptions
{
public:
    void Register(CLI::App& command);
    // Reads the password: the file's first line, stdin's first line, or a prompt without echo
    // when stdin is a terminal. Returns none (having said why) when there is no way to get one
    // or the read failed. The caller wipes the text with WipeSecret after use.
    std::optional<std::string> Read(const Context& context) const;

private:
    std::string m_file;
    bool m_stdin = false;
};

// Wipes a secret text with WipeSecret when the scope ends, however it ends (an early return or
// an exception), so that no path leaves the password in memory.
class WipeOnExit
{
public:
    explicit WipeOnExit(std::string& secret)
        : m_secret(secret)
    {
    }
    ~WipeOnExit();
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& m_secret;
};

// Runs `request` and tells stderr why it could not run or found nothing, and which cards were
// not searched for want of a link. Returns the result when it ran and found something;
// otherwise none, with `status` set to kExitSearchFailed, kExitUsage (no such card) or
// kExitNotFound. A targeted search that finds nothing first says that the camera was not found.
std::optional<SearchResult> SearchAndReport(Context& context, const SearchRequest& request, int& status);

// Finds camera `serial`: the targeted HELO, or with `wholeSegment` the whole segment's search,
// which the conflict checks need. Returns the result with the camera's records (after the whole
// search also every other camera's). Otherwise none, having said why: `status` as SearchAndReport
// sets it, or kExitNotFound with "Camera SN was not found among N cameras that answered." when
// other cameras answered. A targeted search that finds nothing is followed by one whole search,
// which counts the cameras that answered (and finds a camera that answers it but not the HELO).
std::optional<SearchResult> FindCameraAndReport(Context& context, const std::string& serial, bool wholeSegment,
                                                int& status);

// Searches again with `request`, at most once a second, until `done` says the result shows
// what it waits for or `limit` has passed. Returns whether `done` said so.
bool WaitUntil(Context& context, const SearchRequest& request, std::chrono::milliseconds limit,
               const std::function<bool(const SearchResult&)>& done);

// Orders the records (and their cards) by serial number, then by address, as the window's list
// does by default, so that every run prints the same order. Never fails.
void SortBySerial(SearchResult& result);

// Writes `bytes` to stdout whole, each write checked. Returns false when a write failed, having
// said why on stderr (once per run).
bool WriteOut(std::string_view bytes);
// The run's exit status once stdout is flushed and closed: `status`, or kExitOutputFailed (having
// said why, unless WriteOut already did) when an earlier write, the flush or the close failed,
// as a full disk may tell only at the close.
int FinishOutput(int status, const Context& context);

} // namespace tessaly::cli

namespace tessaly {
struct SetIpSettings;
struct SetIpOutcome;
} // namespace tessaly

namespace tessaly::cli {

// The set-IP datagram of `settings` as it would be sent, with ******** for the password and each
// line's text escaped for display (its CR LF line ends kept).
std::string MaskedDatagram(const SetIpSettings& settings);
// The exit status of a set-IP outcome (accepted, refused, no answer, not sent).
int ExitStatusOf(const SetIpOutcome& outcome);
// Adds --wait SECONDS (bounded to one hour) to `command`.
CLI::Option* AddWaitOption(CLI::App& command, double& seconds);

} // namespace tessaly::cli
