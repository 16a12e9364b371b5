#include "protocol/field_parser.h"

#include "protocol/text_rules.h"

#include <array>
#include <climits>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr bool Is(char c, uint8_t classes)
{
    return (kByteClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

constexpr char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes as the key matcher reads them, folded to lower case (or kept, for exact-case parses).
// In `line` the bytes that end a line key (a delimiter or the NUL) read as 0, so a walk over a
// line key stops at its end without a second test; in `table` only the NUL reads as 0, so a
// table key's first two bytes say exactly where it may end.
struct KeyBytes
{
    std::array<uint8_t, 256> line;
    std::array<uint8_t, 256> table;
};

constexpr KeyBytes MakeKeyBytes(bool exactCase)
{
    KeyBytes bytes {};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        const auto folded = static_cast<uint8_t>(exactCase ? byte : LowerAscii(byte));
        bytes.table[c] = folded;
        bytes.line[c] = Is(byte, kKeyEnd | kNul) ? 0 : folded;
    }
    return bytes;
}
constexpr KeyBytes kFoldedKeyBytes = MakeKeyBytes(false);
constexpr KeyBytes kExactKeyBytes = MakeKeyBytes(true);

uint8_t Read(const std::array<uint8_t, 256>& bytes, char c)
{
    return bytes[static_cast<unsigned char>(c)];
}

// A table key without its optional leading '-'.
const char* BareKey(const char* key)
{
    return *key == '-' ? key + 1 : key;
}

// Whether the bare table key is the line's key (cut at its delimiter, `length` bytes), byte for
// byte or without regard to ASCII case.
bool KeyMatches(const KeyBytes& bytes, const char* tableKey, const char* lineKey, size_t length)
{
    size_t i = 0;
    while (i < length && Read(bytes.table, tableKey[i]) == Read(bytes.table, lineKey[i]))
        ++i;
    return i == length && tableKey[i] == '\0';
}

// The table's first kIndexedKeys entries, found by the first two bytes of their key as the
// matcher reads them: a line's key leads to the entries that share the slot of both (nearly
// always one), in table order, so the first matching entry still wins. Two bytes need no key
// length, so the index is built without measuring a key. Entries beyond those are compared one
// by one.
class KeyIndex
{
public:
    static constexpr int32_t kIndexedKeys = 64;

    KeyIndex(const FieldSpec* table, int32_t count, const KeyBytes& bytes)
        : m_indexed(count < kIndexedKeys ? count : kIndexedKeys)
    {
        std::memset(m_head, kNone, sizeof m_head);
        // Prepended from the last entry on, so that each chain runs in table order.
        for (int32_t i = m_indexed - 1; i >= 0; --i) {
            const char* key = BareKey(table[i].key);
            const uint8_t first = Read(bytes.table, key[0]);
            const uint8_t second = first ? Read(bytes.table, key[1]) : 0;
            const uint8_t slot = SlotOf(first, second);
            m_keys[i] = key;
            m_starts[i] = StartOf(first, second);
            m_next[i] = m_head[slot];
            m_head[slot] = static_cast<uint8_t>(i);
        }
    }

    // The first two bytes of a key as one number.
    static uint16_t StartOf(uint8_t first, uint8_t second) { return static_cast<uint16_t>(first | second << 8); }

    int32_t indexed() const { return m_indexed; }
    // The first indexed entry in the slot of a key that starts with these two bytes, or -1.
    int32_t First(uint8_t first, uint8_t second) const { return Decode(m_head[SlotOf(first, second)]); }
    // The entry after `entry` in its chain, or -1.
    int32_t Next(int32_t entry) const { return Decode(m_next[entry]); }
    // An indexed entry's key without its leading '-', and its first two bytes.
    const char* Key(int32_t entry) const { return m_keys[entry]; }
    uint16_t Start(int32_t entry) const { return m_starts[entry]; }

private:
    static constexpr uint8_t kNone = 0xFF;
    static constexpr unsigned kSlots = 64;

    // Spreads the discovery reply's and the CTP headers' keys over distinct slots, except
    // keys that share both bytes.
    static uint8_t SlotOf(uint8_t first, uint8_t second)
    {
        return static_cast<uint8_t>((first * 4u + second) % kSlots);
    }
    static int32_t Decode(uint8_t entry) { return entry == kNone ? -1 : entry; }

    int32_t m_indexed;
    uint8_t m_head[kSlots];
    uint8_t m_next[kIndexedKeys];
    uint16_t m_starts[kIndexedKeys];
    const char* m_keys[kIndexedKeys];
};

// The first "\r\n" in [from, end), or nullptr: each CR is found sixteen bytes at a time while
// sixteen remain (a call to memchr costs more than a reply line's two loads), then by memchr;
// the byte after it decides.
char* FindCrLf(char* from, char* end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - from >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        for (unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr))); found;
             found &= found - 1) {
            char* const at = from + __builtin_ctz(found);
            if (at + 1 < end && at[1] == '\n')
                return at;
        }
        from += 16;
    }
#endif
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
    while (Is(*s, kWhite))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    unsigned base = 10;
    if (s[0] == '0') {
        // 'x' and 'X' are the only bytes that read 'x' with the case bit set.
        if ((s[1] | 0x20) == 'x' && DigitValue(s[2]) < 16) {
            base = 16;
            s += 2;
        } else {
            base = 8;
        }
    }
    // Fifteen digits of a base up to 16 cannot overflow 64 bits, and the sum only grows, so
    // clamping once after them and then per digit gives what clamping every digit gives.
    constexpr long long kLimit = static_cast<long long>(INT32_MAX) + 2;
    long long magnitude = 0;
    unsigned digit;
    for (int unclamped = 15; (digit = static_cast<unsigned>(DigitValue(*s))) < base && unclamped > 0; --unclamped) {
        magnitude = magnitude * base + digit;
        ++s;
    }
    if (digit < base) {
        for (; (digit = static_cast<unsigned>(DigitValue(*s))) < base; ++s) {
            if (magnitude > kLimit)
                magnitude = kLimit;
            magnitude = magnitude * base + digit;
        }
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
bool TargetTakenFromText(const void* target, const char* text, const char* lineStart)
{
    auto address = reinterpret_cast<uintptr_t>(target);
    return address >= reinterpret_cast<uintptr_t>(text) && address < reinterpret_cast<uintptr_t>(lineStart);
}

// Copies of 4, 8 and 16 bytes as single loads and stores.
template<size_t N> void CopyBlock(char* to, const char* from)
{
    char block[N];
    std::memcpy(block, from, N);
    std::memcpy(to, block, N);
}

template<size_t N> void ZeroBlock(char* to)
{
    std::memset(to, 0, N);
}

// Zeroes `size` bytes (1 to 64) with a few fixed-size stores that may overlap, in place of a
// memset call whose set-up costs more than the stores.
void ZeroSmall(char* buffer, size_t size)
{
    if (size >= 16) {
        ZeroBlock<16>(buffer);
        ZeroBlock<16>(buffer + size - 16);
        if (size > 32) {
            ZeroBlock<16>(buffer + 16);
            ZeroBlock<16>(buffer + size - 32);
        }
    } else if (size >= 8) {
        ZeroBlock<8>(buffer);
        ZeroBlock<8>(buffer + size - 8);
    } else if (size >= 4) {
        ZeroBlock<4>(buffer);
        ZeroBlock<4>(buffer + size - 4);
    } else { // 1 to 3 bytes: the first, the middle and the last cover them
        buffer[0] = '\0';
        buffer[size / 2] = '\0';
        buffer[size - 1] = '\0';
    }
}

// Copies `length` bytes (0 to 63) the same way, each block read whole before it is written.
void CopySmall(char* to, const char* from, size_t length)
{
    if (length >= 16) {
        CopyBlock<16>(to, from);
        CopyBlock<16>(to + length - 16, from + length - 16);
        if (length > 32) {
            CopyBlock<16>(to + 16, from + 16);
            CopyBlock<16>(to + length - 32, from + length - 32);
        }
    } else if (length >= 8) {
        CopyBlock<8>(to, from);
        CopyBlock<8>(to + length - 8, from + length - 8);
    } else if (length >= 4) {
        CopyBlock<4>(to, from);
        CopyBlock<4>(to + length - 4, from + length - 4);
    } else if (length > 0) { // 1 to 3 bytes, the same way
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
    }
}

// Fills a `size`-byte buffer (size >= 1) with `value`'s `length` bytes cut to size - 1, and
// zeroes every byte after them.
void FillBuffer(char* buffer, size_t size, const char* value, size_t length)
{
    const size_t kept = length < size - 1 ? length : size - 1;
    if (size <= 64) {
        CopySmall(buffer, value, kept);
        ZeroSmall(buffer + kept, size - kept);
    } else {
        std::memcpy(buffer, value, kept);
        std::memset(buffer + kept, 0, size - kept);
    }
}

// ConvertInteger for the value nearly every integer line carries: one to nine decimal digits
// without sign, white space or leading zero, read without the general reader's checks.
int32_t ReadInteger(const char* s)
{
    unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(s[0])) - '1';
    if (digit < 9) {
        uint32_t magnitude = digit + 1;
        size_t n = 1;
        while ((digit = static_cast<unsigned>(static_cast<unsigned char>(s[n])) - '0') < 10 && n < 9) {
            magnitude = magnitude * 10 + digit;
            ++n;
        }
        if (digit >= 10) // the digits ended within nine: the value fits
            return static_cast<int32_t>(magnitude);
    }
    return ConvertInteger(s);
}

// Stores `value` (`length` bytes before its NUL) as the entry's type asks, on the line that
// starts at `lineStart` of `text`.
void StoreValue(FieldSpec& entry, char* value, size_t length, const char* text, const char* lineStart)
{
    void* const target = entry.target;
    switch (entry.type) {
    case FT_INT:
        if (target)
            *static_cast<int32_t*>(target) = ReadInteger(value);
        else
            entry.size = ReadInteger(value);
        break;
    case FT_CHARS:
        if (!target)
            entry.target = value;
        else if (entry.size >= 1 && !TargetTakenFromText(target, text, lineStart))
            FillBuffer(static_cast<char*>(target), static_cast<size_t>(entry.size), value, length);
        break;
    case FT_STRING:
        if (!target)
            entry.target = value;
        else if (!TargetTakenFromText(target, text, lineStart))
            static_cast<std::string*>(target)->assign(value, length);
        break;
    case FT_PTR:
        if (!target)
            entry.target = value;
        else if (!TargetTakenFromText(target, text, lineStart))
            *static_cast<char**>(target) = value;
        break;
    default:
        break;
    }
}

} // namespace

int32_t ParseFields(char* text, FieldSpec* table, int32_t count, uint32_t flags)
{
    if (!(flags & PF_KEEP_TARGETS)) {
        for (int32_t i = 0; i < count; ++i)
            ClearEntry(table[i]);
    }
    const bool nulLines = (flags & PF_NUL_LINES) != 0;
    const KeyBytes& bytes = (flags & PF_EXACT_CASE) ? kExactKeyBytes : kFoldedKeyBytes;
    const KeyIndex index(table, count, bytes);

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

        // One pass over the key: its first two bytes pick the slot, and the walk that compares
        // the rest of each candidate's key finds the line key's end on the way.
        const uint8_t first = Read(bytes.line, key[0]);
        const uint8_t second = first ? Read(bytes.line, key[1]) : 0;
        const uint16_t start = KeyIndex::StartOf(first, second);
        FieldSpec* entry = nullptr;
        size_t length = 0; // no line key byte before this one ends the key
        for (int32_t i = index.First(first, second); i >= 0; i = index.Next(i)) {
            if (index.Start(i) != start)
                continue;
            if (!second) { // both keys end within their first two bytes, at the same one
                entry = &table[i];
                length = first ? 1 : 0;
                break;
            }
            // Both keys read as line keys: one table for the walk. A table key byte that would
            // end a line key reads 0 too, so where both read 0 the table key must truly end.
            const char* tableKey = index.Key(i);
            size_t at = 2;
            for (;;) {
                const uint8_t lineByte = Read(bytes.line, key[at]);
                if (lineByte != Read(bytes.line, tableKey[at]))
                    break;
                if (lineByte == 0) {
                    if (tableKey[at] == '\0')
                        entry = &table[i];
                    break;
                }
                ++at;
            }
            if (at > length)
                length = at;
            if (entry)
                break;
        }
        if (!entry) {
            while (Read(bytes.line, key[length]) != 0)
                ++length;
        }
        char* const delimiter = key + length;
        if (!*delimiter)
            continue; // a key without a value
        *delimiter = '\0';
        if (!entry && count > index.indexed()) {
            for (int32_t i = index.indexed(); i < count && !entry; ++i) {
                if (KeyMatches(bytes, BareKey(table[i].key), key, length))
                    entry = &table[i];
            }
        }
        if (!entry)
            continue;

        char* value = delimiter + 1;
        while (Is(*value, kKeyEnd | kQuote))
            ++value;
        entry->value = value;
        ++matched;
        StoreValue(*entry, value, static_cast<size_t>(end - value), text, lineStart);
    }
    return matched;
}

} // namespace tessaly
