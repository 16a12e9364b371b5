// Fuzzes ParseFields with arbitrary text and flags over a table that holds every field type,
// null targets and the buffer sizes 0 and 1. The text sits in a heap block of exactly its
// size plus the terminator(s), so a one-byte overread shows under AddressSanitizer. Every input
// is parsed twice, by ParseFields and by the plain reference parser, and everything either one
// stores, cuts or counts must be the same.
#include "fuzz/field_parser_reference.h"
#include "protocol/field_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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
    std::string chars16, chars1;
    int32_t number = 0;
    std::string string;
    long pointer = -1;
    std::vector<long> values, targets;
    std::vector<int32_t> sizes;

    bool operator==(const Outcome&) const = default;
};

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
    std::unique_ptr<char[]> chars16(new char[16]());
    std::unique_ptr<char[]> chars1(new char[1]());
    std::unique_ptr<char[]> chars0(new char[1]); // a size-0 entry must never touch it
    chars0[0] = 'Z';
    int32_t number = 0;
    std::string string;
    char* pointer = nullptr;

    FieldSpec table[] = {
        {"name", FT_CHARS, chars16.get(), 16, nullptr},
        {"-sn", FT_CHARS, chars1.get(), 1, nullptr},
        {"z", FT_CHARS, chars0.get(), 0, nullptr},
        {"typeid", FT_INT, &number, 0, nullptr},
        {"Content-Length", FT_INT, nullptr, 0, nullptr},
        {"Accept", FT_CHARS, nullptr, 0, nullptr},
        {"Host", FT_PTR, &pointer, 0, nullptr},
        {"Cookie", FT_PTR, nullptr, 0, nullptr},
        {"s", FT_STRING, &string, 0, nullptr},
        {"t", FT_STRING, nullptr, 0, nullptr},
        {"NAME", FT_INT, nullptr, 0, nullptr}, // the same key in another case: the first entry wins
        {"", 7, nullptr, 3, nullptr},
        {"-", -1, nullptr, -5, nullptr},
    };
    constexpr int32_t kCount = sizeof table / sizeof table[0];
    Outcome outcome;
    outcome.count = parse(text.get(), table, kCount, flags);

    if (outcome.count < 0)
        std::abort();
    if (chars0[0] != 'Z' || std::memchr(chars16.get(), '\0', 16) == nullptr || chars1[0] != '\0')
        std::abort();
    if (pointer && !PointsInto(pointer, text.get(), blockSize))
        std::abort();
    for (const auto& entry : table) {
        if (entry.value && !PointsInto(entry.value, text.get(), blockSize))
            std::abort();
        outcome.values.push_back(OffsetIn(entry.value, text.get(), blockSize));
        outcome.sizes.push_back(entry.size);
    }
    // Only the null-target entries can have taken a target from the text.
    for (int index : {4, 5, 7, 9, 10, 11, 12})
        outcome.targets.push_back(OffsetIn(table[index].target, text.get(), blockSize));
    outcome.text.assign(text.get(), blockSize);
    outcome.chars16.assign(chars16.get(), 16);
    outcome.chars1.assign(chars1.get(), 1);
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
    if (!(ParseWith(tessaly::ParseFields, data, size, flags) == ParseWith(tessaly::reference::ParseFields, data, size, flags)))
        std::abort();
    return 0;
}
