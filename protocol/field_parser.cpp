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
// table key's first two bytes say exactly where it may end. The byte classes sit beside them,
// so that one base address serves every look-up of a parse.
struct KeyBytes
{
    std::array<uint8_t, 256> line;
    std::array<uint8_t, 256> table;
    std::array<uint8_t, 256> classes;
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
    bytes.classes = kByteClasses;
    return bytes;
}
constexpr KeyBytes kFoldedKeyBytes = MakeKeyBytes(false);
constexpr KeyBytes kExactKeyBytes = MakeKeyBytes(true);

uint8_t Read(const std::array<uint8_t, 256>& bytes, char c)
{
    return bytes[static_cast<unsigned char>(c)];
}

bool Is(const KeyBytes& bytes, char c, uint8_t classes)
{
    return (Read(bytes.classes, c) & classes) != 0;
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
    // The end of a chain.
    static constexpr unsigned kNone = 0xFF;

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
    // The first indexed entry in the slot of a key that starts with these two bytes, or kNone.
    unsigned First(uint8_t first, uint8_t second) const { return m_head[SlotOf(first, second)]; }
    // The entry after `entry` in its chain, or kNone.
    unsigned Next(unsigned entry) const { return m_next[entry]; }
    // An indexed entry's key without its leading '-', and its first two bytes.
    const char* Key(unsigned entry) const { return m_keys[entry]; }
    uint16_t Start(unsigned entry) const { return m_starts[entry]; }

private:
    static constexpr unsigned kSlots = 64;

    // Spreads the discovery reply's and the CTP headers' keys over distinct slots, except
    // keys that share both bytes.
    static uint8_t SlotOf(uint8_t first, uint8_t second)
    {
        return static_cast<uint8_t>((first * 4u + second) % kSlots);
    }

    int32_t m_indexed;
    uint8_t m_head[kSlots];
    uint8_t m_next[kIndexedKeys];
    uint16_t m_starts[kIndexedKeys];
    const char* m_keys[kIndexedKeys];
};

// Finds the "\r\n" line ends of a text one after the other. The CRs are found sixteen bytes at a
// time while sixteen remain (a call to memchr costs more than a reply line's two loads), and a
// block's CRs are kept from one line to the next, so that each block is read once; the text's
// tail goes to memchr. The byte after a CR decides. Bytes after the last line end found must stay
// as they were while the finder is in use (the parse cuts only the lines it was handed).
class CrLfFinder
{
public:
    // `end` is the text's terminating NUL.
    CrLfFinder(char* text, char* end)
        : m_next(text)
        , m_end(end)
    {
    }

    // The first "\r\n" after the one found last (from the text's start at first), or nullptr.
    [[gnu::always_inline]] char* Next()
    {
#if defined(__SSE2__)
        for (;;) {
            while (m_crs) {
                char* const at = m_block + __builtin_ctz(m_crs);
                m_crs &= m_crs - 1;
                // at[1] is at most the terminating NUL, which is no LF.
                if (at[1] == '\n') [[likely]]
                    return at;
            }
            if (m_end - m_next < 16)
                break;
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_next));
            m_crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
            m_block = m_next;
            m_next += 16;
        }
#endif
        while (m_next < m_end) {
            char* const cr = static_cast<char*>(std::memchr(m_next, '\r', static_cast<size_t>(m_end - m_next)));
            if (!cr)
                break;
            m_next = cr + 1;
            if (cr[1] == '\n')
                return cr;
        }
        return nullptr;
    }

private:
    char* m_next; // where the next block starts
    char* const m_end;
    char* m_block = nullptr; // the block whose CRs m_crs holds, one bit per byte
    unsigned m_crs = 0;
};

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

// Copies of 4, 8 and 16 bytes as single loads and stores, each block read whole before it is
// written. Sixteen bytes go through a vector register where there is one: a byte array in its
// place stays on the stack under clang.
template<typename Block> void CopyBlock(char* to, const char* from)
{
    Block block;
    std::memcpy(&block, from, sizeof block);
    std::memcpy(to, &block, sizeof block);
}

void CopyBlock16(char* to, const char* from)
{
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
    char block[16];
    std::memcpy(block, from, 16);
    std::memcpy(to, block, 16);
#endif
}

template<size_t N> void ZeroBlock(char* to)
{
    std::memset(to, 0, N);
}

// Zeroes `size` bytes (1 to 64) with a few fixed-size stores that may overlap, in place of a
// memset call whose set-up costs more than the stores.
[[gnu::always_inline]] inline void ZeroSmall(char* buffer, size_t size)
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
[[gnu::always_inline]] inline void CopySmall(char* to, const char* from, size_t length)
{
    if (length >= 16) {
        CopyBlock16(to, from);
        CopyBlock16(to + length - 16, from + length - 16);
        if (length > 32) {
            CopyBlock16(to + 16, from + 16);
            CopyBlock16(to + length - 32, from + length - 32);
        }
    } else if (length >= 8) {
        CopyBlock<uint64_t>(to, from);
        CopyBlock<uint64_t>(to + length - 8, from + length - 8);
    } else if (length >= 4) {
        CopyBlock<uint32_t>(to, from);
        CopyBlock<uint32_t>(to + length - 4, from + length - 4);
    } else if (length > 0) { // 1 to 3 bytes, the same way
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
    }
}

// Fills a `size`-byte buffer (size >= 1) with `value`'s `length` bytes cut to size - 1, and
// zeroes every byte after them.
[[gnu::always_inline]] inline void FillBuffer(char* buffer, size_t size, const char* value, size_t length)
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

// ConvertInteger for the values nearly every integer line carries, read without the general
// reader's checks: one to nine decimal digits without sign, white space or leading zero, or a
// lone zero (a '0' followed by neither an octal digit nor an 'x').
[[gnu::always_inline]] inline int32_t ReadInteger(const char* s)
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
    } else if (s[0] == '0') {
        const auto next = static_cast<unsigned char>(s[1]);
        if (static_cast<unsigned>(next - '0') >= 8 && (next | 0x20) != 'x')
            return 0;
    }
    return ConvertInteger(s);
}

// Stores `value` (`length` bytes before its NUL) as the entry's type asks, on the line that
// starts at `lineStart` of `text`.
[[gnu::always_inline]] inline void StoreValue(FieldSpec& entry, char* value, size_t length, const char* text,
                                              const char* lineStart)
{
    void* const target = entry.target;
    // Tested in the order of how often the types come: a reply is mostly buffers.
    const int32_t type = entry.type;
    if (type == FT_CHARS) [[likely]] {
        if (!target)
            entry.target = value;
        else if (entry.size >= 1 && !TargetTakenFromText(target, text, lineStart))
            FillBuffer(static_cast<char*>(target), static_cast<size_t>(entry.size), value, length);
    } else if (type == FT_INT) {
        if (target)
            *static_cast<int32_t*>(target) = ReadInteger(value);
        else
            entry.size = ReadInteger(value);
    } else if (type == FT_PTR || type == FT_STRING) {
        if (!target)
            entry.target = value;
        else if (TargetTakenFromText(target, text, lineStart))
            return;
        else if (type == FT_PTR)
            *static_cast<char**>(target) = value;
        else
            static_cast<std::string*>(target)->assign(value, length);
    }
}

// The first indexed entry, in table order, whose key has the two-byte start of a line key that
// ends within its first two bytes; kNone for none. Starts that equal say all there is to say.
unsigned FindShortKey(const KeyIndex& index, uint16_t start, unsigned slotHead)
{
    unsigned i = slotHead;
    while (i != KeyIndex::kNone && index.Start(i) != start)
        i = index.Next(i);
    return i;
}

// The first indexed entry, in table order, whose key is `key`, a line key of two bytes or more
// up to its first byte that reads 0 in the line table; kNone for none. With an entry, `length`
// is the key's length. One pass over the key: its first two bytes picked the slot, and the walk
// that compares the rest of each candidate finds the line key's end on the way.
[[gnu::always_inline]] inline unsigned FindLongKey(const KeyIndex& index, const KeyBytes& bytes, const char* key,
                                                   uint16_t start, unsigned slotHead, size_t& length)
{
    for (unsigned i = slotHead; i != KeyIndex::kNone; i = index.Next(i)) {
        if (index.Start(i) != start)
            continue;
        // Both keys read as line keys: one table for the walk. A table key byte that would end a
        // line key reads 0 too, so where both read 0 the table key must truly end.
        const char* const tableKey = index.Key(i);
        size_t at = 2;
        uint8_t lineByte;
        while ((lineByte = Read(bytes.line, key[at])) == Read(bytes.line, tableKey[at]) && lineByte != 0)
            ++at;
        if (lineByte == 0 && tableKey[at] == '\0') [[likely]] {
            length = at;
            return i;
        }
    }
    return KeyIndex::kNone;
}

// ParseFields after the clearing, one instance per line form, so that it is not tested again on
// every line. Kept out of line, so that the clearing loop keeps its registers.
template<bool kNulLines>
[[gnu::noinline]] int32_t ParseLines(char* const text, FieldSpec* const table, const int32_t count,
                                     const KeyBytes& bytes)
{
    const KeyIndex index(table, count, bytes);

    int32_t matched = 0;
    char* position = text;
    // The text ends at its first NUL; cutting a line writes NULs only inside that line, so the
    // rest up to this end stays as it came.
    CrLfFinder lineEnds(text, kNulLines ? text : text + std::strlen(text));
    for (;;) {
        char* lineEnd;
        char* next;
        if constexpr (kNulLines) {
            if (*position == '\0')
                break;
            lineEnd = position + std::strlen(position);
            next = lineEnd + 1;
        } else {
            lineEnd = lineEnds.Next();
            if (!lineEnd || lineEnd == position)
                break;
            next = lineEnd + 2;
        }

        // The line holds a byte at least, so end[-1] is in it.
        char* end = lineEnd;
        if (Is(bytes, end[-1], kWhite | kQuote)) [[unlikely]] {
            do
                --end;
            while (end > position && Is(bytes, end[-1], kWhite | kQuote));
        }
        *end = '\0';

        char* const lineStart = position;
        char* key = position;
        position = next;
        if (Is(bytes, *key, kWhite)) [[unlikely]] {
            do
                ++key;
            while (Is(bytes, *key, kWhite));
        }
        key += *key == '-';

        // The line key's first two bytes as the matcher reads them. key[1] is always readable:
        // the key starts at or before the line's cut end, and the byte after that is the line's
        // LF or the NUL that ends the line.
        const uint8_t first = Read(bytes.line, key[0]);
        const uint8_t afterFirst = Read(bytes.line, key[1]);
        const uint8_t second = first ? afterFirst : 0;
        const uint16_t start = KeyIndex::StartOf(first, second);
        const unsigned slotHead = index.First(first, second);
        unsigned found;
        size_t length;
        if (second) [[likely]] {
            found = FindLongKey(index, bytes, key, start, slotHead, length);
            if (found == KeyIndex::kNone) {
                // No byte before this one ends the key.
                length = 2;
                while (Read(bytes.line, key[length]) != 0)
                    ++length;
            }
        } else {
            found = FindShortKey(index, start, slotHead);
            length = first ? 1 : 0;
        }
        char* const delimiter = key + length;
        if (!*delimiter)
            continue; // a key without a value
        *delimiter = '\0';
        if (found == KeyIndex::kNone) {
            if (count <= index.indexed())
                continue;
            int32_t i = index.indexed();
            while (i < count && !KeyMatches(bytes, BareKey(table[i].key), key, length))
                ++i;
            if (i == count)
                continue;
            found = static_cast<unsigned>(i);
        }

        FieldSpec& entry = table[found];
        char* value = delimiter + 1;
        if (Is(bytes, *value, kKeyEnd | kQuote)) [[unlikely]] {
            do
                ++value;
            while (Is(bytes, *value, kKeyEnd | kQuote));
        }
        entry.value = value;
        ++matched;
        StoreValue(entry, value, static_cast<size_t>(end - value), text, lineStart);
    }
    return matched;
}

} // namespace

int32_t ParseFields(char* text, FieldSpec* table, int32_t count, uint32_t flags)
{
    if (!(flags & PF_KEEP_TARGETS)) {
        for (int32_t i = 0; i < count; ++i)
            ClearEntry(table[i]);
    }
    const KeyBytes& bytes = (flags & PF_EXACT_CASE) ? kExactKeyBytes : kFoldedKeyBytes;
    if (flags & PF_NUL_LINES)
        return ParseLines<true>(text, table, count, bytes);
    return ParseLines<false>(text, table, count, bytes);
}

} // namespace tessaly
