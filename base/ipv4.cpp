#include "base/ipv4.h"

#include <arpa/inet.h>
#include <bit>

namespace tessaly {

std::optional<uint32_t> ParseDottedQuad(std::string_view text)
{
    uint32_t host = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        const size_t start = at;
        unsigned value = 0;
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        const size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return std::nullopt;
        host = (host << 8) | value;
    }
    if (at != text.size())
        return std::nullopt;
    return htonl(host);
}

std::string DottedText(uint32_t address)
{
    in_addr value { .s_addr = address };
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

std::optional<int> PrefixLengthOfMask(uint32_t mask)
{
    const uint32_t host = ntohl(mask);
    const uint32_t inverted = ~host;
    // A contiguous mask is ones then zeros: its complement plus one is a power of two (or 0).
    if ((inverted & (inverted + 1)) != 0)
        return std::nullopt;
    return std::popcount(host);
}

std::optional<uint32_t> MaskOfPrefixLength(int prefixLength)
{
    if (prefixLength < 0 || prefixLength > 32)
        return std::nullopt;
    const uint32_t host = prefixLength == 0 ? 0 : ~uint32_t { 0 } << (32 - prefixLength);
    return htonl(host);
}

Ipv4Kind KindOfAddress(uint32_t address)
{
    const uint32_t host = ntohl(address);
    if (host == 0)
        return Ipv4Kind::Unspecified;
    if ((host >> 24) == 127)
        return Ipv4Kind::Loopback;
    if ((host >> 28) == 0xE)
        return Ipv4Kind::Multicast;
    if (host == 0xFFFFFFFFu)
        return Ipv4Kind::Broadcast;
    return Ipv4Kind::Unicast;
}

} // namespace tessaly
