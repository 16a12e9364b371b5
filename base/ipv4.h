// IPv4 address text and masks: the one parser of dotted quads that every check uses, so that a
// text counts as an address in one place only and the checks compare numbers, never texts.
// Addresses are in network byte order, as the socket calls and the host facts give them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The address of `text` when the whole text is exactly a dotted quad: four decimal parts of 0 to
// 255, each of one to three digits and without a leading zero ("010" is 8 to inet_aton and to
// some firmware, 10 to others), no sign, no blank and no byte before or after it (a NUL
// included). None for any other text. Never fails.
std::optional<uint32_t> ParseDottedQuad(std::string_view text);

// The address of a name server's text in every form the C library's resolver reads (inet_aton's):
// one to four parts separated by dots, each decimal, octal behind a leading 0 or hexadecimal
// behind 0x, the last part filling the bytes that remain ("10.1" is 10.0.0.1, "010.0.0.1" is
// 8.0.0.1). The whole text must be the address. None for any other text. Never fails.
std::optional<uint32_t> ParseResolverAddress(std::string_view text);

// The address as dotted decimal text ("192.168.1.1"), the one form every layer prints. Never
// fails (the text fits the string's own storage).
std::string DottedText(uint32_t address);

// The prefix length of a contiguous mask (ones, then zeros), or none for a mask with holes.
// Never fails.
std::optional<int> PrefixLengthOfMask(uint32_t mask);

// The mask of `prefixLength` leading ones; none for a length outside 0 to 32. Never fails.
std::optional<uint32_t> MaskOfPrefixLength(int prefixLength);

// What kind of address a new address, mask or gateway is, for the checks that refuse the ones
// a camera cannot hold.
enum class Ipv4Kind {
    Unicast, // an address a host may hold (the subnet's own ends are not judged here)
    Unspecified, // 0.0.0.0
    Loopback, // 127.0.0.0/8
    Multicast, // 224.0.0.0/4
    Broadcast, // 255.255.255.255
};
// The kind of `address`. Never fails.
Ipv4Kind KindOfAddress(uint32_t address);

} // namespace tessaly
