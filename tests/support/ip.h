// Test helper: IPv4 addresses written as dotted text where a test needs the number.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

namespace tessaly::test {

// The address `dotted` in network byte order; INADDR_NONE (255.255.255.255's number) for a text
// that is no address, as the tests' expected values are always well formed.
inline uint32_t Ip(const char* dotted)
{
    return inet_addr(dotted);
}

inline uint32_t Ip(const std::string& dotted)
{
    return Ip(dotted.c_str());
}

} // namespace tessaly::test
