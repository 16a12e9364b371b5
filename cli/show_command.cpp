// tessaly-cli show: every record of one camera, with its type asked where the reply lacks it.
#include "cli/command.h"
#include "cli/search_reports.h"

#include "core/formats.h"
#include "core/save_flow.h"
#include "core/web_pages.h"

namespace tessaly::cli {

namespace {

// One record as "key: value" lines for a person, texts escaped.
std::string Details(const CameraInfo& r, const ReplyCard& card, std::span<const LocalAddress> pcAddresses)
{
    const auto line = [](const char* key, const std::string& value) {
        std::string text = key;
        if (!value.empty())
            text.append(text.size() < 14 ? 14 - text.size() : 1, ' ');
        return text + value + "\n";
    };
    const auto e = [](const char* text) { return EscapeForDisplay(text); };
    const std::string internet = EscapeForDisplay(BuildInternetLink(r, pcAddresses).text);
    return line("S/N:", e(r.sn)) + line("Name:", e(r.name)) + line("Type:", CameraTypeText(r.typeId))
        + line("Interface:", e(r.intf)) + line("PC card:", CardText(card)) + line("DHCP:", r.dhcpen ? "yes" : "no")
        + line("IP:", e(r.ip)) + line("Netmask:", e(r.netmask)) + line("Gateway:", e(r.gw)) + line("DNS1:", e(r.mdns))
        + line("DNS2:", e(r.sdns)) + line("MAC:", e(r.mac)) + line("Service port:", std::to_string(r.portctp))
        + line("SW version:", e(r.version)) + line("Internet URL:", internet);
}

class ShowCommand final : public Command
{
public:
    CLI::App* Register(CLI::App& app) override
    {
        CLI::App* command = app.add_subcommand("show", "Show every record of one camera, asking its type if needed");
        command->add_option("SN", m_serial, "The camera's serial number")->required();
        command->add_option("--format", m_format, "Output format")
            ->check(CLI::IsMember({ "table", "json", "csv" }))
            ->default_str("table");
        command->add_flag("--with-secrets", m_withSecrets, "Include ddnsp (likely the DDNS password) in JSON and CSV");
        return command;
    }

    int Run(Context& context) override
    {
        int status = kExitDone;
        std::optional<SearchOutcome> found = FindCameraAndReport(context, m_serial, false, status);
        if (!found)
            return status;
        SearchResult* result = &found->result;
        SortBySerial(*result);
        // The records are shown all the same; a type that was asked and not learned is said, and
        // the exit status tells a script that the camera did not answer.
        bool typeUnanswered = false;
        for (CameraInfo& record : result->records) {
            const TypeQueryResult asked = QueryTypeWhereAllowed(record, context.network);
            if (!asked.asked && asked.addressUse != CameraAddressUse::Holdable)
                Say(CameraAddressRefusalText(asked.addressUse, record.ip, context.language));
            if (const std::string unknown = TypeUnknownText(asked.outcome, context.language);
                asked.asked && !unknown.empty()) {
                Say(unknown);
                typeUnanswered = true;
            }
        }
        const ExportOptions options { m_withSecrets };
        const int done = typeUnanswered ? kExitNoAnswer : kExitDone;
        if (m_format == "json")
            return WriteJson(result->records, result->cards, options, WriteOut) ? done : kExitOutputFailed;
        std::string out;
        if (m_format == "csv") {
            out = FormatCsv(result->records, result->cards, options);
        } else {
            const std::vector<LocalAddress>& pcAddresses = found->pc.addresses;
            for (size_t i = 0; i < result->records.size(); ++i) {
                out += i > 0 ? "\n" : "";
                out += Details(result->records[i], i < result->cards.size() ? result->cards[i] : ReplyCard {},
                               pcAddresses);
            }
        }
        return WriteOut(out) ? done : kExitOutputFailed;
    }

private:
    std::string m_serial;
    std::string m_format = "table";
    bool m_withSecrets = false;
};

} // namespace

std::unique_ptr<Command> MakeShowCommand()
{
    return std::make_unique<ShowCommand>();
}

} // namespace tessaly::cli
