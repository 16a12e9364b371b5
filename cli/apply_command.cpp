// tessaly-cli apply: a whole addressing plan, every row checked before anything is sent.
#include "cli/command.h"
#include "cli/onvif_target.h"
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
    bool onvif = false;
    size_t setIndex = 0; // into the check's sets or onvifSets
    std::string sn; // an ONVIF camera's endpoint reference
    std::string ip;
    bool dhcp = false;
    SetIpOutcome outcome { SETIP_NO_ANSWER, {}, 0 };
    std::string onvifText; // an ONVIF row: what the camera answered, or why the save failed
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
        command
            ->add_option("PLAN", m_planPath,
                         "The plan: CSV with a header; sn required (a serial number, or an ONVIF camera's endpoint "
                         "reference or address)")
            ->required();
        AddWaitOption(*command, m_waitSeconds);
        command->add_flag("--dry-run", m_dryRun,
                          "Check the plan and print what would change for each camera, now and then; send nothing "
                          "(ONVIF cameras are read)");
        command->add_option("--format", m_format, "Format of the report and of the dry run's changes")
            ->check(CLI::IsMember({ "table", "json" }))
            ->default_str("table");
        m_password.Register(*command);
        m_onvif.Register(*command);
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

        // Both protocols: a row may name a camera of either, and every camera holds its address.
        SearchRequest everyCamera;
        int status = kExitDone;
        const std::optional<SearchOutcome> outcome
            = SearchAndReport(context, everyCamera, SearchProtocols::All, status);
        if (!outcome) {
            if (plan.errors.empty())
                return status;
            SayErrors(context, plan.errors);
            Say(NothingSentText(context.language));
            return kExitUsage;
        }
        const SearchResult* found = &outcome->result;
        const std::vector<onvif::OnvifRecord>& onvifRecords = outcome->onvif.records;
        PlanCameras cameras { found->records, onvifRecords, outcome->onvifReach };
        const std::vector<uint32_t> neighbours = context.network.NeighbourAddresses();
        PlanCheck check = CheckPlan(plan.rows, cameras, outcome->pc.addresses, context.language, neighbours);
        if (const int refused = RefuseOnErrors(context, plan.errors, check.errors); refused != kExitDone)
            return refused;

        // The password is needed to send, and to read the ONVIF cameras, whose settings the rest
        // of the checks weigh.
        const bool readsOnvif = !check.onvifSets.empty();
        std::optional<std::string> password;
        if (!m_dryRun || readsOnvif) {
            password = m_password.Read(context);
            if (!password)
                return kExitUsage;
        }
        const WipeOnExit wipeRead(password ? *password : m_noPassword);
        if (!m_dryRun && !check.sets.empty() && password->empty()) {
            Say(SaveCheckMessage(SaveCheck::NoPassword, context.language).text);
            return kExitUsage;
        }

        std::vector<std::optional<OnvifSettings>> onvifNow(onvifRecords.size());
        if (readsOnvif) {
            for (const PlannedOnvifSet& set : check.onvifSets) {
                OnvifAccess access = Access(onvifRecords[set.recordIndex]);
                const WipeOnExit wipeAccess(access.password);
                access.password = *password;
                OnvifReadResult read = context.network.ReadOnvif(access, outcome->pc.cards, context.language);
                if (!read.ok) {
                    SayErrors(context, { { set.rowNumber, read.failure.text } });
                    Say(NothingSentText(context.language));
                    return ExitStatusOfOnvifFailure(read.failure);
                }
                onvifNow[set.recordIndex] = std::move(read.settings);
            }
            cameras.onvifSettings = onvifNow;
            check = CheckPlan(plan.rows, cameras, outcome->pc.addresses, context.language, neighbours);
            if (const int refused = RefuseOnErrors(context, plan.errors, check.errors); refused != kExitDone)
                return refused;
        }

        if (m_dryRun) {
            std::vector<DryRunRow> rows;
            for (const PlannedSet& set : check.sets)
                rows.push_back(
                    { set.rowNumber, set.settings.sn, ChangesOf(found->records[set.recordIndex], set.settings) });
            for (const PlannedOnvifSet& set : check.onvifSets)
                rows.push_back({ set.rowNumber, onvifRecords[set.recordIndex].endpoint,
                                 OnvifChangesOf(*onvifNow[set.recordIndex], set.input) });
            std::stable_sort(rows.begin(), rows.end(),
                             [](const DryRunRow& a, const DryRunRow& b) { return a.rowNumber < b.rowNumber; });
            const bool written = WriteOut(m_format == "json" ? DryRunJson(rows) : DryRunTable(context, rows));
            Say(NothingSentText(context.language));
            return written ? kExitDone : kExitOutputFailed;
        }

        std::string cut = CutToByteLimit(*password, kPasswordByteLimit);
        const WipeOnExit wipeCut(cut);
        // Every row in the plan's order, whichever its protocol.
        std::vector<RowReport> reports;
        reports.reserve(check.sets.size() + check.onvifSets.size());
        const auto row = [&](size_t number, bool onvif, size_t index, std::string sn, std::string ip, bool dhcp) {
            RowReport report;
            report.rowNumber = number;
            report.onvif = onvif;
            report.setIndex = index;
            report.sn = std::move(sn);
            report.ip = std::move(ip);
            report.dhcp = dhcp;
            reports.push_back(std::move(report));
        };
        for (size_t i = 0; i < check.sets.size(); ++i) {
            const SetIpSettings& settings = check.sets[i].settings;
            row(check.sets[i].rowNumber, false, i, settings.sn, settings.ip, settings.dhcp);
        }
        for (size_t i = 0; i < check.onvifSets.size(); ++i) {
            const PlannedOnvifSet& set = check.onvifSets[i];
            row(set.rowNumber, true, i, onvifRecords[set.recordIndex].endpoint, set.input.ip, set.input.dhcp);
        }
        std::stable_sort(reports.begin(), reports.end(),
                         [](const RowReport& a, const RowReport& b) { return a.rowNumber < b.rowNumber; });
        std::vector<OnvifSaveResult> saved(check.onvifSets.size());
        for (RowReport& report : reports) {
            if (report.onvif) {
                const PlannedOnvifSet& set = check.onvifSets[report.setIndex];
                OnvifAccess access = Access(onvifRecords[set.recordIndex]);
                const WipeOnExit wipeAccess(access.password);
                access.password = *password;
                saved[report.setIndex] = context.network.SaveOnvif(access, *onvifNow[set.recordIndex], set.input,
                                                                   outcome->pc.cards, context.language);
                TakeOnvifOutcome(saved[report.setIndex], report);
                continue;
            }
            PlannedSet& set = check.sets[report.setIndex];
            const ReplyCard card = set.recordIndex < found->cards.size() ? found->cards[set.recordIndex] : ReplyCard {};
            const WipeOnExit wipeSent(set.settings.password);
            set.settings.password = cut;
            report.outcome = context.network.SetIp(set.settings, card.interfaceIndex);
            WipeSecret(set.settings.password);
        }
        WipeSecret(cut);
        WipeSecret(*password);

        if (m_waitSeconds > 0)
            WaitForAll(context, check, onvifRecords, saved, reports);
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
    // Says the file's and the rows' errors in row order, then that nothing was sent, and
    // returns the exit status: kExitNoAnswer when every error is an ONVIF camera out of reach,
    // else kExitUsage; kExitDone when there is none.
    static int RefuseOnErrors(const Context& context, const std::vector<PlanError>& fileErrors,
                              const std::vector<PlanError>& rowErrors)
    {
        std::vector<PlanError> errors = fileErrors;
        errors.insert(errors.end(), rowErrors.begin(), rowErrors.end());
        if (errors.empty())
            return kExitDone;
        std::stable_sort(errors.begin(), errors.end(),
                         [](const PlanError& a, const PlanError& b) { return a.rowNumber < b.rowNumber; });
        SayErrors(context, errors);
        Say(NothingSentText(context.language));
        const bool allOutOfReach
            = std::all_of(errors.begin(), errors.end(), [](const PlanError& error) { return error.outOfReach; });
        return allOutOfReach ? kExitNoAnswer : kExitUsage;
    }

    // What every exchange with the ONVIF camera of `record` needs, but the password.
    OnvifAccess Access(const onvif::OnvifRecord& record) const
    {
        OnvifAccess access;
        access.record = record;
        access.user = m_onvif.user;
        access.acceptUntrustedCertificate = m_onvif.acceptUntrustedCertificate;
        return access;
    }

    // An ONVIF save's end in the report's terms: accepted, refused (the camera answered no), or
    // no answer; with what the camera did or why not.
    static void TakeOnvifOutcome(const OnvifSaveResult& saved, RowReport& report)
    {
        if (saved.ok) {
            report.outcome.kind = SETIP_ACCEPTED;
            for (const OnvifStepReport& step : saved.steps) {
                if (step.outcome == StepOutcome::Done && !step.text.empty())
                    report.onvifText += (report.onvifText.empty() ? "" : " ") + step.text;
            }
            return;
        }
        report.outcome.kind
            = ExitStatusOfOnvifFailure(saved.failure) == kExitNoAnswer ? SETIP_NO_ANSWER : SETIP_REFUSED;
        report.onvifText = saved.failure.text;
    }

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

    // Watches every accepted row back within the one --wait: the CTP cameras through searches,
    // then each ONVIF camera through Probes on its card, each with what is left of the wait (at
    // least one search).
    void WaitForAll(Context& context, const PlanCheck& check, const std::vector<onvif::OnvifRecord>& onvifRecords,
                    const std::vector<OnvifSaveResult>& saved, std::vector<RowReport>& reports) const
    {
        using Clock = std::chrono::steady_clock;
        const auto limit = std::chrono::milliseconds(static_cast<int64_t>(m_waitSeconds * 1000));
        const auto deadline = Clock::now() + limit;
        const bool anyCtp = std::any_of(reports.begin(), reports.end(), [](const RowReport& r) {
            return !r.onvif && r.outcome.kind == SETIP_ACCEPTED;
        });
        if (anyCtp) {
            SearchRequest everyCamera;
            WaitUntil(context, everyCamera, limit, [&](const SearchResult& result) {
                bool all = true;
                for (RowReport& report : reports) {
                    if (report.onvif || report.outcome.kind != SETIP_ACCEPTED)
                        continue;
                    for (const CameraInfo& record : result.records)
                        report.back = report.back || CameBackWith(record, check.sets[report.setIndex].settings);
                    all = all && report.back;
                }
                return all;
            });
        }
        for (RowReport& report : reports) {
            if (!report.onvif || report.outcome.kind != SETIP_ACCEPTED)
                continue;
            const PlannedOnvifSet& set = check.onvifSets[report.setIndex];
            OnvifWatchRequest watch
                = WatchRequestAfterSave(onvifRecords[set.recordIndex], set.input, saved[report.setIndex]);
            watch.patience = std::max(std::chrono::milliseconds(0),
                                      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            report.back = context.network.WatchOnvif(watch).back;
        }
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
            // An ONVIF failure's text is core's, its camera texts escaped already.
            return text::Pick(context.language, "refused: ", "被拒绝：")
                + (report.onvif ? report.onvifText : EscapeForDisplay(report.outcome.status));
        case SETIP_NO_ANSWER:
            if (report.onvif)
                return text::Pick(context.language, "no answer: ", "没有应答：") + report.onvifText;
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
            row["protocol"] = report.onvif ? "onvif" : "ctp";
            row["sn"] = report.sn;
            row["ip"] = report.ip;
            row["dhcp"] = report.dhcp;
            row["result"] = kKinds[report.outcome.kind];
            // What the camera answered: its status text when it refused; the protocol keeps no
            // text of an acceptance, so that row carries the accepted message that set prints.
            // An ONVIF row carries what the camera did, or why its save failed.
            if (report.onvif)
                row["status"] = report.onvifText;
            else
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
    OnvifOptions m_onvif;
    std::string m_noPassword; // what the wipe at the end holds when no password was read
};

} // namespace

std::unique_ptr<Command> MakeApplyCommand()
{
    return std::make_unique<ApplyCommand>();
}

} // namespace tessaly::cli
