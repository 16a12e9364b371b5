#include "protocol/field_parser.h"

#include "protocol/text_rules.h"

#include <array>
#include <climits>
#include <cstring>
#include <string>

namespace tessaly {

namespace {

// What each byte is to the line reader, looked up instead of compared: white space, a byte that
// ends a key (white space, ':' or '='), a double quote, and the NUL that ends a cut line.
enum ByteClass : uint8_t { kWhite = 1, kKeyEnd = 2, kQuote = 4, kNul = 8 };

constexpr std::array<uint8_t, 256> MakeByteClasses()
{
    std::array<uint8_t, 256> classes {};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        if (IsCtpWhiteSpace(byte))
            classes[c] |= kWhite | kKeyEnd;
        if (byte == ':' || byte == '=')
            classes[c] |= kKeyEnd;
        if (byte == '"')
            classes[c] |= kQuote;
    }
    classes[0] = kNul;
    return classes;
}
constexpr std::array<uint8_t, 256> kByteClasses = MakeByteClasses();

bool Is(char c, uint8_t classes)
{
    return (kByteClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

constexpr char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// LowerAscii as a table: one load per byte in the key comparisons.
constexpr std::array<char, 256> MakeFoldedBytes()
{
    std::array<char, 256> folded {};
    for (int c = 0; c < 256; ++c)
        folded[c] = LowerAscii(static_cast<char>(c));
    return folded;
}
constexpr std::array<char, 256> kFoldedBytes = MakeFoldedBytes();

char Folded(char c)
{
    return kFoldedBytes[static_cast<unsigned char>(c)];
}

// Whether the table key after its optional leading '-' is the line's key (cut at its delimiter,
// `length` bytes), byte for byte or without regard to ASCII case.
bool KeyMatches(const char* tableKey, const char* lineKey, size_t length, bool exactCase)
{
    if (*tableKey == '-')
        ++tableKey;
    // Byte for byte first: keys nearly always come in the table's own case.
    size_t i = 0;
    while (i < length && tableKey[i] == lineKey[i])
        ++i;
    if (!exactCase) {
        while (i < length && Folded(tableKey[i]) == Folded(lineKey[i]))
            ++i;
    }
    return i == length && tableKey[i] == '\0';
}

// The table's first kIndexedKeys entries, found by their key's length and first byte: a line's
// key leads to the entries that share both (nearly always one), in table order, so the first
// matching entry still wins. Entries beyond those are compared one by one.
class KeyIndex
{
public:
    static constexpr int32_t kIndexedKeys = 64;

    KeyIndex(const FieldSpec* table, int32_t count, bool exactCase)
        : m_indexed(count < kIndexedKeys ? count : kIndexedKeys)
    {
        std::memset(m_head, kNone, sizeof m_head);
        // Prepended from the last entry on, so that each chain runs in table order.
        for (int32_t i = m_indexed - 1; i >= 0; --i) {
            const char* key = table[i].key;
            if (*key == '-')
                ++key;
            size_t length = 0;
            while (key[length] != '\0')
                ++length;
            const uint8_t slot = SlotOf(exactCase ? key[0] : Folded(key[0]), length);
            m_next[i] = m_head[slot];
            m_head[slot] = static_cast<uint8_t>(i);
        }
    }

    int32_t indexed() const { return m_indexed; }
    // The first indexed entry that may hold a key of this length and first byte, or -1.
    int32_t First(char first, size_t length) const { return Decode(m_head[SlotOf(first, length)]); }
    // The entry after `entry` in its chain, or -1.
    int32_t Next(int32_t entry) const { return Decode(m_next[entry]); }

private:
    static constexpr uint8_t kNone = 0xFF;
    static constexpr int kSlots = 128;

    static uint8_t SlotOf(char first, size_t length)
    {
        return static_cast<uint8_t>((static_cast<unsigned char>(first) * 5u + length) % kSlots);
    }
    static int32_t Decode(uint8_t entry) { return entry == kNone ? -1 : entry; }

    int32_t m_indexed;
    uint8_t m_head[kSlots];
    uint8_t m_next[kIndexedKeys];
};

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

// A byte's value as a digit of bases up to 36, 99 for a byte that is no digit: one load a byte.
constexpr std::array<uint8_t, 256> MakeDigitValues()
{
    std::array<uint8_t, 256> values {};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9')
            values[c] = static_cast<uint8_t>(c - '0');
        else if (c >= 'a' && c <= 'z')
            values[c] = static_cast<uint8_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'Z')
            values[c] = static_cast<uint8_t>(c - 'A' + 10);
        else
            values[c] = 99;
    }
    return values;
}
constexpr std::array<uint8_t, 256> kDigitValues = MakeDigitValues();

int DigitValue(char c)
{
    return kDigitValues[static_cast<unsigned char>(c)];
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

    const KeyIndex index(table, count, exactCase);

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
        while (end > position && Is(end[-1], kWhite | kQuote))
            --end;
        *end = '\0';

        char* const lineStart = position;
        char* key = position;
        position = next;
        while (Is(*key, kWhite))
            ++key;
        if (*key == '-')
            ++key;
        char* delimiter = key;
        while (!Is(*delimiter, kKeyEnd | kNul))
            ++delimiter;
        if (!*delimiter)
            continue; // a key without a value
        *delimiter = '\0';

        const size_t keyLength = static_cast<size_t>(delimiter - key);
        const char keyFirst = exactCase ? *key : Folded(*key);
        FieldSpec* entry = nullptr;
        for (int32_t i = index.First(keyFirst, keyLength); i >= 0 && !entry; i = index.Next(i)) {
            if (KeyMatches(table[i].key, key, keyLength, exactCase))
                entry = &table[i];
        }
        for (int32_t i = index.indexed(); i < count && !entry; ++i) {
            if (KeyMatches(table[i].key, key, keyLength, exactCase))
                entry = &table[i];
        }
        if (!entry)
            continue;

        char* value = delimiter + 1;
        while (Is(*value, kKeyEnd | kQuote))
            ++value;
        entry->value = value;
        ++matched;
        if (entry->type == FT_INT || !TargetTakenFromText(*entry, text, lineStart))
            StoreValue(*entry, value, static_cast<size_t>(end - value));
    }
    return matched;
}

} // namespace tessaly
