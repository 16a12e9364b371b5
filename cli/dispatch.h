// tessaly-cli's run from the command line to the exit status: the command tree is built, the
// command line parsed, and the one chosen command run. main() hands it the PC's network; tests
// hand it a fake one.
#pragma once

#include "core/language.h"
#include "core/network.h"

namespace tessaly::cli {

// Parses `argv` (argv[0] the program's name) as tessaly-cli and runs the chosen command on
// `network`, with texts in `language`. Writes data to stdout and messages to stderr, and closes
// stdout at the end so that a write that fails only then is still reported. Returns one of the
// documented exit statuses: kExitUsage for a command line that does not parse (its message
// printed as CLI11 prints it) and for an exception out of the command (said on stderr), and
// kExitDone for a --help or --version that the tree answers.
int RunCli(int argc, const char* const* argv, Network& network, Language language);

} // namespace tessaly::cli
