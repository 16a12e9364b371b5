// The streamed JSON export against the whole-document JSON it replaced, byte for byte, on records
// that a hostile camera could send.
#include "core/formats.h"

#include "json_reference.h"
#include "tests/support/fake_network.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace tessaly {
namespace {

using test::Camera;
using test::Card;

// Every text field of a record, to fill them all alike.
std::vector<std::pair<char*, size_t>> TextFields(CameraInfo& r)
{
    return { { r.name, sizeof r.name },       { r.sn, sizeof r.sn },           { r.intf, sizeof r.intf },
             { r.ip, sizeof r.ip },           { r.netmask, sizeof r.netmask }, { r.mdns, sizeof r.mdns },
             { r.sdns, sizeof r.sdns },       { r.ddnsusr, sizeof r.ddnsusr }, { r.ddnsp, sizeof r.ddnsp },
             { r.ddn, sizeof r.ddn },         { r.mac, sizeof r.mac },         { r.gw, sizeof r.gw },
             { r.version, sizeof r.version }, { r.extip, sizeof r.extip } };
}

// A record whose every text field holds `bytes` (cut to the field, NUL-terminated).
CameraInfo AllFields(const std::string& bytes)
{
    CameraInfo r {};
    for (auto [field, size] : TextFields(r))
        std::memcpy(field, bytes.data(), std::min(bytes.size(), size - 1));
    return r;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values)
        text += static_cast<char>(v);
    return text;
}

struct Table
{
    const char* label;
    std::vector<CameraInfo> records;
    std::vector<ReplyCard> cards;
};

std::vector<Table> HostileTables()
{
    std::vector<Table> tables;
    tables.push_back({ "no record", {}, {} });
    tables.push_back({ "empty fields, no card", { CameraInfo {} }, {} });

    Table everyByte { "every byte 0x01-0xFF in every text field, between quotes and backslashes", {}, {} };
    for (int b = 1; b < 256; ++b)
        everyByte.records.push_back(AllFields(Bytes({ 'a', b, '"', '\\', b, b, '/', b })));
    tables.push_back(everyByte);

    // A NUL ends the text; what follows it in the field is never written.
    CameraInfo afterNul = AllFields("ab");
    for (auto [field, size] : TextFields(afterNul))
        std::memcpy(field + 3, "\x1B[2J", std::min<size_t>(4, size - 4));
    tables.push_back({ "bytes after the NUL", { afterNul }, {} });

    Table pairs { "every lead byte 0x80-0xFF before every byte", {}, {} };
    for (int lead = 0x80; lead < 0x100; ++lead) {
        std::string name;
        for (int next = 1; next < 0x100; ++next) {
            name += Bytes({ lead, next, ' ' });
            if (name.size() >= 45) {
                CameraInfo r = Camera("S", "10.0.0.1");
                std::memcpy(r.name, name.data(), name.size());
                pairs.records.push_back(r);
                name.clear();
            }
        }
    }
    tables.push_back(pairs);

    Table longer { "three- and four-byte forms at their edges, cut, over-long, surrogates, past U+10FFFF", {}, {} };
    // The second byte's range depends on the lead; later bytes are 0x80-0xBF for every lead.
    const int secondEdges[] = { 0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF };
    const int laterEdges[] = { 0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xE2 };
    for (int lead = 0xE0; lead <= 0xF7; ++lead) {
        for (int second : secondEdges) {
            for (int third : laterEdges) {
                for (int fourth : laterEdges) {
                    std::string text = Bytes({ 'x', lead });
                    for (int b : { second, third, fourth }) {
                        if (b == 0)
                            break; // the text is cut here
                        text += static_cast<char>(b);
                    }
                    CameraInfo r = AllFields(text);
                    longer.records.push_back(r);
                }
            }
        }
    }
    tables.push_back(longer);

    Table marks { "C1 controls, separators, byte order mark, direction controls, wide characters", {}, {} };
    for (int low = 0x80; low <= 0xBF; ++low)
        marks.records.push_back(AllFields(Bytes({ 'c', 0xC2, low, 'd' })));
    for (const char* text :
         { "line\xE2\x80\xA8para\xE2\x80\xA9", "\xEF\xBB\xBFmark", "\xE2\x80\xAEtxt.exe", "\xD8\x9C\xE2\x81\xA6",
           "中文名称", "\xF0\x9F\x93\xB7 camera", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBF", "\x7F\x08\x0C\x1F" })
        marks.records.push_back(AllFields(text));
    tables.push_back(marks);

    Table full { "every field full, at the most escapes per byte", {}, {} };
    full.records.push_back(AllFields(std::string(64, '\x01')));
    full.records.push_back(AllFields(std::string(64, '"')));
    full.records.push_back(AllFields(std::string(64, '\xFF')));
    std::string twoByte;
    for (int i = 0; i < 32; ++i)
        twoByte += "\xC2\x9B";
    full.records.push_back(AllFields(twoByte));
    full.records.push_back(AllFields(twoByte.substr(1)));
    tables.push_back(full);

    Table numbers { "numbers at their limits", {}, {} };
    for (int32_t value : { INT32_MIN, INT32_MIN + 1, -1, 0, 1, 9, 10, 65535, 65536, INT32_MAX }) {
        CameraInfo r = Camera("S", "10.0.0.1");
        r.typeId = value, r.portctp = value, r.dhcpen = value, r.extport = value;
        numbers.records.push_back(r);
    }
    tables.push_back(numbers);

    Table cards { "cards: full, hostile, without address, fewer than records", {}, {} };
    for (int i = 0; i < 5; ++i)
        cards.records.push_back(Camera("S", "10.0.0.1"));
    ReplyCard fullName = Card(7, "", "255.255.255.255");
    std::memset(fullName.name, 'e', sizeof fullName.name); // no NUL: the whole array is the name
    ReplyCard hostile = Card(8, "w\xC2\x85\x01\"\xFF", "0.0.0.1");
    cards.cards = { fullName, hostile, Card(9, "eth0", "0.0.0.0"), ReplyCard {} };
    tables.push_back(cards);
    return tables;
}

// Where two outputs first differ, to say so in the failure instead of two huge texts.
std::string FirstDifference(const std::string& got, const std::string& expected)
{
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    const size_t from = at < 40 ? 0 : at - 40;
    return "at byte " + std::to_string(at) + ": got ..." + got.substr(from, 80) + "... expected ..."
        + expected.substr(from, 80) + "...";
}

TEST(StreamedJson, SameBytesAsTheWholeDocument)
{
    for (const Table& table : HostileTables()) {
        for (const bool withSecrets : { false, true }) {
            SCOPED_TRACE(std::string(table.label) + (withSecrets ? ", with secrets" : ""));
            const ExportOptions options { withSecrets };
            const std::string expected = test::DocumentJson(table.records, table.cards, options);
            const std::string formatted = FormatJson(table.records, table.cards, options);
            EXPECT_EQ(formatted, expected) << FirstDifference(formatted, expected);
            std::string streamed;
            EXPECT_TRUE(WriteJson(table.records, table.cards, options, [&](std::string_view chunk) {
                streamed += chunk;
                return true;
            }));
            EXPECT_EQ(streamed, expected) << FirstDifference(streamed, expected);
        }
    }
}

TEST(StreamedJson, ChunksJoinSeamlesslyAndAFailedWriteStopsIt)
{
    // Enough records for many chunks, each record different.
    std::vector<CameraInfo> records;
    std::vector<ReplyCard> cards;
    for (int i = 0; i < 3000; ++i) {
        const std::string sn = "SN" + std::to_string(i) + "\xC2\x85\xFF";
        records.push_back(Camera(sn.c_str(), "10.0.0.1", i % 2 ? "\"odd\"" : "even\n"));
        cards.push_back(Card(2, "eth0", "10.0.0.254"));
    }
    const std::string expected = test::DocumentJson(records, cards, {});
    std::vector<size_t> sizes;
    std::string streamed;
    ASSERT_TRUE(WriteJson(records, cards, {}, [&](std::string_view chunk) {
        sizes.push_back(chunk.size());
        streamed += chunk;
        return true;
    }));
    EXPECT_EQ(streamed, expected) << FirstDifference(streamed, expected);
    ASSERT_GT(sizes.size(), 3u);
    for (size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_LT(sizes[i], 80u * 1024) << "chunk " << i;

    // The second write fails (a full disk): nothing more is asked of the sink.
    int calls = 0;
    EXPECT_FALSE(WriteJson(records, cards, {}, [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace tessaly
