#include "cli/plan_csv.h"

#include "core/formats.h"

#include <csv.h>

#include <algorithm>
#include <map>

namespace tessaly::cli {

namespace {

// libcsv's callbacks gather the records as lists of cells.
struct Gathered
{
    std::vector<std::vector<std::string>> records;
    std::vector<size_t> lines; // the file line on which each record's first cell ended
    std::vector<std::string> current;
    size_t line = 1; // the line being fed to the parser
    size_t currentLine = 0;
};

void OnField(void* data, size_t length, void* sink)
{
    auto* gathered = static_cast<Gathered*>(sink);
    if (gathered->current.empty())
        gathered->currentLine = gathered->line;
    gathered->current.emplace_back(static_cast<const char*>(data), length);
}

void OnRecordEnd(int, void* sink)
{
    auto* gathered = static_cast<Gathered*>(sink);
    gathered->records.push_back(std::move(gathered->current));
    gathered->lines.push_back(gathered->currentLine);
    gathered->current.clear();
}

const char* Pick(Language language, const char* english, const char* chinese)
{
    return language == Language::Chinese ? chinese : english;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

} // namespace

PlanFile ParsePlan(const std::string& csvText, Language language)
{
    PlanFile plan;
    csv_parser parser {};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        plan.errors.push_back({ 0, Pick(language, "Out of memory.", "内存不足。") });
        return plan;
    }
    Gathered gathered;
    // Fed one line at a time, so that each record knows its line in the file (libcsv skips blank
    // lines, which a person still counts).
    bool whole = true;
    for (size_t start = 0; whole && start < csvText.size(); ++gathered.line) {
        const size_t end = std::min(csvText.find('\n', start), csvText.size() - 1) + 1;
        whole = csv_parse(&parser, csvText.data() + start, end - start, OnField, OnRecordEnd, &gathered) == end - start;
        start = end;
    }
    whole = whole && csv_fini(&parser, OnField, OnRecordEnd, &gathered) == 0;
    const std::string why = whole ? "" : csv_strerror(csv_error(&parser));
    csv_free(&parser);
    if (!whole) {
        plan.errors.push_back(
            { gathered.records.size() + 1,
              std::string(Pick(language, "The plan is not valid CSV: ", "计划不是有效的CSV：")) + why });
        return plan;
    }
    if (gathered.records.empty()) {
        plan.errors.push_back({ 0,
                                Pick(language, "The plan is empty: it needs a header line with sn.",
                                     "计划为空：需要一个包含sn的标题行。") });
        return plan;
    }

    static const char* const kColumns[]
        = { "sn", "current_ip", "ip", "netmask", "gateway", "dns1", "dns2", "name", "port", "dhcp" };
    std::map<std::string, size_t> columnOf;
    const std::vector<std::string>& header = gathered.records.front();
    for (size_t i = 0; i < header.size(); ++i) {
        std::string key = Lower(header[i]);
        // A plan saved by a spreadsheet may start with a byte order mark.
        if (i == 0 && key.rfind("\xEF\xBB\xBF", 0) == 0)
            key.erase(0, 3);
        if (std::find(std::begin(kColumns), std::end(kColumns), key) == std::end(kColumns)) {
            plan.errors.push_back({ 1,
                                    std::string(Pick(language, "Unknown column \"", "未知的列“"))
                                        + EscapeForDisplay(header[i]) + Pick(language, "\".", "”。") });
            continue;
        }
        if (!columnOf.emplace(key, i).second)
            plan.errors.push_back({ 1,
                                    std::string(Pick(language, "Column \"", "列“")) + key
                                        + Pick(language, "\" appears twice.", "”出现了两次。") });
    }
    if (!columnOf.count("sn"))
        plan.errors.push_back({ 1, Pick(language, "The header has no sn column.", "标题行没有sn列。") });
    if (!plan.errors.empty())
        return plan;

    for (size_t r = 1; r < gathered.records.size(); ++r) {
        const std::vector<std::string>& cells = gathered.records[r];
        const size_t rowNumber = gathered.lines[r];
        // A blank line is no row.
        if (cells.size() == 1 && cells.front().empty())
            continue;
        if (cells.size() > header.size()) {
            plan.errors.push_back(
                { rowNumber, Pick(language, "The row has more cells than the header.", "该行的单元格比标题行多。") });
            continue;
        }
        const auto cell = [&](const char* key) -> std::optional<std::string> {
            const auto at = columnOf.find(key);
            if (at == columnOf.end() || at->second >= cells.size() || cells[at->second].empty())
                return std::nullopt;
            return cells[at->second];
        };
        PlanRow row;
        row.rowNumber = rowNumber;
        row.sn = cell("sn").value_or("");
        row.currentIp = cell("current_ip");
        row.changes.ip = cell("ip");
        row.changes.netmask = cell("netmask");
        row.changes.gateway = cell("gateway");
        row.changes.dns1 = cell("dns1");
        row.changes.dns2 = cell("dns2");
        row.changes.name = cell("name");
        row.changes.port = cell("port");
        if (const std::optional<std::string> dhcp = cell("dhcp")) {
            const std::string value = Lower(*dhcp);
            if (value == "1" || value == "yes" || value == "true") {
                row.changes.dhcp = true;
            } else if (value == "0" || value == "no" || value == "false") {
                row.changes.dhcp = false;
            } else {
                plan.errors.push_back({ rowNumber,
                                        std::string(Pick(language, "dhcp \"", "dhcp“")) + EscapeForDisplay(*dhcp)
                                            + Pick(language, "\" is not 0 or 1.", "”不是0或1。") });
                continue;
            }
        }
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

} // namespace tessaly::cli
