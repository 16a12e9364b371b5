#include "cli/plan_csv.h"

#include "core/formats.h"
#include "core/text_fill.h"

#include <csv.h>

#include <algorithm>
#include <map>
#include <optional>

namespace tessaly::cli {

namespace {

using text::Pick;

// libcsv's callbacks gather the records as lists of cells.
struct Gathered
{
    std::vector<std::vector<std::string>> records;
    std::vector<size_t> lines; // the file line on which each record starts
    std::vector<std::string> current;
    size_t line = 1; // the line being fed to the parser
    size_t recordStart = 0; // the line on which the record being read starts; 0 before it starts
};

void OnField(void* data, size_t length, void* sink)
{
    auto* gathered = static_cast<Gathered*>(sink);
    gathered->current.emplace_back(static_cast<const char*>(data), length);
}

void OnRecordEnd(int, void* sink)
{
    auto* gathered = static_cast<Gathered*>(sink);
    gathered->records.push_back(std::move(gathered->current));
    gathered->lines.push_back(gathered->recordStart != 0 ? gathered->recordStart : gathered->line);
    gathered->current.clear();
    gathered->recordStart = 0;
}

// Whether a line holds nothing but its line end and blanks, which libcsv skips.
bool IsBlankLine(std::string_view line)
{
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Where the line that starts at `start` ends, past its line end: LF, CRLF or a lone CR, which
// libcsv all takes as the end of a record, so each counts as one line.
size_t LineEnd(std::string_view text, size_t start)
{
    const size_t at = text.find_first_of("\r\n", start);
    if (at == std::string_view::npos)
        return text.size();
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
        return at + 2;
    return at + 1;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

} // namespace

namespace {

using text::Fill;

// Reads every record of `csvText` into `gathered`. Returns the file's fault (no memory, or not
// valid CSV with the line it is on), or none.
std::optional<PlanError> GatherRecords(const std::string& csvText, Gathered& gathered, Language language)
{
    csv_parser parser {};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        return PlanError { 0, Pick(language, "Out of memory.", "内存不足。") };
    // A cell's buffer grows by this much at a time, so that a long cell is not copied over and over.
    csv_set_blk_size(&parser, 64 * 1024);
    // A plan saved by a spreadsheet may start with a byte order mark, before a quote too.
    std::string_view text = csvText;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.remove_prefix(3);
    // Fed one line at a time, so that each record knows the line it starts on (libcsv skips blank
    // lines, which a person still counts, and a quoted cell may span lines).
    bool whole = true;
    size_t failedLine = 0;
    for (size_t start = 0; whole && start < text.size(); ++gathered.line) {
        const size_t end = LineEnd(text, start);
        const std::string_view line = text.substr(start, end - start);
        if (gathered.recordStart == 0 && !IsBlankLine(line))
            gathered.recordStart = gathered.line;
        whole = csv_parse(&parser, line.data(), line.size(), OnField, OnRecordEnd, &gathered) == line.size();
        if (!whole)
            failedLine = gathered.line;
        start = end;
    }
    // At the end, an open quote: the record it belongs to starts where the fault is.
    if (whole && csv_fini(&parser, OnField, OnRecordEnd, &gathered) != 0) {
        whole = false;
        failedLine = gathered.recordStart != 0 ? gathered.recordStart : gathered.line;
    }
    const std::string why = whole ? "" : csv_strerror(csv_error(&parser));
    csv_free(&parser);
    if (!whole)
        return PlanError { failedLine,
                           Fill(Pick(language, "The plan is not valid CSV: %1", "计划不是有效的CSV：%1"), { why }) };
    return std::nullopt;
}

// The column of each known key of `header`; its faults (unknown or repeated columns, no sn) go
// to `errors` as row 1's.
std::map<std::string, size_t> ReadHeader(const std::vector<std::string>& header, std::vector<PlanError>& errors,
                                         Language language)
{
    static const char* const kColumns[]
        = { "sn", "current_ip", "ip", "netmask", "gateway", "dns1", "dns2", "name", "port", "dhcp" };
    std::map<std::string, size_t> columnOf;
    for (size_t i = 0; i < header.size(); ++i) {
        const std::string key = Lower(header[i]);
        // A spreadsheet writes the empty columns right of the table as cells without a name.
        if (key.empty())
            continue;
        if (std::find(std::begin(kColumns), std::end(kColumns), key) == std::end(kColumns)) {
            errors.push_back(
                { 1, Fill(Pick(language, "Unknown column \"%1\".", "未知的列“%1”。"), { QuotedCell(header[i]) }) });
            continue;
        }
        if (!columnOf.emplace(key, i).second)
            errors.push_back(
                { 1, Fill(Pick(language, "Column \"%1\" appears twice.", "列“%1”出现了两次。"), { QuotedCell(key) }) });
    }
    if (!columnOf.count("sn"))
        errors.push_back({ 1, Pick(language, "The header has no sn column.", "标题行没有sn列。") });
    return columnOf;
}

// The plan row of the record `cells` that starts on line `rowNumber`, or its fault in `error`.
// A record of empty cells gives neither.
std::optional<PlanRow> ReadRow(const std::vector<std::string>& cells, const std::vector<std::string>& header,
                               const std::map<std::string, size_t>& columnOf, size_t rowNumber,
                               std::optional<PlanError>& error, Language language)
{
    // A blank line is no row, nor is a line of empty cells, which a spreadsheet writes for an
    // empty row inside the table.
    if (std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c.empty(); }))
        return std::nullopt;
    if (cells.size() > header.size()) {
        error = PlanError { rowNumber,
                            Pick(language, "The row has more cells than the header.", "该行的单元格比标题行多。") };
        return std::nullopt;
    }
    bool unnamed = false;
    for (size_t i = 0; i < cells.size(); ++i)
        unnamed = unnamed || (header[i].empty() && !cells[i].empty());
    if (unnamed) {
        error = PlanError {
            rowNumber, Pick(language, "The row has a value in a column without a name.", "该行在没有名称的列中有值。")
        };
        return std::nullopt;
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
            error = PlanError { rowNumber,
                                Fill(Pick(language, "dhcp \"%1\" is not 0 or 1.", "dhcp“%1”不是0或1。"),
                                     { QuotedCell(*dhcp) }) };
            return std::nullopt;
        }
    }
    return row;
}

} // namespace

PlanFile ParsePlan(const std::string& csvText, Language language)
{
    PlanFile plan;
    Gathered gathered;
    if (std::optional<PlanError> fault = GatherRecords(csvText, gathered, language)) {
        plan.errors.push_back(std::move(*fault));
        return plan;
    }
    if (gathered.records.empty()) {
        plan.errors.push_back({ 0,
                                Pick(language, "The plan is empty: it needs a header line with sn.",
                                     "计划为空：需要一个包含sn的标题行。") });
        return plan;
    }
    const std::vector<std::string>& header = gathered.records.front();
    const std::map<std::string, size_t> columnOf = ReadHeader(header, plan.errors, language);
    if (!plan.errors.empty())
        return plan;
    for (size_t r = 1; r < gathered.records.size(); ++r) {
        std::optional<PlanError> error;
        if (std::optional<PlanRow> row
            = ReadRow(gathered.records[r], header, columnOf, gathered.lines[r], error, language))
            plan.rows.push_back(std::move(*row));
        else if (error)
            plan.errors.push_back(std::move(*error));
    }
    return plan;
}

} // namespace tessaly::cli
