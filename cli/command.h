// The small base that every tessaly-cli command stands on: its options, its help, its run, and
// what the commands share (messages, the output, the exit statuses). The password and the
// searches have headers of their own.
#pragma once

#include "core/language.h"
#include "core/network.h"

#include <CLI/CLI.hpp>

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
    kExitNoAnswer = 3, // no answer to set-IP; an ONVIF camera out of reach or not answering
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

// Writes `bytes` to stdout whole, each write checked. Returns false when a write failed, having
// said why on stderr (once per run).
bool WriteOut(std::string_view bytes);
// The run's exit status once stdout is flushed and closed: `status`, or kExitOutputFailed (having
// said why, unless WriteOut already did) when an earlier write, the flush or the close failed,
// as a full disk may tell only at the close.
int FinishOutput(int status, const Context& context);

// The exit status of a set-IP outcome (accepted, refused, no answer, not sent).
int ExitStatusOf(const SetIpOutcome& outcome);
// Adds --wait SECONDS (bounded to one hour) to `command`.
CLI::Option* AddWaitOption(CLI::App& command, double& seconds);

} // namespace tessaly::cli
