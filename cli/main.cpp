// tessaly-cli: finds and configures the IP cameras on the PC's segments, for scripts and ssh.
#include "cli/command.h"
#include "cli/dispatch.h"

#include "base/process_guard.h"
#include "core/system_network.h"
#include "tessaly/cli_top_help.h"
#include "tessaly/version.h"

#include <cstdio>
#include <cstring>

namespace {

// What a lone --version or top-level --help prints, byte for byte as the command tree would, or
// null for any other command line: these two answer before the tree is built, as scripts and
// shells' completion ask them often.
const char* EarlyAnswer(int argc, char** argv)
{
    if (argc != 2)
        return nullptr;
    if (std::strcmp(argv[1], "--version") == 0)
        return "tessaly-cli " TESSALY_VERSION "\n";
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        return tessaly::cli::kTopLevelHelp;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tessaly;
    if (const char* answer = EarlyAnswer(argc, argv)) {
        std::fputs(answer, stdout);
        return cli::kExitDone;
    }
    // The administrator password lives in this process's memory for a while.
    DisableCoreDumps();
    const std::unique_ptr<Network> network = MakeSystemNetwork();
    return cli::RunCli(argc, argv, *network, LanguageFromEnvironment());
}
