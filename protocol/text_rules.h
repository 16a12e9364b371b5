// The one notion of white space that every CTP/1.0 text reader shares.
#pragma once

namespace tessaly {

// Space, tab, line feed, vertical tab, form feed, carriage return. Bytes 0x80-0xFF never are,
// whatever locale the process runs in.
constexpr bool IsCtpWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace tessaly
