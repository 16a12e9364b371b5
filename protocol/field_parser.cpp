#include "protocol/field_parser.h"

#include "protocol/text_rules.h"

#include <climits>
#include <cstring>
#include <string>

namespace tessaly {

namespace {

bool IsKeyDelimiter(char c)
{
    return IsCtpWhiteSpace(c) || c == ':' || c == '=';
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a line's key (cut at its delimiter: `length` bytes, first byte `first`, folded unless
// the case must match) is the table key after its optional leading '-'. The first byte decides
// most entries at once; the rest is compared only when it agrees.
bool KeyMatches(const char* tableKey, const char* lineKey, size_t length, char first, bool exactCase)
{
    if (*tableKey == '-')
        ++tableKey;
    if ((exactCase ? *tableKey : LowerAscii(*tableKey)) != first)
        return false;
    if (length == 0)
        return true; // both are empty
    size_t i = 1;
    if (exactCase) {
        while (i < length && tableKey[i] == lineKey[i])
            ++i;
    } else {
        while (i < length && LowerAscii(tableKey[i]) == LowerAscii(lineKey[i]))
            ++i;
    }
    return i == length && tableKey[i] == '\0';
}

// The first "\r\n" in [from, end), or nullptr: memchr finds each CR, the byte after it decides.
char* FindCrLf(char* from, char* end)
{
    while (from < end) {
        char* cr = static_cast<char*>(std::memchr(from, '\r', static_cast<size_t>(end - from)));
        if (!cr || cr + 1 >= end)
            return nullptr;
        if (cr[1] == '\n')
            return cr;
        from = cr + 1;
    }
    return nullptr;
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

// Stores `value` (`length` bytes before its NUL) as the entry's type asks.
void StoreValue(FieldSpec& entry, char* value, size_t length)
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
            const size_t size = static_cast<size_t>(entry.size);
            const size_t kept = length < size - 1 ? length : size - 1;
            std::memcpy(buffer, value, kept);
            std::memset(buffer + kept, 0, size - kept);
        }
        break;
    case FT_STRING:
        if (!entry.target)
            entry.target = value;
        else
            static_cast<std::string*>(entry.target)->assign(value, length);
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
    // The text ends at its first NUL; cutting a line writes NULs only inside that line, so the
    // rest up to this end stays as it came.
    char* const textEnd = nulLines ? nullptr : text + std::strlen(text);
    for (;;) {
        char* lineEnd;
        char* next;
        if (nulLines) {
            if (*position == '\0')
                break;
            lineEnd = position + std::strlen(position);
            next = lineEnd + 1;
        } else {
            lineEnd = FindCrLf(position, textEnd);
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

        const size_t keyLength = static_cast<size_t>(delimiter - key);
        const char keyFirst = exactCase ? *key : LowerAscii(*key);
        FieldSpec* entry = nullptr;
        for (int32_t i = 0; i < count && !entry; ++i) {
            if (KeyMatches(table[i].key, key, keyLength, keyFirst, exactCase))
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
            StoreValue(*entry, value, static_cast<size_t>(end - value));
    }
    return matched;
}

} // namespace tessaly
