// tessaly-cli search: the whole segment's search, or the targeted HELO, in one of three formats.
#include "cli/command.h"
#include "cli/search_reports.h"

#include "core/formats.h"

#include <memory>
#include <span>

namespace tessaly::cli {

namespace {

// Register binds each option to a field, CLI11 fills the fields while it parses, and Run reads
// them, so Run depends on Register and a finished parse. Run makes one search through
// SearchAndReport, which does the talking on stderr, then sorts the outcome and writes a single
// document to the output in the chosen format.
class SearchCommand final : public Command
{
public:
    CLI::App* Register(CLI::App& app) override
    {
        CLI::App* command = app.add_subcommand("search", "Find the cameras on the segments of the PC's cards");
        command->add_option("--serial", m_serial, "Look for this camera only (the targeted HELO)");
        command->add_option("--interface", m_interfaces, "Search on this card only (repeatable)");
        command->add_option("--protocol", m_protocol, "Which cameras to look for: ctp, onvif or all")
            ->check(CLI::IsMember({ "ctp", "onvif", "all" }))
            ->default_str("all");
        command->add_option("--format", m_format, "Output format")
            ->check(CLI::IsMember({ "table", "json", "csv" }))
            ->default_str("table");
        command->add_flag("--with-secrets", m_withSecrets, "Include ddnsp (likely the DDNS password) in JSON and CSV");
        return command;
    }

    int Run(Context& context) override
    {
        SearchRequest request;
        // The request borrows the text of m_serial, which outlives it. An empty serial becomes
        // null, which asks for the whole segment.
        request.serial = m_serial.empty() ? nullptr : m_serial.c_str();
        request.interfaces = m_interfaces;
        int status = kExitDone;
        // A serial number names a CTP camera: its search is the targeted HELO alone.
        const SearchProtocols protocols = !m_serial.empty() || m_protocol == "ctp" ? SearchProtocols::Ctp
            : m_protocol == "onvif"                                                ? SearchProtocols::Onvif
                                                                                   : SearchProtocols::All;
        // The ONVIF cameras are listed also when the CTP search could not run; the status says it did not.
        std::optional<SearchOutcome> found = SearchAndReport(context, request, protocols, status, true);
        ExportOptions options { m_withSecrets };
        options.withProtocol = true;
        // Without an outcome, `status` already holds the reason. Only a search that ran and found
        // nothing yields an empty document; one that could not run writes nothing.
        if (!found) {
            // Pipes still get a well-formed empty document.
            if (status == kExitNotFound && m_format != "table")
                WriteOut(m_format == "json" ? FormatJson({}, {}, options) : FormatCsv({}, {}, options));
            return status;
        }
        SearchResult* result = &found->result;
        // Both sorts must come before the reach array and the documents are built, because cards
        // and reach are matched to their records by index.
        SortBySerial(*result);
        SortOnvifByAddress(*found);
        const std::vector<onvif::OnvifRecord>& onvif = found->onvif.records;
        if (m_format == "json") {
            // A std::vector<bool> packs its bits and cannot back a span of bool, hence the plain
            // array. The extra element keeps it non-empty when there are no ONVIF records, and the
            // span leaves it out.
            std::unique_ptr<bool[]> reachable(new bool[onvif.size() + 1]);
            for (size_t i = 0; i < onvif.size(); ++i)
                reachable[i] = found->onvifReach[i].Allowed();
            return WriteSearchJson(result->records, result->cards, onvif,
                                   std::span<const bool>(reachable.get(), onvif.size()), options, WriteOut)
                ? status
                : kExitOutputFailed;
        }
        std::string out;
        if (m_format == "csv")
            out = FormatSearchCsv(result->records, result->cards, onvif, options);
        else
            out = FormatSearchTable(result->records, result->cards, onvif);
        // `status` need not be kExitDone here: ONVIF cameras listed beside a CTP search that did
        // not run keep kExitSearchFailed. A failed write takes precedence over either.
        return WriteOut(out) ? status : kExitOutputFailed;
    }

private:
    std::string m_serial;
    std::vector<std::string> m_interfaces;
    std::string m_protocol = "all";
    std::string m_format = "table";
    bool m_withSecrets = false;
};

} // namespace

std::unique_ptr<Command> MakeSearchCommand()
{
    return std::make_unique<SearchCommand>();
}

} // namespace tessaly::cli
