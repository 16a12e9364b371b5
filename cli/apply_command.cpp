// tessaly-cli apply: a whole addressing plan, every row checked before anything is sent.
#include "cli/command.h"
#include "cli/password_prompt.h"
#include "cli/plan_csv.h"
#include "cli/search_reports.h"

#include "base/process_guard.h"
#include "core/formats.h"
#include "core/plan.h"
#include "core/save_flow.h"
#include "core/search_report.h"
#include "core/text_fill.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tessaly::cli {

namespace {

// A plan larger than this is no plan a person wrote.
constexpr size_t kPlanByteLimit = 16 * 1024 * 1024;

struct RowReport
{
    size_t rowNumber = 0;
    std::string sn;
    std::string ip;
    bool dhcp = false;
    SetIpOutcome outcome { SETIP_NO_ANSWER, {}, 0 };
    bool back = false;
};

// A camera's line of the dry run: what its row would change.
struct DryRunRow
{
    size_t rowNumber = 0;
    std::string sn;
    std::vector<SettingChange> changes;
};

class ApplyCommand final : public Command
{
public:
    CLI::App* Register(CLI::App& app) override
    {
        CLI::App* command = app.add_subcommand("apply", "Apply an addressing plan (CSV) to many cameras");
        command->add_option("PLAN", m_planPath, "The plan: CSV with a header; sn required")->required();
        AddWaitOption(*command, m_waitSeconds);
        command->add_flag("--dry-run", m_dryRun,
                          "Check the plan and print what would change for each camera, now and then; send nothing");
        command->add_option("--format", m_format, "Format of the report and of the dry run's changes")
            ->check(CLI::IsMember({ "table", "json" }))
            ->default_str("table");
        m_password.Register(*command);
        return command;
    }

    int Run(Context& context) override
    {
        std::string text;
        if (!ReadPlan(context, text))
            return kExitUsage;
        const PlanFile plan = ParsePlan(text, context.language);
        // Faults of the file as a whole leave no rows to check; a faulty row leaves the others.
        if (!plan.errors.empty() && plan.rows.empty()) {
            SayErrors(context, plan.errors);
            Say(NothingSentText(context.language));
            return kExitUsage;
        }
        if (plan.rows.empty()) {
            Say(text::Pick(context.language, "The plan has no rows.", "计划中没有行。"));
            return kExitUsage;
        }

        SearchRequest everyCamera;
        int status = kExitDone;
        const std::optional<SearchOutcome> outcome
            = SearchAndReport(context, everyCamera, SearchProtocols::Ctp, status);
        if (!outcome) {
            if (plan.errors.empty())
                return status;
            SayErrors(context, plan.errors);
            Say(NothingSentText(context.language));
            return kExitUsage;
        }
        const SearchResult* found = &outcome->result;
        PlanCheck check = CheckPlan(plan.rows, found->records, outcome->pc.addresses, context.language,
                                    context.network.NeighbourAddresses());
        std::vector<PlanError> errors = plan.errors;
        errors.insert(errors.end(), check.errors.begin(), check.errors.end());
        std::stable_sort(errors.begin(), errors.end(),
                         [](const PlanError& a, const PlanError& b) { return a.rowNumber < b.rowNumber; });
        if (!errors.empty()) {
            SayErrors(context, errors);
            Say(NothingSentText(context.language));
            return kExitUsage;
        }

        if (m_dryRun) {
            std::vector<DryRunRow> rows;
            for (const PlannedSet& set : check.sets)
                rows.push_back(
                    { set.rowNumber, set.settings.sn, ChangesOf(found->records[set.recordIndex], set.settings) });
            const bool written = WriteOut(m_format == "json" ? DryRunJson(rows) : DryRunTable(context, rows));
            Say(NothingSentText(context.language));
            return written ? kExitDone : kExitOutputFailed;
        }

        std::optional<std::string> password = m_password.Read(context);
        if (!password)
            return kExitUsage;
        const WipeOnExit wipeRead(*password);
        if (password->empty()) {
            Say(SaveCheckMessage(SaveCheck::NoPassword, context.language).text);
            return kExitUsage;
        }
        std::string cut = CutToByteLimit(*password, kPasswordByteLimit);
        const WipeOnExit wipeCut(cut);
        WipeSecret(*password);

        std::vector<RowReport> reports;
        reports.reserve(check.sets.size());
        for (PlannedSet& set : check.sets) {
            const ReplyCard card = set.recordIndex < found->cards.size() ? found->cards[set.recordIndex] : ReplyCard {};
            const WipeOnExit wipeSent(set.settings.password);
            set.settings.password = cut;
            RowReport report;
            report.rowNumber = set.rowNumber;
            report.sn = set.settings.sn;
            report.ip = set.settings.ip;
            report.dhcp = set.settings.dhcp;
            report.outcome = context.network.SetIp(set.settings, card.interfaceIndex);
            WipeSecret(set.settings.password);
            reports.push_back(std::move(report));
        }
        WipeSecret(cut);

        if (m_waitSeconds > 0)
            WaitForAll(context, check.sets, reports);
        if (!WriteOut(m_format == "json" ? JsonReport(reports) : TableReport(context, reports)))
            return kExitOutputFailed;

        bool allAccepted = true;
        bool allBack = true;
        for (const RowReport& report : reports) {
            allAccepted = allAccepted && report.outcome.kind == SETIP_ACCEPTED;
            allBack = allBack && report.back;
        }
        if (!allAccepted)
            return kExitRefused;
        return m_waitSeconds > 0 && !allBack ? kExitNotBack : kExitDone;
    }

private:
    // Reads the plan whole, at most kPlanByteLimit bytes of it, so that a huge file or a device
    // cannot fill the memory. Returns false, having said why, when it cannot.
    bool ReadPlan(const Context& context, std::string& text) const
    {
        const auto cannot = [&](int error) {
            Say(std::string(text::Pick(context.language, "Cannot read the plan ", "无法读取计划"))
                + EscapeForDisplay(m_planPath) + ": " + std::strerror(error));
            return false;
        };
        const int fd = open(m_planPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return cannot(errno);
        text.clear();
        char chunk[65536];
        for (;;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                const int error = errno;
                close(fd);
                return cannot(error);
            }
            if (got == 0)
                break;
            text.append(chunk, static_cast<size_t>(got));
            if (text.size() > kPlanByteLimit) {
                close(fd);
                Say(text::Pick(context.language, "The plan is larger than 16 MiB.", "计划大于16 MiB。"));
                return false;
            }
        }
        close(fd);
        return true;
    }

    static void SayErrors(const Context& context, const std::vector<PlanError>& errors)
    {
        for (const PlanError& error : errors) {
            if (error.rowNumber == 0)
                Say(error.text);
            else
                Say(std::string(text::Pick(context.language, "row ", "第")) + std::to_string(error.rowNumber)
                    + text::Pick(context.language, ": ", "行：") + error.text);
        }
    }

    void WaitForAll(Context& context, const std::vector<PlannedSet>& sets, std::vector<RowReport>& reports) const
    {
        const auto limit = std::chrono::milliseconds(static_cast<int64_t>(m_waitSeconds * 1000));
        SearchRequest everyCamera;
        WaitUntil(context, everyCamera, limit, [&](const SearchResult& result) {
            bool all = true;
            for (size_t i = 0; i < reports.size(); ++i) {
                if (reports[i].outcome.kind != SETIP_ACCEPTED)
                    continue;
                for (const CameraInfo& record : result.records)
                    reports[i].back = reports[i].back || CameBackWith(record, sets[i].settings);
                all = all && reports[i].back;
            }
            return all;
        });
    }

    std::string Result(const Context& context, const RowReport& report) const
    {
        std::string text;
        switch (report.outcome.kind) {
        case SETIP_ACCEPTED:
            text = text::Pick(context.language, "accepted", "已接受");
            if (m_waitSeconds > 0)
                text += report.back ? text::Pick(context.language, ", back", "，已重新出现")
                                    : text::Pick(context.language, ", not back", "，未重新出现");
            return text;
        case SETIP_REFUSED:
            return text::Pick(context.language, "refused: ", "被拒绝：") + EscapeForDisplay(report.outcome.status);
        case SETIP_NO_ANSWER:
            return text::Pick(context.language, "no answer", "没有应答");
        case SETIP_NOT_SENT:
            return text::Pick(context.language, "not sent: port 7999 unavailable", "未发送：端口7999不可用");
        }
        return {};
    }

    std::string TableReport(const Context& context, const std::vector<RowReport>& reports) const
    {
        std::vector<std::vector<std::string>> lines = { { "Row", "S/N", "Address", "Result" } };
        for (const RowReport& report : reports)
            lines.push_back({ std::to_string(report.rowNumber), EscapeForDisplay(report.sn),
                              report.dhcp ? "DHCP" : EscapeForDisplay(report.ip), Result(context, report) });
        return FormatAlignedRows(lines);
    }

    // The dry run's table: a camera's row spans one line per setting that changes, with its
    // value now and then; the plan's row number and the serial number stand on its first line.
    static std::string DryRunTable(const Context& context, const std::vector<DryRunRow>& rows)
    {
        std::vector<std::vector<std::string>> lines = { { "Row", "S/N", "Setting", "Now", "Then" } };
        for (const DryRunRow& row : rows) {
            const std::string number = std::to_string(row.rowNumber);
            const std::string sn = EscapeForDisplay(row.sn);
            if (row.changes.empty())
                lines.push_back({ number, sn, NoChangeText(context.language) });
            for (size_t i = 0; i < row.changes.size(); ++i) {
                const SettingChange& change = row.changes[i];
                lines.push_back({ i == 0 ? number : "", i == 0 ? sn : "", change.key, EscapeForDisplay(change.now),
                                  EscapeForDisplay(change.then) });
            }
        }
        return FormatAlignedRows(lines);
    }

    // The dry run as JSON: per camera its row, sn, and the settings that change, under "now" and
    // "then" with the plan's column names as keys; port as a number, dhcp as true or false.
    static std::string DryRunJson(const std::vector<DryRunRow>& rows)
    {
        const auto value = [](const SettingChange& change, const std::string& text) -> nlohmann::ordered_json {
            if (change.key == "port")
                return std::stoll(text);
            if (change.key == "dhcp")
                return text == "yes";
            return text;
        };
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const DryRunRow& row : rows) {
            nlohmann::ordered_json camera;
            camera["row"] = row.rowNumber;
            camera["sn"] = row.sn;
            nlohmann::ordered_json now = nlohmann::ordered_json::object();
            nlohmann::ordered_json then = nlohmann::ordered_json::object();
            for (const SettingChange& change : row.changes) {
                now[change.key] = value(change, change.now);
                then[change.key] = value(change, change.then);
            }
            camera["now"] = std::move(now);
            camera["then"] = std::move(then);
            list.push_back(std::move(camera));
        }
        return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }

    std::string JsonReport(const std::vector<RowReport>& reports) const
    {
        static const char* const kKinds[] = { "accepted", "refused", "no_answer", "not_sent" };
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const RowReport& report : reports) {
            nlohmann::ordered_json row;
            row["row"] = report.rowNumber;
            row["sn"] = report.sn;
            row["ip"] = report.ip;
            row["dhcp"] = report.dhcp;
            row["result"] = kKinds[report.outcome.kind];
            // What the camera answered: its status text when it refused; the protocol keeps no
            // text of an acceptance, so that row carries the accepted message that set prints.
            row["status"] = report.outcome.kind == SETIP_ACCEPTED
                ? SetIpOutcomeMessage(report.outcome, {}, Language::English).text
                : report.outcome.status;
            if (m_waitSeconds > 0)
                row["back"] = report.back;
            list.push_back(std::move(row));
        }
        return EscapeC1InJson(list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    }

    std::string m_planPath;
    double m_waitSeconds = 0;
    bool m_dryRun = false;
    std::string m_format = "table";
    PasswordOptions m_password;
};

} // namespace

std::unique_ptr<Command> MakeApplyCommand()
{
    return std::make_unique<ApplyCommand>();
}

} // namespace tessaly::cli
