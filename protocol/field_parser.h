// The one text parser of the protocol layer: key/value lines parsed in place.
#pragma once

#include <cstdint>

namespace tessaly {

enum FieldType : int32_t { FT_INT = 1, FT_CHARS = 2, FT_STRING = 3, FT_PTR = 4 };
enum ParseFlag : uint32_t { PF_EXACT_CASE = 1, PF_KEEP_TARGETS = 2, PF_NUL_LINES = 4 };

// One entry of a field table. For FT_STRING the target is a std::string.
struct FieldSpec
{
    const char* key;
    int32_t type;
    void* target;
    int32_t size;
    char* value;
};

// Walks the key/value lines of `text` ("\r\n" lines up to an empty one, or NUL lines with
// PF_NUL_LINES) and stores each value whose key is in `table`. Cuts the text in place: every
// pointer it hands out points into `text`. Returns the number of matched lines; never fails.
int32_t ParseFields(char* text, FieldSpec* table, int32_t count, uint32_t flags);

} // namespace tessaly
