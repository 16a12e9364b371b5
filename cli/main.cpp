// tessaly-cli: finds and configures the IP cameras on the PC's segments, for scripts and ssh.
#include "cli/command.h"
#include "cli/dispatch.h"

#include "base/process_guard.h"
#include "core/system_network.h"
#include "tessaly/cli_top_help.h"
#include "tessaly/version.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// What a lone --version or top-level --help prints, byte for byte as the command tree would, or
// null for any other command line.
const char* EarlyAnswer(int argc, char** argv)
{
    if (argc != 2 || argv == nullptr)
        return nullptr;
    if (std::strcmp(argv[1], "--version") == 0)
        return "tessaly-cli " TESSALY_VERSION "\n";
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        return tessaly::cli::kTopLevelHelp;
    return nullptr;
}

// Scripts and shells' completion ask --version and --help often, so these two are answered
// before any of the program's own static constructors run (CLI11's validators and the iostream
// set-up of each file that includes them): priority 101 runs first of the program's, and glibc
// hands .init_array functions the command line. Write errors are ignored, as the stdio path
// ignored them; the process ends without running the rest of its start-up.
__attribute__((constructor(101))) void AnswerBeforeStartUp(int argc, char** argv, char**)
{
    const char* answer = EarlyAnswer(argc, argv);
    if (answer == nullptr)
        return;
    for (size_t left = std::strlen(answer); left > 0;) {
        const ssize_t written = write(STDOUT_FILENO, answer, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        answer += written;
        left -= static_cast<size_t>(written);
    }
    _exit(tessaly::cli::kExitDone);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tessaly;
    // The administrator password lives in this process's memory for a while.
    DisableCoreDumps();
    const std::unique_ptr<Network> network = MakeSystemNetwork();
    return cli::RunCli(argc, argv, *network, LanguageFromEnvironment());
}
