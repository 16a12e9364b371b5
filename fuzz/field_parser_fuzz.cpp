// Fuzzes ParseFields with arbitrary text and flags over a table that holds every field type,
// null targets, the buffer sizes 0, 1, 16, 24, 40, 64 and 100, keys that share their first
// bytes, and more entries than the parser indexes, so that the entries beyond them are looked up too. The text sits in
// a heap block of exactly its size plus the terminator(s), so a one-byte overread shows under AddressSanitizer. Every
// input is parsed twice, by ParseFields and by the plain reference parser, and everything either one stores, cuts or
// counts must be the same.
#include "fuzz/field_parser_reference.h"
#include "protocol/field_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tessaly;
using Parser = int32_t (*)(char*, FieldSpec*, int32_t, uint32_t);

bool PointsInto(const char* pointer, const char* begin, size_t size)
{
    return pointer >= begin && pointer < begin + size;
}

// Where a pointer lies in the text, -1 for null, -2 for anywhere else.
long OffsetIn(const void* pointer, const char* begin, size_t size)
{
    if (!pointer)
        return -1;
    const char* p = static_cast<const char*>(pointer);
    return PointsInto(p, begin, size) ? p - begin : -2;
}

// Everything one parse leaves behind, with pointers as offsets into its own text.
struct Outcome
{
    int32_t count = 0;
    std::string text;
    std::string chars16, chars1, chars24, chars40, chars64, chars100;
    int32_t number = 0;
    std::string string;
    long pointer = -1;
    std::vector<long> values, targets;
    std::vector<int32_t> sizes;

    bool operator==(const Outcome&) const = default;
};

// Filler keys "k00" to "k47": they take the table past the entries the parser indexes.
constexpr int kFillers = 48;
const std::vector<std::string>& FillerKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kFillers; ++i)
            made.push_back("k" + std::to_string(i / 10) + std::to_string(i % 10));
        return made;
    }();
    return keys;
}

// A zeroed heap buffer of exactly `size` bytes.
std::unique_ptr<char[]> Buffer(size_t size)
{
    return std::unique_ptr<char[]>(new char[size]());
}

Outcome ParseWith(Parser parse, const uint8_t* data, size_t size, uint32_t flags)
{
    // NUL-line blocks end with an empty line, so they get a second terminator.
    const size_t terminators = (flags & PF_NUL_LINES) ? 2 : 1;
    const size_t blockSize = size + terminators;
    std::unique_ptr<char[]> text(new char[blockSize]);
    if (size)
        std::memcpy(text.get(), data, size);
    std::memset(text.get() + size, 0, terminators);

    // Exactly-sized heap buffers, so a write past a destination shows too.
    auto chars16 = Buffer(16), chars1 = Buffer(1), chars24 = Buffer(24), chars40 = Buffer(40);
    auto chars64 = Buffer(64), chars100 = Buffer(100);
    std::unique_ptr<char[]> chars0(new char[1]); // a size-0 entry must never touch it
    chars0[0] = 'Z';
    int32_t number = 0;
    std::string string;
    char* pointer = nullptr;

    std::vector<FieldSpec> table = {
        { "name", FT_CHARS, chars16.get(), 16, nullptr },
        { "-sn", FT_CHARS, chars1.get(), 1, nullptr },
        { "z", FT_CHARS, chars0.get(), 0, nullptr },
        { "typeid", FT_INT, &number, 0, nullptr },
        { "Content-Length", FT_INT, nullptr, 0, nullptr },
        { "Accept", FT_CHARS, nullptr, 0, nullptr },
        { "Host", FT_PTR, &pointer, 0, nullptr },
        { "Cookie", FT_PTR, nullptr, 0, nullptr },
        { "s", FT_STRING, &string, 0, nullptr },
        { "t", FT_STRING, nullptr, 0, nullptr },
        { "NAME", FT_INT, nullptr, 0, nullptr }, // the same key in another case: the first entry wins
        { "", 7, nullptr, 3, nullptr },
        { "-", -1, nullptr, -5, nullptr },
        { "nam", FT_CHARS, chars40.get(), 40, nullptr }, // shares its first bytes with "name"
        { "namex", FT_CHARS, chars64.get(), 64, nullptr },
        { "ver", FT_CHARS, chars100.get(), 100, nullptr },
    };
    for (const std::string& key : FillerKeys())
        table.push_back({ key.c_str(), FT_INT, nullptr, 0, nullptr });
    // Beyond the indexed entries: a key of its own, and one that an indexed entry shadows
    // unless case counts.
    table.push_back({ "late", FT_CHARS, chars24.get(), 24, nullptr });
    table.push_back({ "Nam", FT_INT, nullptr, 0, nullptr });
    const auto kCount = static_cast<int32_t>(table.size());
    Outcome outcome;
    outcome.count = parse(text.get(), table.data(), kCount, flags);

    if (outcome.count < 0)
        std::abort();
    if (chars0[0] != 'Z' || chars1[0] != '\0')
        std::abort();
    for (const auto& [buffer, size] : { std::pair { chars16.get(), 16 },
                                        { chars24.get(), 24 },
                                        { chars40.get(), 40 },
                                        { chars64.get(), 64 },
                                        { chars100.get(), 100 } }) {
        if (std::memchr(buffer, '\0', static_cast<size_t>(size)) == nullptr)
            std::abort();
    }
    if (pointer && !PointsInto(pointer, text.get(), blockSize))
        std::abort();
    for (const auto& entry : table) {
        if (entry.value && !PointsInto(entry.value, text.get(), blockSize))
            std::abort();
        outcome.values.push_back(OffsetIn(entry.value, text.get(), blockSize));
        outcome.sizes.push_back(entry.size);
    }
    // Only the null-target entries can have taken a target from the text.
    for (int index : { 4, 5, 7, 9, 10, 11, 12 })
        outcome.targets.push_back(OffsetIn(table[index].target, text.get(), blockSize));
    outcome.text.assign(text.get(), blockSize);
    outcome.chars16.assign(chars16.get(), 16);
    outcome.chars1.assign(chars1.get(), 1);
    outcome.chars24.assign(chars24.get(), 24);
    outcome.chars40.assign(chars40.get(), 40);
    outcome.chars64.assign(chars64.get(), 64);
    outcome.chars100.assign(chars100.get(), 100);
    outcome.number = number;
    outcome.string = string;
    outcome.pointer = OffsetIn(pointer, text.get(), blockSize);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t flags = data[0];
    ++data;
    --size;
    if (!(ParseWith(tessaly::ParseFields, data, size, flags)
          == ParseWith(tessaly::reference::ParseFields, data, size, flags)))
        std::abort();
    return 0;
}
