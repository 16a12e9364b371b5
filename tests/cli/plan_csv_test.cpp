// Reading an addressing plan: RFC 4180 CSV with a header, through libcsv.
#include "cli/plan_csv.h"

#include <gtest/gtest.h>

namespace tessaly::cli {
namespace {

TEST(ParsePlan, ColumnsByNameQuotingAndEmptyCells)
{
    const PlanFile plan = ParsePlan("\xEF\xBB\xBFSN,Name,ip,dhcp,port,current_ip\r\n"
                                    "CAM1,\"North, \"\"gate\"\"\",10.0.0.5,0,,\r\n"
                                    "\r\n"
                                    "CAM2,\"two\r\nlines\",,yes,8080,10.0.0.9\r\n"
                                    "CAM3\r\n",
                                    Language::English);
    ASSERT_TRUE(plan.errors.empty()) << plan.errors.front().text;
    ASSERT_EQ(plan.rows.size(), 3u);
    EXPECT_EQ(plan.rows[0].rowNumber, 2u);
    EXPECT_EQ(plan.rows[0].sn, "CAM1");
    EXPECT_EQ(plan.rows[0].changes.name.value_or("?"), "North, \"gate\"");
    EXPECT_EQ(plan.rows[0].changes.ip.value_or("?"), "10.0.0.5");
    EXPECT_EQ(plan.rows[0].changes.dhcp, std::optional<bool>(false));
    EXPECT_FALSE(plan.rows[0].changes.port.has_value());
    EXPECT_FALSE(plan.rows[0].currentIp.has_value());
    EXPECT_EQ(plan.rows[1].rowNumber, 4u);
    EXPECT_EQ(plan.rows[1].changes.name.value_or("?"), "two\r\nlines");
    EXPECT_FALSE(plan.rows[1].changes.ip.has_value());
    EXPECT_EQ(plan.rows[1].changes.dhcp, std::optional<bool>(true));
    EXPECT_EQ(plan.rows[1].changes.port.value_or("?"), "8080");
    EXPECT_EQ(plan.rows[1].currentIp.value_or("?"), "10.0.0.9");
    EXPECT_EQ(plan.rows[2].sn, "CAM3");
    EXPECT_FALSE(plan.rows[2].changes.name.has_value());
}

TEST(ParsePlan, FaultsOfTheFile)
{
    const struct
    {
        const char* label;
        const char* text;
        size_t row;
        const char* error;
    } cases[] = {
        { "no sn column", "ip,name\n10.0.0.1,x\n", 1, "The header has no sn column." },
        { "unknown column", "sn,address\nCAM1,10.0.0.1\n", 1, "Unknown column \"address\"." },
        { "a column twice", "sn,ip,IP\n", 1, "Column \"ip\" appears twice." },
        { "empty file", "", 0, "The plan is empty: it needs a header line with sn." },
        { "bad dhcp", "sn,dhcp\nCAM1,maybe\n", 2, "dhcp \"maybe\" is not 0 or 1." },
        { "too many cells", "sn,ip\nCAM1,10.0.0.1,extra\n", 2, "The row has more cells than the header." },
        { "an open quote", "sn,name\nCAM1,\"open\n", 2, "The plan is not valid CSV: " },
        { "a stray quote", "sn,name\nCAM1,ab\"c\n", 2, "The plan is not valid CSV: " },
        // The line of the fault counts blank lines and the lines of a cell that spans two.
        { "a stray quote after a blank line and a two-line cell", "sn,name\n\nCAM1,\"a\nb\"\nCAM2,ab\"c\n", 5,
          "The plan is not valid CSV: " },
        { "an open quote at the end, on the line its row starts", "sn,name\nCAM1,x\n\nCAM2,\"open\nmore\n", 4,
          "The plan is not valid CSV: " },
        { "a fault on a CR-only line", "sn,name\rCAM1,x\rCAM2,ab\"c\r", 3, "The plan is not valid CSV: " },
        { "a value in a column without a name", "sn,,ip\nCAM1,x,10.0.0.1\n", 2,
          "The row has a value in a column without a name." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const PlanFile plan = ParsePlan(c.text, Language::English);
        ASSERT_FALSE(plan.errors.empty());
        EXPECT_EQ(plan.errors.front().rowNumber, c.row);
        EXPECT_EQ(plan.errors.front().text.rfind(c.error, 0), 0u) << plan.errors.front().text;
    }
    // A message quotes at most 80 characters of a cell, however long the cell.
    const PlanFile longColumn = ParsePlan("sn," + std::string(1 << 20, 'q') + "\n", Language::English);
    ASSERT_EQ(longColumn.errors.size(), 1u);
    EXPECT_EQ(longColumn.errors.front().text, "Unknown column \"" + std::string(80, 'q') + "\xE2\x80\xA6\".");
}

TEST(ParsePlan, WhatSpreadsheetsAndPeopleWrite)
{
    const std::string longName(1 << 20, 'x');
    const struct
    {
        const char* label;
        std::string text;
        std::vector<std::pair<std::string, size_t>> rows; // sn and row number
    } cases[] = {
        { "a byte order mark before a quoted header",
          "\xEF\xBB\xBF\"sn\",\"ip\"\r\n\"CAM1\",\"10.0.0.5\"\r\n",
          { { "CAM1", 2 } } },
        { "empty columns right of the table and a row of empty cells",
          "sn,ip,,\r\nCAM1,10.0.0.5,,\r\n,,,\r\nCAM2,,,\r\n",
          { { "CAM1", 2 }, { "CAM2", 4 } } },
        { "a row numbered by the line it starts on",
          "sn,name\n\"CAM1\",\"a\nb\"\nCAM2,c\n",
          { { "CAM1", 2 }, { "CAM2", 4 } } },
        { "fewer cells than the header", "sn,ip,name\nCAM1\n", { { "CAM1", 2 } } },
        { "no line end at the end", "sn\r\nCAM1", { { "CAM1", 2 } } },
        { "a line of a megabyte", "sn,name\nCAM1," + longName + "\nCAM2,n\n", { { "CAM1", 2 }, { "CAM2", 3 } } },
        { "CR-only line ends",
          "sn,name\rCAM1,a\r\rCAM2,\"b\rc\"\rCAM3,d\r",
          { { "CAM1", 2 }, { "CAM2", 4 }, { "CAM3", 6 } } },
        { "LF line ends",
          "sn,name\nCAM1,a\n\nCAM2,\"b\nc\"\nCAM3,d\n",
          { { "CAM1", 2 }, { "CAM2", 4 }, { "CAM3", 6 } } },
        { "CRLF line ends",
          "sn,name\r\nCAM1,a\r\n\r\nCAM2,\"b\r\nc\"\r\nCAM3,d\r\n",
          { { "CAM1", 2 }, { "CAM2", 4 }, { "CAM3", 6 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const PlanFile plan = ParsePlan(c.text, Language::English);
        ASSERT_TRUE(plan.errors.empty()) << plan.errors.front().rowNumber << ": " << plan.errors.front().text;
        std::vector<std::pair<std::string, size_t>> rows;
        for (const PlanRow& row : plan.rows)
            rows.emplace_back(row.sn, row.rowNumber);
        EXPECT_EQ(rows, c.rows);
    }
    const PlanFile bom = ParsePlan(cases[0].text, Language::English);
    ASSERT_EQ(bom.rows.size(), 1u);
    EXPECT_EQ(bom.rows[0].changes.ip.value_or("?"), "10.0.0.5");
    const PlanFile big = ParsePlan(cases[5].text, Language::English);
    ASSERT_EQ(big.rows.size(), 2u);
    EXPECT_EQ(big.rows[0].changes.name.value_or("").size(), longName.size());
}

} // namespace
} // namespace tessaly::cli
