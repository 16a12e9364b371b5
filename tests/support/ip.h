// Test helper: IPv4 addresses written as dotted text where a test needs the number.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

namespace tessaly::test {

// The address `dotted` (four decimal parts, nothing else) in network byte order. A text that is
// no such address gives INADDR_NONE, the number of 255.255.255.255, so that a typo in a test's
// expected value fails that test rather than passing as 0.0.0.0.
inline uint32_t Ip(const char* dotted)
{
    in_addr address {};
    if (inet_pton(AF_INET, dotted, &address) != 1)
        return INADDR_NONE;
    return address.s_addr;
}

inline uint32_t Ip(const std::string& dotted)
{
    return Ip(dotted.c_str());
}

} // namespace tessaly::test
