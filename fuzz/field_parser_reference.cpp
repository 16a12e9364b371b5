// The plain field parser, one key comparison per table entry and one strstr per line, kept as
// the reference that the indexed parser must match byte for byte: the fuzz target runs both on
// every input and compares what they store, what they cut and what they count.
#include "fuzz/field_parser_reference.h"

#include "protocol/text_rules.h"

#include <climits>
#include <cstring>
#include <string>

namespace tessaly::reference {

namespace {

bool IsKeyDelimiter(char c)
{
    return IsCtpWhiteSpace(c) || c == ':' || c == '=';
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool KeysEqual(const char* tableKey, const char* lineKey, bool exactCase)
{
    if (*tableKey == '-')
        ++tableKey;
    if (exactCase)
        return std::strcmp(tableKey, lineKey) == 0;
    for (; *tableKey && *lineKey; ++tableKey, ++lineKey) {
        if (LowerAscii(*tableKey) != LowerAscii(*lineKey))
            return false;
    }
    return *tableKey == *lineKey;
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// strtol with base 0, clamped to 32 bits, independent of the process locale (the window
// sets one, and strtol's notion of white space would follow it).
int32_t ConvertInteger(const char* s)
{
    while (IsCtpWhiteSpace(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && DigitValue(s[2]) < 16) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    // Accumulate up to just past the 32-bit range; more digits only confirm the overflow.
    constexpr long long kLimit = static_cast<long long>(INT32_MAX) + 2;
    long long magnitude = 0;
    for (int digit; (digit = DigitValue(*s)) < base; ++s) {
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit)
            magnitude = kLimit;
    }
    long long result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX)
        return INT32_MAX;
    if (result < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(result);
}

void ClearEntry(FieldSpec& entry)
{
    entry.value = nullptr;
    if (!entry.target)
        return;
    switch (entry.type) {
    case FT_INT:
        *static_cast<int32_t*>(entry.target) = 0;
        break;
    case FT_CHARS:
        // A buffer of size 0 has no first byte that may be written.
        if (entry.size >= 1)
            *static_cast<char*>(entry.target) = '\0';
        break;
    case FT_PTR:
        *static_cast<char**>(entry.target) = nullptr;
        break;
    default:
        break;
    }
}

// An entry that came without a target takes the first matching line's value start as its
// target. That pointer lies in the text before the current line and is not a destination, so a
// later line with the same key stores nothing for it rather than writing through it.
bool TargetTakenFromText(const FieldSpec& entry, const char* text, const char* lineStart)
{
    auto target = reinterpret_cast<uintptr_t>(entry.target);
    return target >= reinterpret_cast<uintptr_t>(text) && target < reinterpret_cast<uintptr_t>(lineStart);
}

void StoreValue(FieldSpec& entry, char* value)
{
    switch (entry.type) {
    case FT_INT:
        if (entry.target)
            *static_cast<int32_t*>(entry.target) = ConvertInteger(value);
        else
            entry.size = ConvertInteger(value);
        break;
    case FT_CHARS:
        if (!entry.target) {
            entry.target = value;
        } else if (entry.size >= 1) {
            char* buffer = static_cast<char*>(entry.target);
            std::memset(buffer, 0, static_cast<size_t>(entry.size));
            size_t length = strnlen(value, static_cast<size_t>(entry.size) - 1);
            std::memcpy(buffer, value, length);
        }
        break;
    case FT_STRING:
        if (!entry.target)
            entry.target = value;
        else
            static_cast<std::string*>(entry.target)->assign(value);
        break;
    case FT_PTR:
        if (!entry.target)
            entry.target = value;
        else
            *static_cast<char**>(entry.target) = value;
        break;
    default:
        break;
    }
}

} // namespace

int32_t ParseFields(char* text, FieldSpec* table, int32_t count, uint32_t flags)
{
    const bool exactCase = (flags & PF_EXACT_CASE) != 0;
    const bool nulLines = (flags & PF_NUL_LINES) != 0;
    if (!(flags & PF_KEEP_TARGETS)) {
        for (int32_t i = 0; i < count; ++i)
            ClearEntry(table[i]);
    }

    int32_t matched = 0;
    char* position = text;
    for (;;) {
        char* lineEnd;
        char* next;
        if (nulLines) {
            if (*position == '\0')
                break;
            lineEnd = position + std::strlen(position);
            next = lineEnd + 1;
        } else {
            lineEnd = std::strstr(position, "\r\n");
            if (!lineEnd || lineEnd == position)
                break;
            next = lineEnd + 2;
        }

        char* end = lineEnd;
        while (end > position && (IsCtpWhiteSpace(end[-1]) || end[-1] == '"'))
            --end;
        *end = '\0';

        char* const lineStart = position;
        char* key = position;
        position = next;
        while (IsCtpWhiteSpace(*key))
            ++key;
        if (*key == '-')
            ++key;
        char* delimiter = key;
        while (*delimiter && !IsKeyDelimiter(*delimiter))
            ++delimiter;
        if (!*delimiter)
            continue; // a key without a value
        *delimiter = '\0';

        FieldSpec* entry = nullptr;
        for (int32_t i = 0; i < count && !entry; ++i) {
            if (KeysEqual(table[i].key, key, exactCase))
                entry = &table[i];
        }
        if (!entry)
            continue;

        char* value = delimiter + 1;
        while (IsKeyDelimiter(*value) || *value == '"')
            ++value;
        entry->value = value;
        ++matched;
        if (entry->type == FT_INT || !TargetTakenFromText(*entry, text, lineStart))
            StoreValue(*entry, value);
    }
    return matched;
}

} // namespace tessaly::reference
