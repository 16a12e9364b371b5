// Inside core: whole sentences with numbered places, in the user's language.
#pragma once

#include "core/language.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tessaly::text {

// `pattern` with "%1", "%2", ... "%9" replaced by `values` in order, in one pass, so that a value
// holding "%2" (a camera's text) stays as it is. A mark without a value stays. Never fails.
inline std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string filled;
    filled.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        const size_t number = next >= '1' && next <= '9' ? static_cast<size_t>(next - '0') : 0;
        if (pattern[i] == '%' && number >= 1 && number <= values.size()) {
            filled += *(values.begin() + (number - 1));
            ++i;
        } else {
            filled += pattern[i];
        }
    }
    return filled;
}

// The English or the Chinese form.
inline const char* Pick(Language language, const char* english, const char* chinese)
{
    return language == Language::Chinese ? chinese : english;
}

} // namespace tessaly::text
