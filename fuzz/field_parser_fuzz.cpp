// Fuzzes ParseFields with arbitrary text and flags over a table that holds every field type,
// null targets and the buffer sizes 0 and 1. The text sits in a heap block of exactly its
// size plus the terminator(s), so a one-byte overread shows under AddressSanitizer.
#include "protocol/field_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

bool PointsInto(const char* pointer, const char* begin, size_t size)
{
    return pointer >= begin && pointer < begin + size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tessaly;
    if (size < 1)
        return 0;
    const uint32_t flags = data[0];
    ++data;
    --size;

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
        {"", 7, nullptr, 3, nullptr},
        {"-", -1, nullptr, -5, nullptr},
    };
    constexpr int32_t kCount = sizeof table / sizeof table[0];
    const int32_t count = ParseFields(text.get(), table, kCount, flags);

    if (count < 0)
        std::abort();
    if (chars0[0] != 'Z' || std::memchr(chars16.get(), '\0', 16) == nullptr || chars1[0] != '\0')
        std::abort();
    if (pointer && !PointsInto(pointer, text.get(), blockSize))
        std::abort();
    for (const auto& entry : table) {
        if (entry.value && !PointsInto(entry.value, text.get(), blockSize))
            std::abort();
    }
    return 0;
}
