/*
 * Pins down how ParseFields reads lines of keys and values from a writable text into the typed
 * destinations that a FieldSpec table points at. The tests build a text and a table over local
 * variables, make the call, then check the count of matched lines, the destinations, the table
 * entries and, in some, the text itself. The parser cuts the text in place and hands out pointers
 * into it, so a buffer must outlive the checks and serves one parse. A table can serve several,
 * since a call first clears number targets unless told to keep them.
 */
#include "protocol/field_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace tessaly {
namespace {

// A text buffer with room for nothing more than the text and its terminator.
std::vector<char> Buffer(const std::string& text)
{
    // The end pointer lies one past the terminator, so the NUL is copied too: "ab" gives three
    // bytes.
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// One FT_CHARS, one FT_INT, one FT_STRING and one FT_PTR destination.
struct Destinations
{
    // Room for seven characters and the NUL: "0123456789" is stored as "0123456".
    char chars[8];
    int32_t number;
    std::string string;
    char* pointer;

    // The starting values differ from what clearing leaves, except for the pointer, so a test can
    // tell a cleared destination from an untouched one.
    Destinations()
        : number(-7)
        , string("old")
        , pointer(nullptr)
    {
        std::strcpy(chars, "old");
    }

    // The entries hold addresses of this object's members, so the object must outlive the table
    // and must not be moved. The tests rely on the order c, n, s, p when they index it. The dash
    // in "-p" is not part of the key: a line "p=q" matches it.
    std::vector<FieldSpec> Table()
    {
        return { { "c", FT_CHARS, chars, sizeof chars, nullptr },
                 { "n", FT_INT, &number, 0, nullptr },
                 { "s", FT_STRING, &string, 0, nullptr },
                 { "-p", FT_PTR, &pointer, 0, nullptr } };
    }
};

struct LineCase
{
    const char* label;
    const char* text;
    uint32_t flags;
    // Matching lines, not distinct keys: "c=first" and "c=2nd" make 2.
    int32_t count;
    const char* chars; // expected FT_CHARS text
    // 0 when the key is absent, since the call clears the -7 that Destinations starts with.
    int32_t number; // expected FT_INT value
    const char* pointer; // expected FT_PTR text, nullptr for none
};

TEST(FieldParserTest, LineShapes)
{
    // The key ends at the first delimiter, and the whole run of delimiters after it is skipped. In
    // `c :=" abc` that run is space, colon, equals sign, quote and space, which leaves "abc".
    // White space and quotes are also trimmed from the end, but a quote between other characters
    // stays. A line with no delimiter is not counted, while "c=" counts and stores an empty value.
    const LineCase cases[] = {
        { "key=value", "c=abc\r\n\r\n", 0, 1, "abc", 0, nullptr },
        { "key: value", "c: abc\r\n\r\n", 0, 1, "abc", 0, nullptr },
        { "key value", "c abc\r\n\r\n", 0, 1, "abc", 0, nullptr },
        { "leading dash", "-c=abc\r\n\r\n", 0, 1, "abc", 0, nullptr },
        { "two dashes do not match", "--c=abc\r\n\r\n", 0, 0, "", 0, nullptr },
        { "run of delimiters", "c :=\" abc\r\n\r\n", 0, 1, "abc", 0, nullptr },
        { "quoted value", "c=\"ab\"\r\n\r\n", 0, 1, "ab", 0, nullptr },
        { "inner quote stays", "c=a\"b\r\n\r\n", 0, 1, "a\"b", 0, nullptr },
        { "trailing white space and quotes", "c=ab \t\"\" \r\n\r\n", 0, 1, "ab", 0, nullptr },
        { "white space before key", "  \tc=ab\r\n\r\n", 0, 1, "ab", 0, nullptr },
        { "value cut to size-1", "c=0123456789\r\n\r\n", 0, 1, "0123456", 0, nullptr },
        { "key only is skipped", "c\r\nn=4\r\n\r\n", 0, 1, "", 4, nullptr },
        { "key and = gives empty value", "c=\r\nn=\r\n\r\n", 0, 2, "", 0, nullptr },
        { "case ignored", "C=x\r\nN=3\r\nP=q\r\n\r\n", 0, 3, "x", 3, "q" },
        { "exact case", "C=x\r\nN=3\r\nc=y\r\np=q\r\n\r\n", PF_EXACT_CASE, 2, "y", 0, "q" },
        { "later line wins", "c=first\r\nc=2nd\r\n\r\n", 0, 2, "2nd", 0, nullptr },
        { "last line without CR LF ignored", "c=x\r\nn=5", 0, 1, "x", 0, nullptr },
        { "text starting with CR LF", "\r\nc=x\r\n", 0, 0, "", 0, nullptr },
        { "blank line ends the block", "c=x\r\n\r\nn=5\r\n", 0, 1, "x", 0, nullptr },
        { "white-space line does not end it", "c=x\r\n \t\"\r\nn=5\r\n\r\n", 0, 2, "x", 5, nullptr },
        { "unknown keys skipped", "zz=1\r\nn=6\r\n\r\n", 0, 1, "", 6, nullptr },
        { "no terminating blank line", "n=6\r\n", 0, 1, "", 6, nullptr },
        { "high bytes stay in the key", "c\xE9=x\r\n\r\n", 0, 0, "", 0, nullptr },
        { "high byte stops the value skip", "c= \xE9x\r\n\r\n", 0, 1, "\xE9x", 0, nullptr },
        { "NUL lines", "c=x\0n=7\r\n\0p= y\n\0\0", PF_NUL_LINES, 3, "x", 7, "y" },
        { "NUL lines end at an empty one", "n=1\0\0c=x\0\0", PF_NUL_LINES, 1, "", 1, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // NUL-line texts hold NULs, so measure them up to their double NUL.
        size_t length = std::strlen(c.text);
        if (c.flags & PF_NUL_LINES) {
            length = 0;
            // Stops at the first of two adjacent NULs. For "c=x", "n=7\r\n" and "p= y\n" with
            // single NULs between them that is offset 15, and adding both NULs gives 17. A text
            // used with this flag must therefore hold a double NUL, or the loop would run past its
            // end.
            while (c.text[length] || c.text[length + 1])
                ++length;
            length += 2;
        }
        // A copy is needed because the parser writes into the text and a string literal must not
        // be changed.
        std::vector<char> text(c.text, c.text + length);
        text.push_back('\0');
        // Fresh destinations for each case, so that nothing stored by one case can satisfy the
        // next.
        Destinations d;
        auto table = d.Table();
        EXPECT_EQ(ParseFields(text.data(), table.data(), static_cast<int32_t>(table.size()), c.flags), c.count);
        EXPECT_STREQ(d.chars, c.chars);
        EXPECT_EQ(d.number, c.number);
        if (c.pointer)
            EXPECT_STREQ(d.pointer, c.pointer);
        else
            EXPECT_EQ(d.pointer, nullptr);
    }
}

TEST(FieldParserTest, LineEndsAtEveryOffsetOfTheFirstBlocks)
{
    // Line ends are looked for sixteen bytes at a time, and a block's CRs serve the lines after
    // the first: a lone CR, a CR LF and a CR that ends the text, at each offset of three blocks.
    for (size_t pad = 0; pad < 48; ++pad) {
        SCOPED_TRACE("padding of " + std::to_string(pad) + " bytes");
        const std::string padding(pad, 'a');
        // The lone CR is at offset 3 + pad and the CR of the CR LF at 5 + pad. With pad 10 the CR
        // is at 15 and its LF at 16, so the pair straddles the first sixteen bytes; with pad 13
        // the lone CR is the first byte after them.
        auto text = Buffer("p=v" + padding + "\rb\r\nn=" + std::to_string(pad) + "\r\nc=x\r");
        Destinations d;
        auto table = d.Table();
        EXPECT_EQ(ParseFields(text.data(), table.data(), static_cast<int32_t>(table.size()), 0), 2);
        // Must stop the test here on null, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(d.pointer, nullptr);
        EXPECT_EQ(std::string(d.pointer), "v" + padding + "\rb") << "a lone CR stays in the value";
        EXPECT_EQ(d.number, static_cast<int32_t>(pad));
        EXPECT_STREQ(d.chars, "") << "a last line without its LF is not read";
    }
}

// The prefix chooses the base: 0x is hexadecimal, another leading zero is octal, the rest is
// decimal. Reading stops at the first character that does not fit, so "12abc" gives 12 and "08"
// gives 0, as 8 is no octal digit. Values out of range are clamped, not wrapped: "4294967295"
// gives INT32_MAX, not -1.
TEST(FieldParserTest, IntegerConversion)
{
    const struct
    {
        const char* value;
        int32_t expected;
    } cases[] = {
        { "42", 42 },
        { "-42", -42 },
        { "+7", 7 },
        { "0x1F", 31 },
        { "0X1f", 31 },
        { "010", 8 },
        { "08", 0 },
        { "0x", 0 },
        { "abc", 0 },
        { "", 0 },
        { "12abc", 12 },
        { "2147483647", INT32_MAX },
        { "2147483648", INT32_MAX },
        { "-2147483648", INT32_MIN },
        { "-2147483649", INT32_MIN },
        { "99999999999999999999999", INT32_MAX },
        { "0xFFFFFFFF", INT32_MAX },
        { "- 5", 0 },
        // Around the plain-decimal reading: its digits, the bytes beside them, nine and ten digits.
        { "9", 9 },
        { "1/", 1 },
        { "1:", 1 },
        { ":", 0 },
        { "/", 0 },
        { "999999999", 999999999 },
        { "1234567890", 1234567890 },
        { "4294967295", INT32_MAX },
        { "000000000012", 10 },
        // Around the lone zero: an octal digit, the bytes beside the digits, and an 'x' without a
        // hex digit after it.
        { "0", 0 },
        { "07", 7 },
        { "0/", 0 },
        { "0:", 0 },
        { "0a", 0 },
        { "0xg", 0 },
        { "0X7", 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto text = Buffer(std::string("n=") + c.value + "\r\n\r\n");
        // No case expects -1, so a number that was never written would show.
        int32_t number = -1;
        FieldSpec table[] = { { "n", FT_INT, &number, 0, nullptr } };
        // The line counts even when its value is empty or not a number; the caller sees only a 0.
        EXPECT_EQ(ParseFields(text.data(), table, 1, 0), 1);
        EXPECT_EQ(number, c.expected);
    }
}

TEST(FieldParserTest, ClearingTouchesOnlyWhatItShould)
{
    Destinations d;
    std::strcpy(d.chars, "abcdefg");
    char stray = 'z';
    d.pointer = &stray;
    auto table = d.Table();
    // Every entry starts with a non-null value, so the nulls checked at the end prove that the
    // call reset them.
    for (auto& entry : table)
        entry.value = &stray;
    // The block ends at once, so whatever changes below is the work of clearing alone.
    auto text = Buffer("\r\n");
    EXPECT_EQ(ParseFields(text.data(), table.data(), 4, 0), 0);
    EXPECT_EQ(d.chars[0], '\0');
    EXPECT_STREQ(d.chars + 1, "bcdefg") << "only the first byte of a buffer is cleared";
    EXPECT_EQ(d.number, 0);
    // A caller that must notice an absent key has to empty its string before the call.
    EXPECT_EQ(d.string, "old") << "a string destination is not cleared";
    EXPECT_EQ(d.pointer, nullptr);
    for (auto& entry : table)
        EXPECT_EQ(entry.value, nullptr);
}

// The flag turns off clearing of both the destinations and the entries' value pointers. The number
// and the marker show this: without the flag they would become 0 and null. The string would stay
// "old" either way.
TEST(FieldParserTest, KeepTargetsLeavesAbsentKeysAlone)
{
    Destinations d;
    auto table = d.Table();
    char marker = 'm';
    table[1].value = &marker;
    auto text = Buffer("c=new\r\n\r\n");
    EXPECT_EQ(ParseFields(text.data(), table.data(), 4, PF_KEEP_TARGETS), 1);
    EXPECT_STREQ(d.chars, "new");
    EXPECT_EQ(d.number, -7);
    EXPECT_EQ(table[1].value, &marker);
    EXPECT_EQ(d.string, "old");
}

TEST(FieldParserTest, NullTargetsReceiveTheResultInTheEntry)
{
    auto text = Buffer("n=12\r\nc=first\r\nc=second\r\ns=str\r\np=ptr\r\nx=other\r\n\r\n");
    FieldSpec table[] = { { "n", FT_INT, nullptr, 0, nullptr },
                          { "c", FT_CHARS, nullptr, 0, nullptr },
                          { "s", FT_STRING, nullptr, 0, nullptr },
                          { "p", FT_PTR, nullptr, 0, nullptr },
                          { "x", 99, nullptr, 5, nullptr } };
    // Six lines match five entries: the repeated c counts twice, and so does the line for the
    // unknown type 99 count once.
    EXPECT_EQ(ParseFields(text.data(), table, 5, 0), 6);
    // With no target, an FT_INT entry returns its number in size, replacing what the caller put
    // there.
    EXPECT_EQ(table[0].size, 12);
    // The first matching line's value becomes the target; the second stores nothing.
    EXPECT_STREQ(static_cast<char*>(table[1].target), "first");
    // Unlike target, value follows the latest matching line.
    EXPECT_STREQ(table[1].value, "second");
    EXPECT_STREQ(static_cast<char*>(table[2].target), "str");
    EXPECT_STREQ(static_cast<char*>(table[3].target), "ptr");
    EXPECT_EQ(table[4].target, nullptr) << "another type only receives its value";
    EXPECT_EQ(table[4].size, 5);
    EXPECT_STREQ(table[4].value, "other");
}

TEST(FieldParserTest, RepeatedKeyOfATargetlessEntryNeverWritesThroughItsValue)
{
    // The first line's value start becomes the target; writing the second line "into" it as a
    // string, pointer or 8-byte buffer would corrupt the text or the heap.
    std::string text = "s=one\r\np=two\r\nc=three\r\ns=four\r\np=five\r\nc=six\r\n\r\n";
    auto buffer = Buffer(text);
    // The size of 8 matters for c. Storing "six" as a zero-filled 8-byte buffer at "three" would
    // cover its five letters, the line end and the first byte of "s=four".
    FieldSpec table[] = { { "s", FT_STRING, nullptr, 0, nullptr },
                          { "p", FT_PTR, nullptr, 0, nullptr },
                          { "c", FT_CHARS, nullptr, 8, nullptr } };
    EXPECT_EQ(ParseFields(buffer.data(), table, 3, 0), 6);
    EXPECT_STREQ(static_cast<char*>(table[0].target), "one");
    EXPECT_STREQ(static_cast<char*>(table[1].target), "two");
    EXPECT_STREQ(static_cast<char*>(table[2].target), "three");
    EXPECT_STREQ(table[0].value, "four");
    EXPECT_STREQ(table[1].value, "five");
    EXPECT_STREQ(table[2].value, "six");
}

// The new value is shorter than the old one, so a store that only overwrote the front would leave
// the old tail behind.
TEST(FieldParserTest, StringDestinationIsReplaced)
{
    std::string destination = "a much longer previous value";
    auto text = Buffer("s= short \r\n\r\n");
    FieldSpec table[] = { { "s", FT_STRING, &destination, 0, nullptr } };
    EXPECT_EQ(ParseFields(text.data(), table, 1, 0), 1);
    EXPECT_EQ(destination, "short");
}

TEST(FieldParserTest, TextIsCutInPlaceAndLinesBehindTheBlockStay)
{
    auto text = Buffer("c = ab \r\nzz=1\r\nkeyonly\r\n\r\nn=5\r\n");
    Destinations d;
    auto table = d.Table();
    // In "c = ab " the value ends at offset 6, so the NUL lands on the space and the CR after it
    // stays. "zz=1" has nothing to trim, so its NUL replaces the CR. Unknown keys and lines
    // without a delimiter are cut too, but nothing after the blank line is touched.
    ParseFields(text.data(), table.data(), 4, 0);
    // NUL over the key's delimiter, NUL at the trimmed end, '\n' left in place.
    const char expected[] = "c\0= ab\0\r\nzz\0"
                            "1\0\nkeyonly\0\n\r\nn=5\r\n";
    // Both sizes include the closing NUL. The literal is split before the 1 because \0 followed by
    // 1 would be read as a single octal escape.
    ASSERT_EQ(text.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(text.data(), expected, sizeof expected), 0);
    EXPECT_EQ(table[0].value, text.data() + 4) << "value points into the text";
}

TEST(FieldParserTest, ZeroCountStillCutsTheText)
{
    auto text = Buffer("c=x \r\n\r\n");
    Destinations d;
    auto table = d.Table();
    // With a count of 0 no entry is looked at, so nothing is cleared either and chars keeps "old".
    // The text is used up all the same.
    EXPECT_EQ(ParseFields(text.data(), table.data(), 0, 0), 0);
    EXPECT_STREQ(d.chars, "old");
    EXPECT_STREQ(text.data(), "c") << "the delimiter became a NUL";
    EXPECT_STREQ(text.data() + 2, "x");
}

TEST(FieldParserTest, CharsBuffersOfSizeZeroAndOneStayInBounds)
{
    // Each buffer sits at the start of a guarded block whose other bytes must not change.
    char zero[4] = { 'Z', 'Z', 'Z', 'Z' };
    char one[4] = { 'O', 'O', 'O', 'O' };
    FieldSpec table[] = { { "z", FT_CHARS, zero, 0, nullptr }, { "o", FT_CHARS, one, 1, nullptr } };
    auto text = Buffer("z=abc\r\no=abc\r\n\r\n");
    // Both lines count although no character of their values is kept.
    EXPECT_EQ(ParseFields(text.data(), table, 2, 0), 2);
    // Size 0 leaves no room even for a terminator, so neither the clearing nor the store may write
    // a byte.
    EXPECT_EQ(std::string(zero, 4), "ZZZZ");
    // Size 1 holds just the terminator. The explicit length is needed because the expected text
    // begins with a NUL.
    EXPECT_EQ(std::string(one, 4), std::string("\0OOO", 4));
}

TEST(FieldParserTest, BuffersHoldTheValueCutToSizeAndZeroesAfterIt)
{
    // Sizes and lengths on both sides of each block size the store uses, and past the largest.
    const size_t sizes[] = { 2, 3, 4, 5, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40, 48, 63, 64, 65, 100 };
    const size_t lengths[] = { 0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 62, 63, 64, 70, 99 };
    constexpr size_t kGuard = 8;
    for (size_t size : sizes) {
        for (size_t length : lengths) {
            SCOPED_TRACE("size " + std::to_string(size) + ", value of " + std::to_string(length) + " bytes");
            std::string value;
            for (size_t i = 0; i < length; ++i)
                value += static_cast<char>('a' + i % 26);
            auto text = Buffer("c=" + value + "\r\n\r\n");
            // Guard bytes on both sides of the buffer; the buffer itself starts dirty.
            std::vector<char> block(size + 2 * kGuard, 'G');
            char* const buffer = block.data() + kGuard;
            // Together with PF_KEEP_TARGETS, which skips the clearing, this makes each zero found
            // later the work of the store itself.
            std::memset(buffer, 'D', size);
            FieldSpec table[] = { { "c", FT_CHARS, buffer, static_cast<int32_t>(size), nullptr } };
            ASSERT_EQ(ParseFields(text.data(), table, 1, PF_KEEP_TARGETS), 1);

            std::string expected(size, '\0');
            // One byte is reserved for the NUL. Size 4 with 5 letters keeps "abc" and one NUL;
            // size 8 with 3 letters keeps "abc" and five NULs.
            const size_t kept = std::min(length, size - 1);
            expected.replace(0, kept, value, 0, kept);
            EXPECT_EQ(std::string(buffer, size), expected);
            EXPECT_EQ(std::string(block.data(), kGuard), std::string(kGuard, 'G'));
            EXPECT_EQ(std::string(buffer + size, kGuard), std::string(kGuard, 'G'));
        }
    }
}

TEST(FieldParserTest, KeyLookupFindsTheFirstMatchingEntryInTableOrder)
{
    // Keys that share their first bytes, one-byte and empty keys, and more entries than are
    // looked up by index (the last ones are found one by one).
    std::vector<std::string> fillers;
    // The list must be complete before the table takes c_str() pointers from it, since growing the
    // vector later could move the strings and leave the keys dangling.
    for (int i = 0; i < 70; ++i)
        fillers.push_back("f" + std::to_string(i));
    // The -1 values last only until the first call. Each call clears these numbers to 0, which is
    // why the cases can share one table and expect 0 for absent keys.
    int32_t ddnsusr = -1, ddnsp = -1, ddn = -1, d = -1, empty = -1, upper = -1, late = -1, lateTwin = -1;
    std::vector<FieldSpec> table = {
        { "ddnsusr", FT_INT, &ddnsusr, 0, nullptr }, { "ddnsp", FT_INT, &ddnsp, 0, nullptr },
        { "ddn", FT_INT, &ddn, 0, nullptr },         { "d", FT_INT, &d, 0, nullptr },
        { "-", FT_INT, &empty, 0, nullptr },         { "DDN", FT_INT, &upper, 0, nullptr },
    };
    // The fillers have no target, so a number found for one of them lands in its size.
    for (const auto& key : fillers)
        table.push_back({ key.c_str(), FT_INT, nullptr, 0, nullptr });
    // These two follow 6 named entries and 70 fillers, at indices 76 and 77. They differ only in
    // case, so with case ignored the second is never reached.
    table.push_back({ "late", FT_INT, &late, 0, nullptr });
    table.push_back({ "LATE", FT_INT, &lateTwin, 0, nullptr });
    const auto count = static_cast<int32_t>(table.size());

    const struct
    {
        const char* label;
        const char* text;
        uint32_t flags;
        // Expected numbers in table order. In the empty-key case both "=8" and "-:9" match the
        // entry "-", whose dash is skipped, and the later line leaves 9.
        int32_t ddnsusr, ddnsp, ddn, d, empty, upper, late, lateTwin, f3, f69;
    } cases[] = {
        { "keys sharing a start", "ddn=3\r\nddnsp=2\r\nddnsusr=1\r\nd=4\r\n\r\n", 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0 },
        { "prefixes of a key are other keys", "ddns=9\r\nddnsu=9\r\ndd=9\r\nddnsusrx=9\r\n\r\n", 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0 },
        { "case folded: the first entry wins", "DDN=5\r\nLate=6\r\n\r\n", 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0 },
        { "exact case: each entry its own key", "DDN=5\r\nLATE=6\r\nddn=7\r\n\r\n", PF_EXACT_CASE, 0, 0, 7, 0, 0, 5, 0,
          6, 0, 0 },
        { "empty key", "=8\r\n-:9\r\n\r\n", 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0 },
        { "indexed and beyond the index", "f3=10\r\nf69=11\r\nlate=12\r\n\r\n", 0, 0, 0, 0, 0, 0, 0, 12, 0, 10, 11 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto text = Buffer(c.text);
        ParseFields(text.data(), table.data(), count, c.flags);
        EXPECT_EQ(ddnsusr, c.ddnsusr);
        EXPECT_EQ(ddnsp, c.ddnsp);
        EXPECT_EQ(ddn, c.ddn);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(empty, c.empty);
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(late, c.late);
        EXPECT_EQ(lateTwin, c.lateTwin);
        // Six named entries stand before the fillers, so f3 is at index 9 and f69 at 75. Adding an
        // entry in front of them means changing the 6 here.
        EXPECT_EQ(table[6 + 3].size, c.f3);
        EXPECT_EQ(table[6 + 69].size, c.f69);
    }
}

} // namespace
} // namespace tessaly
