#include "cli/dispatch.h"

#include "cli/command.h"

#include <exception>
#include <string>

namespace tessaly::cli {

int RunCli(int argc, const char* const* argv, Network& network, Language language)
{
    CommandTree tree;
    BuildCommandTree(tree);
    try {
        tree.app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = tree.app.exit(error);
        return status == 0 ? kExitDone : kExitUsage;
    }

    Context context { network, language };
    // Caught here so that the stack unwinds and every password guard on it wipes its text.
    try {
        for (auto& [subcommand, command] : tree.commands) {
            if (subcommand->parsed())
                return FinishOutput(command->Run(context), context);
        }
    } catch (const std::exception& error) {
        Say(std::string("tessaly-cli: ") + error.what());
    }
    return kExitUsage;
}

} // namespace tessaly::cli
