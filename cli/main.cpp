// tessaly-cli: finds and configures the IP cameras on the PC's segments, for scripts and ssh.
#include "cli/command.h"

#include "base/process_guard.h"
#include "core/system_network.h"

int main(int argc, char** argv)
{
    using namespace tessaly;
    // The administrator password lives in this process's memory for a while.
    DisableCoreDumps();

    CLI::App app;
    cli::SetUpApp(app);

    std::vector<std::unique_ptr<cli::Command>> commands;
    commands.push_back(cli::MakeSearchCommand());
    commands.push_back(cli::MakeShowCommand());
    commands.push_back(cli::MakeSetCommand());
    commands.push_back(cli::MakeApplyCommand());
    std::vector<std::pair<CLI::App*, cli::Command*>> registered;
    for (auto& command : commands)
        registered.emplace_back(command->Register(app), command.get());

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? cli::kExitDone : cli::kExitUsage;
    }

    const std::unique_ptr<Network> network = MakeSystemNetwork();
    cli::Context context { *network, LanguageFromEnvironment() };
    // Caught here so that the stack unwinds and every password guard on it wipes its text.
    try {
        for (auto& [subcommand, command] : registered) {
            if (subcommand->parsed())
                return cli::FinishOutput(command->Run(context), context);
        }
    } catch (const std::exception& error) {
        cli::Say(std::string("tessaly-cli: ") + error.what());
    }
    return cli::kExitUsage;
}
