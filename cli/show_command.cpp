// tessaly-cli show: every record of one camera, with its type asked where the reply lacks it.
#include "cli/command.h"
#include "cli/onvif_target.h"
#include "cli/password_prompt.h"
#include "cli/search_reports.h"

#include "base/process_guard.h"
#include "core/formats.h"
#include "core/save_flow.h"
#include "core/web_pages.h"

#include <nlohmann/json.hpp>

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

// What the device service returned as "key: value" lines, texts escaped.
std::string OnvifDetails(const onvif::OnvifRecord& record, const OnvifSettings& s)
{
    const auto line = [](const char* key, const std::string& value) {
        std::string text = key;
        if (!value.empty())
            text.append(text.size() < 14 ? 14 - text.size() : 1, ' ');
        return text + EscapeForDisplay(value) + "\n";
    };
    std::string card = record.card.name;
    if (record.card.address != 0)
        card += " (" + DottedText(record.card.address) + ")";
    std::string domains;
    for (const std::string& domain : s.searchDomains)
        domains += (domains.empty() ? "" : " ") + domain;
    return line("Endpoint:", record.endpoint) + line("Name:", record.name) + line("Host name:", s.hostName)
        + line("Manufacturer:", s.manufacturer) + line("Model:", s.model) + line("Firmware:", s.firmwareVersion)
        + line("Serial no.:", s.serialNumber) + line("Hardware ID:", s.hardwareId) + line("PC card:", card)
        + line("DHCP:", s.dhcp ? "yes" : "no") + line("IP:", s.address)
        + line("Prefix:", s.prefixLength > 0 ? std::to_string(s.prefixLength) : std::string())
        + line("Netmask:", s.netmask) + line("Gateway:", s.gateway) + line("DNS by DHCP:", s.dnsFromDhcp ? "yes" : "no")
        + line("DNS1:", s.dns1) + line("DNS2:", s.dns2) + line("DNS domains:", domains) + line("MAC:", s.mac)
        + line("HTTP port:", s.httpPort > 0 ? std::to_string(s.httpPort) : std::string())
        + line("Clock offset:", std::to_string(s.clockOffsetSeconds) + " s");
}

// The same as one JSON object; texts as the camera sent them (JSON escapes them).
nlohmann::json OnvifObject(const onvif::OnvifRecord& record, const OnvifSettings& s)
{
    return {
        { "protocol", "onvif" },
        { "endpoint", record.endpoint },
        { "name", record.name },
        { "hostname", s.hostName },
        { "manufacturer", s.manufacturer },
        { "model", s.model },
        { "firmware", s.firmwareVersion },
        { "serial", s.serialNumber },
        { "hardware_id", s.hardwareId },
        { "dhcp", s.dhcp },
        { "ip", s.address },
        { "prefix", s.prefixLength },
        { "netmask", s.netmask },
        { "gw", s.gateway },
        { "dns_from_dhcp", s.dnsFromDhcp },
        { "dns1", s.dns1 },
        { "dns2", s.dns2 },
        { "search_domains", s.searchDomains },
        { "mac", s.mac },
        { "http_port", s.httpPort },
        { "clock_offset_seconds", s.clockOffsetSeconds },
        { "host_interface", record.card.name },
        { "host_address", record.card.address != 0 ? DottedText(record.card.address) : std::string() },
    };
}

std::string OnvifJson(const nlohmann::json& object)
{
    return EscapeC1InJson(object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) + "\n";
}

// The object's keys as a CSV header and its values as one row (CRLF line ends); every cell
// quoted, and a text cell that a spreadsheet would run (=, +, -, @) led by '.
std::string OnvifCsv(const nlohmann::json& object)
{
    const auto cell = [](std::string text) {
        if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
            text.insert(text.begin(), '\'');
        std::string quoted = "\"";
        for (char c : text)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + '"';
    };
    std::string header, row;
    for (const auto& [key, value] : object.items()) {
        std::string text;
        if (value.is_string()) {
            text = value.get<std::string>();
        } else if (value.is_array()) {
            for (const auto& item : value)
                text += (text.empty() ? "" : " ") + item.get<std::string>();
        } else {
            text = value.dump();
        }
        header += (header.empty() ? "" : ",") + key;
        row += (row.empty() ? "" : ",") + cell(text);
    }
    return header + "\r\n" + row + "\r\n";
}

class ShowCommand final : public Command
{
public:
    CLI::App* Register(CLI::App& app) override
    {
        CLI::App* command = app.add_subcommand("show", "Show every record of one camera, asking its type if needed");
        command
            ->add_option("SN", m_serial,
                         "The camera's serial number, or an ONVIF camera's endpoint reference (urn:uuid:...) or "
                         "address")
            ->required();
        command->add_option("--format", m_format, "Output format")
            ->check(CLI::IsMember({ "table", "json", "csv" }))
            ->default_str("table");
        command->add_flag("--with-secrets", m_withSecrets, "Include ddnsp (likely the DDNS password) in JSON and CSV");
        m_onvif.Register(*command);
        m_password.Register(*command);
        return command;
    }

    int Run(Context& context) override
    {
        if (NamesOnvifCamera(m_serial))
            return RunOnvif(context);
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
    // The ONVIF camera's settings as the device service gives them.
    int RunOnvif(Context& context)
    {
        int status = kExitDone;
        std::optional<OnvifTarget> target = FindOnvifCameraAndReport(context, m_serial, status);
        if (!target)
            return status;
        OnvifAccess access;
        access.record = target->record;
        access.user = m_onvif.user;
        access.acceptUntrustedCertificate = m_onvif.acceptUntrustedCertificate;
        const WipeOnExit wipeAccess(access.password);
        std::optional<std::string> password = m_password.Read(context);
        if (!password)
            return kExitUsage;
        const WipeOnExit wipeRead(*password);
        access.password = *password;
        WipeSecret(*password);
        const OnvifReadResult read = context.network.ReadOnvif(access, target->outcome.pc.cards, context.language);
        if (!read.ok) {
            Say(read.failure.text);
            return ExitStatusOfOnvifFailure(read.failure);
        }
        std::string out;
        if (m_format == "table")
            out = OnvifDetails(target->record, read.settings);
        else if (m_format == "json")
            out = OnvifJson(OnvifObject(target->record, read.settings));
        else
            out = OnvifCsv(OnvifObject(target->record, read.settings));
        return WriteOut(out) ? kExitDone : kExitOutputFailed;
    }

    std::string m_serial;
    OnvifOptions m_onvif;
    PasswordOptions m_password;
    std::string m_format = "table";
    bool m_withSecrets = false;
};

} // namespace

std::unique_ptr<Command> MakeShowCommand()
{
    return std::make_unique<ShowCommand>();
}

} // namespace tessaly::cli
