/*
 * Turns search results into the text people and programs read: JSON, CSV and aligned tables, plus
 * the escaping that keeps device-supplied text from disturbing a terminal. CTP records arrive as
 * CameraInfo with a parallel span of reply cards matched by index; ONVIF records carry their own
 * card. One column table drives both the JSON and the CSV of CTP records, reading each value from
 * the record by offset, so key order and the withholding of secrets agree between the two. JSON is
 * built as an opening, one object per record and a closing, in that order, either into one string
 * or in chunks handed to a sink. Tables escape their cells first and are padded afterwards, so
 * that widths are measured on what is printed.
 */
#include "core/formats.h"

#include "core/addresses.h"
#include "core/text_fill.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace tessaly {

namespace {

// One UTF-8 sequence at the start of `text`: its code point and length, or length 0 when the
// bytes there are no valid sequence (over-long forms, surrogates and values past U+10FFFF
// included).
struct Decoded
{
    char32_t codePoint = 0;
    size_t length = 0;
};

// `text` must not be empty, since the lead byte is read unchecked; the loops here test for that
// before calling. A length of 0 tells the caller to deal with one byte itself and move on.
Decoded DecodeOne(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return { lead, 1 };
    size_t length = 0;
    char32_t value = 0;
    // The smallest code point that needs this many bytes; a smaller result is an over-long form.
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length)
        return {};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {};
        // Each continuation byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 gives
        // U+00E9.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // The bit patterns alone let these through: C0 80 would decode to 0, ED A0 80 to the surrogate
    // D800, and F4 90 80 80 to 110000, one past the last code point.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    return { value, length };
}

// Unicode's Bidi_Control characters: each can reorder the text shown after it.
bool IsDirectionControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The line and paragraph separators, which many viewers take as a line end, and the byte order
// mark, which hides itself.
bool IsSeparatorOrMark(char32_t c)
{
    return c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

// Columns a terminal gives a code point of escaped text: wide East Asian forms take two,
// combining marks none.
int ColumnsOf(char32_t c)
{
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200D))
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// Sums the columns of `text` as a terminal shows it. An invalid byte counts as one column and one
// byte, so the loop always advances.
int DisplayColumns(std::string_view text)
{
    int columns = 0;
    while (!text.empty()) {
        const Decoded one = DecodeOne(text);
        const size_t length = one.length == 0 ? 1 : one.length;
        columns += one.length == 0 ? 1 : ColumnsOf(one.codePoint);
        text.remove_prefix(length);
    }
    return columns;
}

// `text` with every invalid UTF-8 byte replaced by U+FFFD.
std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Decoded one = DecodeOne(text);
        if (one.length == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is dropped, so a broken sequence can give several marks: E2 82
            // followed by "A" becomes two U+FFFD and "A". The JSON path differs and writes one for
            // the same bytes.
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, one.length));
            text.remove_prefix(one.length);
        }
    }
    return out;
}

// Cards are matched to records by index. The span may be shorter than the records, or empty; a
// record beyond its end gets null, which the callers show as an empty card.
const ReplyCard* CardAt(std::span<const ReplyCard> cards, size_t i)
{
    return i < cards.size() ? &cards[i] : nullptr;
}

// Accepts null. The length is bounded by the array, so a name that fills it without a terminating
// zero is still read correctly.
std::string CardName(const ReplyCard* card)
{
    return card ? std::string(card->name, strnlen(card->name, sizeof card->name)) : std::string();
}

std::string CardAddress(const ReplyCard* card)
{
    return card && card->address != 0 ? DottedText(card->address) : std::string();
}

// One export column, read straight from the record: its key, and a text field's offset and size,
// or size 0 for an int32_t number.
struct Column
{
    const char* key;
    size_t offset;
    size_t size;
    // Exported only when the options ask for secrets. Every loop over the columns must make this
    // test, the CSV header's as well as the rows', or the cells shift against their headings.
    bool secret = false;
};

// Each macro is one row's initialiser; clang-format would spread its braces over four lines.
// clang-format off
#define TEXT_FIELD(field) { #field, offsetof(CameraInfo, field), sizeof(CameraInfo::field) }
// The key is given apart from the member because the two can differ, as "typeid" and typeId do.
// Size 0 makes the readers copy an int32_t from the offset, so only members of that type belong
// here.
#define NUMBER_FIELD(key, field) { key, offsetof(CameraInfo, field), 0 }
// clang-format on

const Column kColumns[] = {
    TEXT_FIELD(name),
    TEXT_FIELD(sn),
    NUMBER_FIELD("typeid", typeId),
    TEXT_FIELD(intf),
    TEXT_FIELD(ip),
    TEXT_FIELD(netmask),
    NUMBER_FIELD("portctp", portctp),
    NUMBER_FIELD("dhcpen", dhcpen),
    TEXT_FIELD(mdns),
    TEXT_FIELD(sdns),
    TEXT_FIELD(ddnsusr),
    { "ddnsp", offsetof(CameraInfo, ddnsp), sizeof(CameraInfo::ddnsp), true },
    TEXT_FIELD(ddn),
    TEXT_FIELD(mac),
    TEXT_FIELD(gw),
    TEXT_FIELD(version),
    NUMBER_FIELD("extport", extport),
    TEXT_FIELD(extip),
};

#undef TEXT_FIELD
#undef NUMBER_FIELD

// The JSON of the exports, written as nlohmann::json's dump(2) with invalid UTF-8 replaced and then
// EscapeC1InJson would write it, byte for byte, without building a document.

// The length of the well-formed UTF-8 sequence at text[at] (Unicode's table of well-formed byte
// sequences), or 0 with `prefix` set to the length of its longest well-formed beginning (at least
// 1): that many bytes become one U+FFFD, and the byte after them is read afresh.
size_t WellFormedAt(std::string_view text, size_t at, size_t& prefix)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    // The range allowed for the second byte; later bytes always take 80 to BF. Narrowing it per
    // lead rejects bad sequences without decoding them: E0 needs A0 and up and F0 needs 90 and up
    // (else over-long), ED stops at 9F (surrogates) and F4 at 8F (past U+10FFFF).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only start over-long forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        prefix = 1;
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        // The bounds test comes first, so a sequence cut off by the end of the text fails here
        // instead of reading past it.
        const bool inside
            = at + i < text.size() && byte(at + i) >= (i == 1 ? low : 0x80) && byte(at + i) <= (i == 1 ? high : 0xBF);
        if (!inside) {
            // The bytes before the failing one form the prefix: E2 82 followed by "A" fails at i =
            // 2, so two bytes become one U+FFFD and "A" is kept.
            prefix = i;
            return 0;
        }
    }
    return length;
}

// `text` as a JSON string: quote, backslash and the C0 controls escaped (\b \t \n \f \r, else
// \u00xx), C1 controls as \u00xx, an ill-formed sequence as U+FFFD, everything else as it is.
void AppendJsonString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        // Runs of plain ASCII are found first and appended in one go; only the byte that ends a
        // run gets the closer look below. DEL (7F) counts as plain and is copied as it is.
        size_t plain = i;
        while (plain < text.size()) {
            const auto c = static_cast<unsigned char>(text[plain]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                break;
            ++plain;
        }
        out.append(text, i, plain - i);
        i = plain;
        if (i == text.size())
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
            ++i;
            continue;
        }
        size_t prefix = 0;
        const size_t length = WellFormedAt(text, i, prefix);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // `prefix` is at least 1, which keeps the loop moving on ill-formed input.
            i += prefix;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const auto low = static_cast<unsigned char>(text[i + 1]);
            out += "\\u00";
            out += kHex[low >> 4];
            out += kHex[low & 0xF];
            i += 2;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    out += '"';
}

// The record's value of `column` as text, numbers in decimal.
std::string ColumnText(const CameraInfo& record, const Column& column)
{
    const char* field = reinterpret_cast<const char*>(&record) + column.offset;
    // A non-zero size marks a text field; strnlen keeps the read inside it when the field has no
    // terminating zero.
    if (column.size != 0)
        return std::string(field, strnlen(field, column.size));
    int32_t number = 0;
    // Copied bytewise because reading through a cast pointer would depend on alignment and
    // aliasing rules.
    std::memcpy(&number, field, sizeof number);
    return std::to_string(number);
}

// Writes indentation, key and colon; the caller adds the value and the comma. The key is not
// escaped, so it must be a plain literal like those used here.
void AppendJsonMember(std::string& out, const char* key)
{
    out += "    \"";
    out += key;
    out += "\": ";
}

// An empty array gets no line break, so opening and closing together give "[]" on one line.
void AppendJsonOpening(std::string& out, size_t recordCount)
{
    out += recordCount == 0 ? "[" : "[\n";
}

void AppendJsonClosing(std::string& out)
{
    out += "]\n";
}

// One record's object, indented as an element of the array, with the separator after it.
void AppendJsonRecord(std::string& out, const CameraInfo& record, const ReplyCard* card, const ExportOptions& options,
                      bool last)
{
    out += "  {\n";
    if (options.withProtocol)
        out += "    \"protocol\": \"ctp\",\n";
    const char* base = reinterpret_cast<const char*>(&record);
    for (const Column& field : kColumns) {
        if (field.secret && !options.withSecrets)
            continue;
        AppendJsonMember(out, field.key);
        if (field.size == 0) {
            int32_t number = 0;
            std::memcpy(&number, base + field.offset, sizeof number);
            // The longest int32_t, -2147483648, has 11 characters, so the conversion cannot run
            // out of room and its error code needs no check.
            char digits[16];
            const auto written = std::to_chars(digits, digits + sizeof digits, number);
            out.append(digits, written.ptr);
        } else {
            AppendJsonString(out, std::string_view(base + field.offset, strnlen(base + field.offset, field.size)));
        }
        // A comma can follow every column because the two host members always come after them.
        out += ",\n";
    }
    AppendJsonMember(out, "host_interface");
    AppendJsonString(out, CardName(card));
    out += ",\n";
    AppendJsonMember(out, "host_address");
    AppendJsonString(out, CardAddress(card));
    out += last ? "\n  }\n" : "\n  },\n";
}

// One CSV cell: invalid UTF-8 replaced, then, if asked, a formula start disarmed, then quoted
// where needed. `neutralise` is false for numbers, so that -1 stays a number instead of becoming
// '-1.
std::string CsvCell(std::string text, bool neutralise)
{
    text = ValidUtf8(text);
    if (neutralise && !text.empty()) {
        // Spreadsheets may take a cell starting with one of these as a formula. The apostrophe
        // makes it text: =1+1 is written as '=1+1. This happens before the quoting, so the
        // apostrophe ends up inside the quotes.
        const char first = text.front();
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r')
            text.insert(text.begin(), '\'');
    }
    // Spaces at either end are quoted too: many readers (libcsv among them) trim them otherwise.
    const bool edgeSpace = !text.empty() && (text.front() == ' ' || text.back() == ' ' || text.back() == '\t');
    if (!edgeSpace && text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a quoted cell is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

// Makes text fit to print on one terminal line: control and invalid bytes become \xNN, and valid
// but invisible or reordering characters become <U+NNNN>. Other characters, wide ones included,
// pass unchanged.
std::string EscapeForDisplay(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char escape[16];
    while (!text.empty()) {
        const Decoded one = DecodeOne(text);
        // Only the first byte is consumed, so what follows a broken sequence is decoded afresh: E2
        // 82 "A" prints as \xE2\x82A. A line feed prints as \x0A and so cannot start a new line.
        if (one.length == 0 || one.codePoint < 0x20 || one.codePoint == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text.front()));
            out += escape;
            text.remove_prefix(1);
            continue;
        }
        // U+0080 to U+009F are control codes too, and some terminals act on them even though they
        // are valid UTF-8.
        if ((one.codePoint >= 0x80 && one.codePoint <= 0x9F) || IsDirectionControl(one.codePoint)
            || IsSeparatorOrMark(one.codePoint)) {
            std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(one.codePoint));
            out += escape;
        } else {
            out.append(text.substr(0, one.length));
        }
        text.remove_prefix(one.length);
    }
    return out;
}

std::string CameraTypeText(int32_t typeId)
{
    char text[32];
    if (typeId == 0)
        return "[]";
    // The test is on the upper 16 bits, so negative values always take the two-part form. 5 gives
    // [5], 0x00020003 gives [2.3] and -1 gives [-1.65535].
    if ((static_cast<uint32_t>(typeId) & 0xFFFF0000u) == 0)
        std::snprintf(text, sizeof text, "[%d]", typeId);
    else // the arithmetic shift keeps the sign
        std::snprintf(text, sizeof text, "[%d.%d]", typeId >> 16, typeId & 0xFFFF);
    return text;
}

// Shortens before escaping, so the limit counts characters of the input and no escape is cut in
// half; the result can therefore be longer than the limit.
std::string QuotedCell(std::string_view text)
{
    // Enough for a serial number, an address or a name; a cell longer than this is no value.
    constexpr size_t kQuotedCharacters = 80;
    size_t cut = 0;
    for (size_t characters = 0; cut < text.size() && characters < kQuotedCharacters; ++characters) {
        const Decoded one = DecodeOne(text.substr(cut));
        // `cut` only stops at the end of a whole sequence or of one invalid byte, so a valid
        // character is never split.
        cut += one.length == 0 ? 1 : one.length;
    }
    if (cut == text.size())
        return EscapeForDisplay(text);
    return EscapeForDisplay(text.substr(0, cut)) + "\xE2\x80\xA6"; // …
}

// Expects valid UTF-8, where C2 can only be a lead byte. Text without any C2 is returned
// unchanged.
std::string EscapeC1InJson(std::string json)
{
    // In valid UTF-8, C2 starts a two-byte sequence; 80-9F after it are U+0080-U+009F.
    if (json.find('\xC2') == std::string::npos)
        return json;
    std::string out;
    out.reserve(json.size() + 64);
    char escape[8];
    for (size_t i = 0; i < json.size(); ++i) {
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        if (json[i] == '\xC2' && next >= 0x80 && next <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            // Skips the second byte of the pair, which the escape has already covered.
            ++i;
        } else {
            out += json[i];
        }
    }
    return out;
}

// `error` is an errno value. The path is escaped because a file name may hold control characters.
std::string ListWriteFailedText(std::string_view path, int error, Language language)
{
    return text::Fill(
        text::Pick(language, "The camera list could not be written to %1: %2", "无法将摄像机列表写入 %1：%2"),
        { EscapeForDisplay(path), std::strerror(error) });
}

std::string OutputWriteFailedText(int error, Language language)
{
    return text::Fill(text::Pick(language, "The output could not be written: %1.", "无法写出输出：%1。"),
                      { std::strerror(error) });
}

// Gives "name (address)", whichever of the two is known, or empty text when neither is.
std::string CardText(const ReplyCard& card)
{
    const std::string name = EscapeForDisplay(CardName(&card));
    const std::string address = CardAddress(&card);
    if (name.empty() && address.empty())
        return {};
    if (address.empty())
        return name;
    if (name.empty())
        return address;
    return name + " (" + address + ")";
}

// Builds the whole document in memory, with the same bytes that WriteJson passes to its sink in
// pieces.
std::string FormatJson(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                       const ExportOptions& options)
{
    std::string out;
    AppendJsonOpening(out, records.size());
    for (size_t i = 0; i < records.size(); ++i)
        AppendJsonRecord(out, records[i], CardAt(cards, i), options, i + 1 == records.size());
    AppendJsonClosing(out);
    return out;
}

// The view given to `sink` points into a buffer that is reused, so the sink must be done with it
// when it returns. A false from the sink ends the writing at once and is returned.
bool WriteJson(std::span<const CameraInfo> records, std::span<const ReplyCard> cards, const ExportOptions& options,
               const std::function<bool(std::string_view)>& sink)
{
    // Large enough that a write(2) per chunk costs nothing next to the formatting, small enough
    // that the output never holds more than a sliver of memory.
    constexpr size_t kChunkBytes = 64 * 1024;
    std::string chunk;
    // The limit is tested after a whole record is added, so the chunk passes it by up to one
    // record; the extra room is there to avoid growing the buffer for that.
    chunk.reserve(kChunkBytes + 8 * 1024);
    AppendJsonOpening(chunk, records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        AppendJsonRecord(chunk, records[i], CardAt(cards, i), options, i + 1 == records.size());
        if (chunk.size() >= kChunkBytes) {
            if (!sink(chunk))
                return false;
            chunk.clear();
        }
    }
    // The closing always leaves something to write, so the sink is called even without records,
    // then with "[]" and a line break.
    AppendJsonClosing(chunk);
    return sink(chunk);
}

// A header line and one line per record, each ended by CR LF. The host columns come last, so every
// column before them can end with a comma.
std::string FormatCsv(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                      const ExportOptions& options)
{
    std::string out;
    if (options.withProtocol)
        out += "protocol,";
    for (const Column& column : kColumns) {
        if (column.secret && !options.withSecrets)
            continue;
        out += column.key;
        out += ',';
    }
    out += "host_interface,host_address\r\n";
    for (size_t i = 0; i < records.size(); ++i) {
        if (options.withProtocol)
            out += "ctp,";
        for (const Column& column : kColumns) {
            if (column.secret && !options.withSecrets)
                continue;
            // Only text columns are disarmed as formulas; a number is written plainly.
            out += CsvCell(ColumnText(records[i], column), column.size != 0);
            out += ',';
        }
        out += CsvCell(CardName(CardAt(cards, i)), true) + ',' + CsvCell(CardAddress(CardAt(cards, i)), true);
        out += "\r\n";
    }
    return out;
}

std::string FormatTable(std::span<const CameraInfo> records, std::span<const ReplyCard> cards)
{
    std::vector<std::vector<std::string>> rows;
    rows.push_back({ "S/N", "IP", "Name", "Interface", "PC card", "MAC", "Version" });
    for (size_t i = 0; i < records.size(); ++i) {
        const CameraInfo& r = records[i];
        // Null when no card is known for this record; its cell is then left empty.
        const ReplyCard* card = CardAt(cards, i);
        rows.push_back({ EscapeForDisplay(r.sn), EscapeForDisplay(r.ip), EscapeForDisplay(r.name),
                         EscapeForDisplay(r.intf), card ? CardText(*card) : std::string(), EscapeForDisplay(r.mac),
                         EscapeForDisplay(r.version) });
    }
    return FormatAlignedRows(rows);
}

namespace {

// The PC's address on the card an ONVIF answer came on, dotted; empty when unknown.
std::string OnvifCardAddress(const onvif::OnvifReplyCard& card)
{
    return card.address == 0 ? std::string() : DottedText(card.address);
}

// An address of 0 means unknown and gives empty text.
std::string OnvifAddress(const onvif::OnvifRecord& record)
{
    return record.address == 0 ? std::string() : DottedText(record.address);
}

// Uses the members "protocol", "name", "ip", "host_interface" and "host_address" as CTP objects
// do, so a reader can treat both kinds alike for those and tell them apart by "protocol".
void AppendOnvifJsonRecord(std::string& out, const onvif::OnvifRecord& record, bool reachable, bool last)
{
    out += "  {\n    \"protocol\": \"onvif\",\n";
    const std::pair<const char*, const std::string*> texts[] = {
        { "endpoint", &record.endpoint },
        { "name", &record.name },
        { "hardware", &record.hardware },
        { "location", &record.location },
    };
    for (const auto& [key, value] : texts) {
        AppendJsonMember(out, key);
        AppendJsonString(out, *value);
        out += ",\n";
    }
    AppendJsonMember(out, "ip");
    AppendJsonString(out, OnvifAddress(record));
    out += ",\n";
    AppendJsonMember(out, "port");
    out += std::to_string(record.port) + ",\n";
    AppendJsonMember(out, "xaddrs");
    out += '[';
    for (size_t i = 0; i < record.xaddrs.size(); ++i) {
        if (i > 0)
            out += ", ";
        AppendJsonString(out, record.xaddrs[i]);
    }
    out += "],\n";
    AppendJsonMember(out, "reachable");
    out += reachable ? "true,\n" : "false,\n";
    AppendJsonMember(out, "host_interface");
    AppendJsonString(out, record.card.name);
    out += ",\n";
    AppendJsonMember(out, "host_address");
    AppendJsonString(out, OnvifCardAddress(record.card));
    out += last ? "\n  }\n" : "\n  },\n";
}

// The addresses go into one CSV cell, parted by spaces; the JSON keeps them as an array.
std::string JoinedXAddrs(const onvif::OnvifRecord& record)
{
    std::string joined;
    for (const std::string& xaddr : record.xaddrs)
        joined += (joined.empty() ? "" : " ") + xaddr;
    return joined;
}

} // namespace

// CTP records come first, then the ONVIF ones, in one array. The sink works as in WriteJson: it
// must use up each chunk before returning, and a false stops the output.
bool WriteSearchJson(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                     std::span<const onvif::OnvifRecord> onvifRecords, std::span<const bool> reachable,
                     const ExportOptions& options, const std::function<bool(std::string_view)>& sink)
{
    constexpr size_t kChunkBytes = 64 * 1024; // as WriteJson
    ExportOptions ctp = options;
    // Forced on, since a mixed array needs the protocol to tell its objects apart; the choice
    // about secrets is kept.
    ctp.withProtocol = true;
    const size_t total = records.size() + onvifRecords.size();
    std::string chunk;
    AppendJsonOpening(chunk, total);
    for (size_t i = 0; i < total; ++i) {
        const bool last = i + 1 == total;
        if (i < records.size()) {
            AppendJsonRecord(chunk, records[i], CardAt(cards, i), ctp, last);
        } else {
            // With three CTP and two ONVIF records, i = 3 gives k = 0, and only i = 4 is last. An
            // ONVIF record without an entry in `reachable` is written as not reachable.
            const size_t k = i - records.size();
            AppendOnvifJsonRecord(chunk, onvifRecords[k], k < reachable.size() && reachable[k], last);
        }
        if (chunk.size() >= kChunkBytes) {
            if (!sink(chunk))
                return false;
            chunk.clear();
        }
    }
    AppendJsonClosing(chunk);
    return sink(chunk);
}

std::string FormatSearchCsv(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                            std::span<const onvif::OnvifRecord> onvifRecords, const ExportOptions& options)
{
    ExportOptions ctp = options;
    ctp.withProtocol = true;
    std::string out = FormatCsv(records, cards, ctp);
    // Without ONVIF records the output has only the CTP columns, so the header depends on what was
    // found.
    if (onvifRecords.empty())
        return out;
    // The ONVIF columns follow every line: the header's and each CTP row's (empty there).
    std::string widened;
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find("\r\n", start);
        widened.append(out, start, end - start);
        widened += start == 0 ? ",endpoint,hardware,location,xaddrs\r\n" : ",,,,\r\n";
        start = end + 2;
    }
    for (const onvif::OnvifRecord& record : onvifRecords) {
        widened += "onvif,";
        // Walks the CTP columns with the same secret test as the header, filling only name and ip
        // and leaving the rest empty, so that the cells stay under their headings.
        for (const Column& column : kColumns) {
            if (column.secret && !options.withSecrets)
                continue;
            const std::string_view key = column.key;
            widened += CsvCell(key == "name" ? record.name : key == "ip" ? OnvifAddress(record) : std::string(), true);
            widened += ',';
        }
        widened += CsvCell(record.card.name, true) + ',' + CsvCell(OnvifCardAddress(record.card), true) + ','
            + CsvCell(record.endpoint, true) + ',' + CsvCell(record.hardware, true) + ','
            + CsvCell(record.location, true) + ',' + CsvCell(JoinedXAddrs(record), true) + "\r\n";
    }
    return widened;
}

// Both kinds share one set of columns, so ONVIF values stand under the nearest CTP heading: the
// endpoint under S/N, the hardware under Interface and the first service address under Version.
// MAC stays empty.
std::string FormatSearchTable(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                              std::span<const onvif::OnvifRecord> onvifRecords)
{
    std::vector<std::vector<std::string>> rows;
    rows.push_back({ "Protocol", "S/N", "IP", "Name", "Interface", "PC card", "MAC", "Version" });
    for (size_t i = 0; i < records.size(); ++i) {
        const CameraInfo& r = records[i];
        const ReplyCard* card = CardAt(cards, i);
        rows.push_back({ "CTP", EscapeForDisplay(r.sn), EscapeForDisplay(r.ip), EscapeForDisplay(r.name),
                         EscapeForDisplay(r.intf), card ? CardText(*card) : std::string(), EscapeForDisplay(r.mac),
                         EscapeForDisplay(r.version) });
    }
    for (const onvif::OnvifRecord& record : onvifRecords) {
        std::string card = EscapeForDisplay(record.card.name);
        // The right side is worked out before anything is appended, so both empty() tests see the
        // name alone: the result is "name (address)", or the bare address without a name.
        if (record.card.address != 0)
            card += (card.empty() ? "" : " (") + OnvifCardAddress(record.card) + (card.empty() ? "" : ")");
        rows.push_back({ "ONVIF", EscapeForDisplay(record.endpoint), OnvifAddress(record),
                         EscapeForDisplay(record.name), EscapeForDisplay(record.hardware), card, std::string(),
                         record.xaddrs.empty() ? std::string() : EscapeForDisplay(record.xaddrs.front()) });
    }
    return FormatAlignedRows(rows);
}

// Rows may differ in length. Cells should already be escaped, since a line break or control
// character in one would spoil the alignment.
std::string FormatAlignedRows(const std::vector<std::vector<std::string>>& rows)
{
    size_t columnCount = 0;
    for (const auto& row : rows)
        columnCount = std::max(columnCount, row.size());
    std::vector<int> widths(columnCount, 0);
    // A row's last cell is followed by nothing: it may run past its column.
    for (const auto& row : rows) {
        for (size_t c = 0; c + 1 < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayColumns(row[c]));
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size())
                line.append(static_cast<size_t>(widths[c] - DisplayColumns(row[c]) + 2), ' ');
        }
        // Empty cells at the end of a row would otherwise leave only their padding behind.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

} // namespace tessaly
