// Fuzzes the address texts of base/ipv4 against the C library, which reads the same forms: the
// strict dotted quad against inet_pton (four decimal parts, no leading zero) and the resolver's
// address against inet_aton (one to four parts, octal and hexadecimal too). inet_aton stops at
// the first blank and the resolver file is cut there, so texts with one are compared only for
// not crashing. The dotted text of every parsed address must read back as the same address.
#include "base/ipv4.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool HasByteThatLibcStopsAt(std::string_view text)
{
    for (const char c : text) {
        if (c == '\0' || std::isspace(static_cast<unsigned char>(c)))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<uint32_t> quad = tessaly::ParseDottedQuad(text);
    const std::optional<uint32_t> resolver = tessaly::ParseResolverAddress(text);

    if (quad && tessaly::ParseDottedQuad(tessaly::DottedText(*quad)) != quad)
        std::abort();
    if (HasByteThatLibcStopsAt(text))
        return 0;

    in_addr strict {};
    const bool libcQuad = inet_pton(AF_INET, text.c_str(), &strict) == 1;
    if (libcQuad != quad.has_value() || (quad && *quad != strict.s_addr))
        std::abort();

    in_addr loose {};
    const bool libcResolver = inet_aton(text.c_str(), &loose) != 0;
    if (libcResolver != resolver.has_value() || (resolver && *resolver != loose.s_addr))
        std::abort();
    return 0;
}
