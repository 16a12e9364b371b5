#include "base/ipv4.h"

#include <arpa/inet.h>
#include <bit>
#include <netinet/in.h>

namespace tessaly {

namespace {

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of hexadecimal digit `c`, or -1.
int HexDigitValue(char c)
{
    if (IsDecimalDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one number of `text` from `at` in C's notation (0x hexadecimal, leading 0 octal, else
// decimal) as far as its digits go, and moves `at` behind them. None when no digit starts it or
// the value passes 32 bits. "0x" without a hexadecimal digit is the number 0 followed by 'x'.
std::optional<uint32_t> ReadCNumber(std::string_view text, size_t& at)
{
    if (at >= text.size() || !IsDecimalDigit(text[at]))
        return std::nullopt;
    unsigned base = 10;
    if (text[at] == '0') {
        base = 8;
        const bool hexadecimal
            = at + 2 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') && HexDigitValue(text[at + 2]) >= 0;
        if (hexadecimal) {
            base = 16;
            at += 2;
        }
    }
    uint64_t value = 0;
    bool tooLarge = false;
    for (; at < text.size(); ++at) {
        const int digit = HexDigitValue(text[at]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            break;
        if (!tooLarge)
            value = value * base + static_cast<unsigned>(digit);
        tooLarge = tooLarge || value > 0xFFFFFFFFu; // the digits are still read to their end
    }
    if (tooLarge)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

} // namespace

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

std::optional<uint32_t> ParseResolverAddress(std::string_view text)
{
    uint32_t leading[3] = {}; // the byte parts before the last one
    size_t leadingCount = 0;
    size_t at = 0;
    std::optional<uint32_t> last;
    for (;;) {
        last = ReadCNumber(text, at);
        if (!last)
            return std::nullopt;
        if (at >= text.size() || text[at] != '.')
            break;
        if (leadingCount == 3 || *last > 0xFF)
            return std::nullopt;
        leading[leadingCount++] = *last;
        ++at;
    }
    if (at != text.size())
        return std::nullopt;
    // The last part fills the bytes the leading parts left: 32, 24, 16 or 8 bits.
    const unsigned lastBits = 32 - 8 * static_cast<unsigned>(leadingCount);
    if (lastBits < 32 && *last >= (uint32_t { 1 } << lastBits))
        return std::nullopt;
    uint32_t host = *last;
    for (size_t i = 0; i < leadingCount; ++i)
        host |= leading[i] << (24 - 8 * i);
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
