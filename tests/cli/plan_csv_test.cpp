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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const PlanFile plan = ParsePlan(c.text, Language::English);
        ASSERT_FALSE(plan.errors.empty());
        EXPECT_EQ(plan.errors.front().rowNumber, c.row);
        EXPECT_EQ(plan.errors.front().text.rfind(c.error, 0), 0u) << plan.errors.front().text;
    }
}

} // namespace
} // namespace tessaly::cli
