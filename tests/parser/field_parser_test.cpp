#include "protocol/field_parser.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(FieldParserTest, Placeholder)
{
    char text[] = "a=1\r\n\r\n";
    int32_t a = 0;
    FieldSpec table[] = {{"a", FT_INT, &a, 0, nullptr}};
    EXPECT_EQ(ParseFields(text, table, 1, 0), 1);
    EXPECT_EQ(a, 1);
}

} // namespace
} // namespace tessaly
