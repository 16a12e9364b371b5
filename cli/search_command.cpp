// tessaly-cli search: the whole segment's search, or the targeted HELO, in one of three formats.
#include "cli/command.h"
#include "cli/search_reports.h"

#include "core/formats.h"

namespace tessaly::cli {

namespace {

class SearchCommand final : public Command
{
public:
    CLI::App* Register(CLI::App& app) override
    {
        CLI::App* command = app.add_subcommand("search", "Find the cameras on the segments of the PC's cards");
        command->add_option("--serial", m_serial, "Look for this camera only (the targeted HELO)");
        command->add_option("--interface", m_interfaces, "Search on this card only (repeatable)");
        command->add_option("--format", m_format, "Output format")
            ->check(CLI::IsMember({ "table", "json", "csv" }))
            ->default_str("table");
        command->add_flag("--with-secrets", m_withSecrets, "Include ddnsp (likely the DDNS password) in JSON and CSV");
        return command;
    }

    int Run(Context& context) override
    {
        SearchRequest request;
        request.serial = m_serial.empty() ? nullptr : m_serial.c_str();
        request.interfaces = m_interfaces;
        int status = kExitDone;
        std::optional<SearchOutcome> found = SearchAndReport(context, request, status);
        const ExportOptions options { m_withSecrets };
        if (!found) {
            // Pipes still get a well-formed empty document.
            if (status == kExitNotFound && m_format != "table")
                WriteOut(m_format == "json" ? FormatJson({}, {}, options) : FormatCsv({}, {}, options));
            return status;
        }
        SearchResult* result = &found->result;
        SortBySerial(*result);
        if (m_format == "json")
            return WriteJson(result->records, result->cards, options, WriteOut) ? kExitDone : kExitOutputFailed;
        std::string out;
        if (m_format == "csv")
            out = FormatCsv(result->records, result->cards, options);
        else
            out = FormatTable(result->records, result->cards);
        return WriteOut(out) ? kExitDone : kExitOutputFailed;
    }

private:
    std::string m_serial;
    std::vector<std::string> m_interfaces;
    std::string m_format = "table";
    bool m_withSecrets = false;
};

} // namespace

std::unique_ptr<Command> MakeSearchCommand()
{
    return std::make_unique<SearchCommand>();
}

} // namespace tessaly::cli
