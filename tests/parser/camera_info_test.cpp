/*
 * Checks the table FillCameraFieldTable builds by letting ParseFields write through it into a
 * CameraInfo. The table is tied to one record, which must stay in place until the parse and the
 * checks are done. One test parses an empty reply over a dirty record, the other a reply that
 * names every field.
 */
#include "protocol/camera_info.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tessaly {
namespace {

char* Text(std::string& s)
{
    // The parser writes NULs into the text, so it needs the string's own writable, terminated
    // bytes.
    return s.data();
}

TEST(CameraInfoTest, ReplyWithoutKeysYieldsEmptyRecord)
{
    CameraInfo record;
    // Fills the record with non-zero bytes, so the empty texts and zeros below can only come from
    // the parser's clearing.
    std::memset(&record, 0x5A, sizeof record);
    FieldSpec table[kCameraFieldCount];
    FillCameraFieldTable(record, table);
    std::string text = "\r\n";
    EXPECT_EQ(ParseFields(Text(text), table, kCameraFieldCount, 0), 0);
    for (const char* field :
         { record.name, record.sn, record.intf, record.ip, record.netmask, record.mdns, record.sdns, record.ddnsusr,
           record.ddnsp, record.ddn, record.mac, record.gw, record.version, record.extip })
        EXPECT_STREQ(field, "");
    EXPECT_EQ(record.typeId, 0);
    EXPECT_EQ(record.portctp, 0);
    EXPECT_EQ(record.dhcpen, 0);
    EXPECT_EQ(record.extport, 0);
}

TEST(CameraInfoTest, FillsEveryFieldAndCutsLongValues)
{
    CameraInfo record {};
    FieldSpec table[kCameraFieldCount];
    FillCameraFieldTable(record, table);
    std::string name60(60, 'n'), sn45(45, 's');
    std::string text = "name=" + name60 + "\r\nsn=" + sn45
        + "\r\ntypeid=0x10\r\nintf=eth0\r\nip=192.168.1.20\r\nnetmask=255.255.255.0\r\nportctp=010\r\n"
          "mdns=8.8.8.8\r\nsdns=8.8.4.4\r\nddnsusr=u\r\nddnsp=p\r\nddn=cam.example\r\ngw=192.168.1.1\r\n"
          "mac=00:11:22:33:44:55\r\nversion=V1.2\r\ndhcpen=1\r\nextport=8080\r\nextip=1.2.3.4\r\n"
          "ip=192.168.1.21\r\n\r\n";
    // Eighteen keys and the second ip line: the count is of matched lines, not of distinct keys.
    // The 60 and 45 byte values are cut to 49 and 39.
    EXPECT_EQ(ParseFields(Text(text), table, kCameraFieldCount, 0), 19);
    EXPECT_EQ(std::string(record.name), name60.substr(0, 49));
    EXPECT_EQ(std::string(record.sn), sn45.substr(0, 39));
    EXPECT_EQ(record.typeId, 16);
    EXPECT_STREQ(record.intf, "eth0");
    EXPECT_STREQ(record.ip, "192.168.1.21") << "a key given twice keeps the later value";
    EXPECT_STREQ(record.netmask, "255.255.255.0");
    EXPECT_EQ(record.portctp, 8) << "a leading zero reads as octal";
    EXPECT_STREQ(record.mdns, "8.8.8.8");
    EXPECT_STREQ(record.sdns, "8.8.4.4");
    EXPECT_STREQ(record.ddnsusr, "u");
    EXPECT_STREQ(record.ddnsp, "p");
    EXPECT_STREQ(record.ddn, "cam.example");
    EXPECT_STREQ(record.gw, "192.168.1.1");
    EXPECT_STREQ(record.mac, "00:11:22:33:44:55");
    EXPECT_STREQ(record.version, "V1.2");
    EXPECT_EQ(record.dhcpen, 1);
    EXPECT_EQ(record.extport, 8080);
    EXPECT_STREQ(record.extip, "1.2.3.4");
}

} // namespace
} // namespace tessaly
