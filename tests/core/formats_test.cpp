// The export formats and the display escaping, byte for byte.
#include "core/formats.h"

#include "tests/support/fake_network.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaly {
namespace {

using test::Camera;
using test::Card;

CameraInfo FullCamera()
{
    CameraInfo r = Camera("SN1", "10.77.0.20", "Door");
    r.typeId = -1;
    std::strcpy(r.intf, "eth0");
    std::strcpy(r.netmask, "255.255.255.0");
    r.portctp = 80;
    r.dhcpen = 1;
    std::strcpy(r.mdns, "10.77.0.254");
    std::strcpy(r.sdns, "8.8.8.8");
    std::strcpy(r.ddnsusr, "user");
    std::strcpy(r.ddnsp, "hunter2");
    std::strcpy(r.ddn, "door.example");
    std::strcpy(r.mac, "00:11:22:33:44:55");
    std::strcpy(r.gw, "10.77.0.254");
    std::strcpy(r.version, "V1.2");
    r.extport = 8080;
    std::strcpy(r.extip, "1.2.3.4");
    return r;
}

TEST(EscapeForDisplay, ControlAndDirectionCharactersBecomeVisible)
{
    const std::pair<const char*, const char*> cases[] = {
        { "plain", "plain" },
        { "tab\tend", "tab\\x09end" },
        { "esc\x1b[2J", "esc\\x1B[2J" },
        { "del\x7f", "del\\x7F" },
        { "bad\xff byte", "bad\\xFF byte" },
        { "cut \xE4\xB8", "cut \\xE4\\xB8" },
        { "overlong \xC0\xAF", "overlong \\xC0\\xAF" },
        { "\xE2\x80\xAE"
          "moc.live\xE2\x80\xAC",
          "<U+202E>moc.live<U+202C>" },
        { "a\xE2\x80\x8E"
          "b\xE2\x80\x8F",
          "a<U+200E>b<U+200F>" },
        { "\xE2\x81\xA6x\xE2\x81\xA9", "<U+2066>x<U+2069>" },
        { "c1 \xC2\x85", "c1 <U+0085>" },
        { "arabic letter mark \xD8\x9C", "arabic letter mark <U+061C>" },
        { "中文名称", "中文名称" },
        { "zero width joiner \xE2\x80\x8D stays", "zero width joiner \xE2\x80\x8D stays" },
        { "line\xE2\x80\xA8para\xE2\x80\xA9", "line<U+2028>para<U+2029>" },
        { "\xEF\xBB\xBFmark", "<U+FEFF>mark" },
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(EscapeForDisplay(text), shown);
    }
}

TEST(QuotedCell, AtMostEightyCharactersEscaped)
{
    const std::string eighty(80, 'a');
    const std::string chinese = [] {
        std::string text;
        for (int i = 0; i < 81; ++i)
            text += "中";
        return text;
    }();
    const std::pair<std::string, std::string> cases[] = {
        { "short", "short" },
        { eighty, eighty },
        { eighty + "b", eighty + "\xE2\x80\xA6" },
        { std::string(15 << 20, 'n'), eighty.substr(0, 0) + std::string(80, 'n') + "\xE2\x80\xA6" },
        // Characters, not bytes: a cut never splits a UTF-8 sequence.
        { chinese, chinese.substr(0, 80 * 3) + "\xE2\x80\xA6" },
        { std::string(79, 'a') + "\x1b[2J", std::string(79, 'a') + "\\x1B\xE2\x80\xA6" },
    };
    for (const auto& [text, quoted] : cases) {
        SCOPED_TRACE(text.substr(0, 20));
        EXPECT_EQ(QuotedCell(text), quoted);
    }
}

TEST(FormatCsv, HeaderQuotingAndNeutralisedCells)
{
    const CameraInfo full = FullCamera();
    const ReplyCard card = Card(2, "eth0", "10.77.0.1");
    const std::string plain = FormatCsv({ &full, 1 }, { &card, 1 }, {});
    EXPECT_EQ(plain,
              "name,sn,typeid,intf,ip,netmask,portctp,dhcpen,mdns,sdns,ddnsusr,ddn,mac,gw,version,extport,extip,"
              "host_interface,host_address\r\n"
              "Door,SN1,-1,eth0,10.77.0.20,255.255.255.0,80,1,10.77.0.254,8.8.8.8,user,door.example,"
              "00:11:22:33:44:55,10.77.0.254,V1.2,8080,1.2.3.4,eth0,10.77.0.1\r\n");
    const std::string secret = FormatCsv({ &full, 1 }, { &card, 1 }, { true });
    EXPECT_NE(secret.find(",ddnsusr,ddnsp,ddn,"), std::string::npos);
    EXPECT_NE(secret.find(",user,hunter2,door.example,"), std::string::npos);
    EXPECT_EQ(plain.find("hunter2"), std::string::npos);

    const std::pair<const char*, const char*> names[] = {
        { "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"" },
        { "+1", "'+1" },
        { "-2", "'-2" },
        { "@SUM(A1)", "'@SUM(A1)" },
        { "\tTab", "'\tTab" },
        { "\rCR", "\"'\rCR\"" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "two\nlines", "\"two\nlines\"" },
        { "mid=dle", "mid=dle" },
        { " padded ", "\" padded \"" },
        { "tail\t", "\"tail\t\"" },
        { "bad\xff", "bad\xEF\xBF\xBD" },
    };
    for (const auto& [name, cell] : names) {
        SCOPED_TRACE(cell);
        const CameraInfo record = Camera("S", "1.2.3.4", name);
        const std::string csv = FormatCsv({ &record, 1 }, {}, {});
        const std::string row = csv.substr(csv.find("\r\n") + 2);
        EXPECT_EQ(row.substr(0, row.find(",S,")), cell);
    }
    // Numbers are numbers: a negative type id is not neutralised; no card gives empty cells.
    const CameraInfo bare = Camera("S", "1.2.3.4", "n");
    const std::string csv = FormatCsv({ &bare, 1 }, {}, {});
    EXPECT_NE(csv.find("n,S,0,,1.2.3.4,,0,0,,,,,,,,0,,,\r\n"), std::string::npos);
}

TEST(FormatJson, ReplyKeysNumbersAndTheCard)
{
    const CameraInfo records[] = { FullCamera(), Camera("SN2", "10.20.0.1", "bad\xff") };
    const ReplyCard cards[] = { Card(2, "eth0", "10.77.0.1") };
    const std::string text = FormatJson(records, cards, {});
    ASSERT_EQ(text.back(), '\n');
    const nlohmann::ordered_json list = nlohmann::ordered_json::parse(text);
    ASSERT_EQ(list.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& item : list[0].items())
        keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string> { "name", "sn", "typeid", "intf", "ip", "netmask", "portctp", "dhcpen", "mdns",
                                          "sdns", "ddnsusr", "ddn", "mac", "gw", "version", "extport", "extip",
                                          "host_interface", "host_address" }));
    EXPECT_EQ(list[0]["typeid"], -1);
    EXPECT_TRUE(list[0]["portctp"].is_number_integer());
    EXPECT_EQ(list[0]["portctp"], 80);
    EXPECT_EQ(list[0]["dhcpen"], 1);
    EXPECT_EQ(list[0]["extport"], 8080);
    EXPECT_EQ(list[0]["mac"], "00:11:22:33:44:55");
    EXPECT_EQ(list[0]["host_interface"], "eth0");
    EXPECT_EQ(list[0]["host_address"], "10.77.0.1");
    EXPECT_EQ(list[1]["host_interface"], "");
    EXPECT_EQ(list[1]["name"], "bad\xEF\xBF\xBD");
    EXPECT_FALSE(list[0].contains("ddnsp"));

    const nlohmann::json withSecret = nlohmann::json::parse(FormatJson(records, cards, { true }));
    EXPECT_EQ(withSecret[0]["ddnsp"], "hunter2");
    EXPECT_EQ(FormatJson({}, {}, {}), "[]\n");
}

TEST(FormatJson, AnyBytesOfACameraGiveValidJson)
{
    // Every byte value in every text position, and sequences that are cut, over-long or surrogates.
    std::vector<CameraInfo> records;
    for (int byte = 1; byte < 256; ++byte) {
        const char text[] = { 'a', static_cast<char>(byte), '"', '\\', static_cast<char>(byte), '\0' };
        CameraInfo r = Camera(text, text, text);
        std::strcpy(r.version, text);
        records.push_back(r);
    }
    for (const char* text : { "\xE2\x80", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x80\xAE\r\n\x7F" }) {
        CameraInfo r = Camera(text, text, text);
        std::strcpy(r.version, text);
        records.push_back(r);
    }
    const nlohmann::json list = nlohmann::json::parse(FormatJson(records, {}, { true }));
    ASSERT_EQ(list.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // Valid UTF-8 comes back byte for byte; anything else only as U+FFFD.
        const std::string name = list[i]["name"];
        const std::string sent = records[i].name;
        if (name != sent) {
            EXPECT_NE(name.find("\xEF\xBF\xBD"), std::string::npos) << name;
        }
        EXPECT_EQ(list[i]["version"], list[i]["name"]);
    }
    EXPECT_EQ(list[33]["name"], "a\"\"\\\"");
    EXPECT_EQ(list[9]["sn"], "a\n\"\\\n");
}

TEST(FormatJson, ControlCharactersAreEscapesAndTheRestByteForByte)
{
    const CameraInfo records[] = { Camera("S1", "10.0.0.1",
                                          "csi \xC2\x9B"
                                          "2J nel \xC2\x85 esc \x1B end \xC2\xA0 \xC3\x80 中") };
    const std::string text = FormatJson(records, {}, {});
    // No raw C0 or C1 control reaches the output, where `jq -r` would print it.
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos);
    EXPECT_EQ(text.find("\xC2\x85"), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"csi \\u009b2J nel \\u0085 esc \\u001b end \xC2\xA0 \xC3\x80 中\""),
              std::string::npos)
        << text;
    // The escapes read back as the same characters.
    EXPECT_EQ(nlohmann::json::parse(text)[0]["name"], records[0].name);
}

TEST(FormatTable, AlignedColumnsOfEscapedTexts)
{
    CameraInfo wide = Camera("SN-LONGER-1", "10.77.0.20", "中文");
    std::strcpy(wide.intf, "eth0");
    std::strcpy(wide.mac, "00:11");
    CameraInfo sly = Camera("S2", "10.20.0.1", "\xE2\x80\xAEx");
    std::strcpy(sly.intf, "wlan0");
    const CameraInfo records[] = { wide, sly };
    const ReplyCard cards[] = { Card(2, "eth0", "10.77.0.1"), Card(3, "wlan0", "192.168.50.10") };
    EXPECT_EQ(FormatTable(records, cards),
              "S/N          IP          Name       Interface  PC card                MAC    Version\n"
              "SN-LONGER-1  10.77.0.20  中文       eth0       eth0 (10.77.0.1)       00:11\n"
              "S2           10.20.0.1   <U+202E>x  wlan0      wlan0 (192.168.50.10)\n");
    EXPECT_EQ(FormatTable({}, {}), "S/N  IP  Name  Interface  PC card  MAC  Version\n");
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

onvif::OnvifRecord OnvifRow(const char* endpoint, const char* name)
{
    onvif::OnvifRecord record;
    record.endpoint = endpoint;
    record.name = name;
    record.hardware = "SimCam";
    record.address = test::Ip("10.77.0.31");
    record.port = 8080;
    record.xaddrs = { "http://10.77.0.31:8080/onvif/device_service", "http://[fe80::1]/onvif/device_service" };
    record.card = { 2, test::Ip("10.77.0.1"), "eth0" };
    return record;
}

std::string Collected(std::span<const CameraInfo> records, std::span<const ReplyCard> cards,
                      std::span<const onvif::OnvifRecord> onvif, std::span<const bool> reachable)
{
    std::string out;
    WriteSearchJson(records, cards, onvif, reachable, ExportOptions {}, [&](std::string_view chunk) {
        out += chunk;
        return true;
    });
    return out;
}

TEST(SearchFormats, EveryRowNamesItsProtocolAndCtpRowsKeepTheirBytes)
{
    const std::vector<CameraInfo> ctp = { Camera("CAM1", "10.77.0.21") };
    const std::vector<ReplyCard> cards = { Card(2, "eth0", "10.77.0.1") };
    ExportOptions withProtocol;
    withProtocol.withProtocol = true;

    // A CTP-only search: the window's bytes with the protocol field added, nothing else.
    std::string json = FormatJson(ctp, cards, ExportOptions {});
    json.insert(json.find("    \"name\""), "    \"protocol\": \"ctp\",\n");
    EXPECT_EQ(Collected(ctp, cards, {}, {}), json);
    std::string csvToday = FormatCsv(ctp, cards, ExportOptions {});
    csvToday.insert(csvToday.find("\r\n") + 2, "ctp,");
    EXPECT_EQ(FormatSearchCsv(ctp, cards, {}, ExportOptions {}), "protocol," + csvToday);
    EXPECT_EQ(FormatCsv(ctp, cards, withProtocol), FormatSearchCsv(ctp, cards, {}, ExportOptions {}));

    // Both kinds: one array, one CSV; the ONVIF row's fields under their own keys.
    const std::vector<onvif::OnvifRecord> onvif = { OnvifRow("urn:uuid:1", "=cmd") };
    const bool reachable[] = { true };
    const nlohmann::json list = nlohmann::json::parse(Collected(ctp, cards, onvif, reachable));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["protocol"], "ctp");
    EXPECT_EQ(list[0]["sn"], "CAM1");
    const nlohmann::json& row = list[1];
    EXPECT_EQ(row["protocol"], "onvif");
    EXPECT_EQ(row["endpoint"], "urn:uuid:1");
    EXPECT_EQ(row["name"], "=cmd");
    EXPECT_EQ(row["ip"], "10.77.0.31");
    EXPECT_EQ(row["port"], 8080);
    EXPECT_EQ(row["xaddrs"].size(), 2u);
    EXPECT_EQ(row["reachable"], true);
    EXPECT_EQ(row["host_interface"], "eth0");
    EXPECT_EQ(row["host_address"], "10.77.0.1");

    const std::string csv = FormatSearchCsv(ctp, cards, onvif, ExportOptions {});
    const std::string header = csv.substr(0, csv.find("\r\n"));
    EXPECT_EQ(header.rfind("protocol,name,sn,", 0), 0u);
    const std::string tail = "host_interface,host_address,endpoint,hardware,location,xaddrs";
    EXPECT_EQ(header.substr(header.size() - tail.size()), tail);
    const std::string ctpLine = csv.substr(header.size() + 2, csv.find("\r\n", header.size() + 2) - header.size() - 2);
    EXPECT_EQ(ctpLine.substr(ctpLine.size() - 4), ",,,,") << "CTP rows leave the ONVIF columns empty";
    const std::string onvifLine = csv.substr(header.size() + ctpLine.size() + 4);
    EXPECT_EQ(onvifLine.rfind("onvif,'=cmd,,", 0), 0u)
        << onvifLine << " (a name a spreadsheet would run is neutralised)";
    EXPECT_NE(onvifLine.find(",eth0,10.77.0.1,urn:uuid:1,SimCam,,http://10.77.0.31:8080/onvif/device_service http://"),
              std::string::npos)
        << onvifLine;

    const std::string table = FormatSearchTable(ctp, cards, onvif);
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "Protocol  S/N         IP          Name  Interface  PC card           MAC  Version");
    EXPECT_NE(table.find("ONVIF     urn:uuid:1  10.77.0.31  =cmd  SimCam     eth0 (10.77.0.1)"), std::string::npos)
        << table;
}

} // namespace
} // namespace tessaly
