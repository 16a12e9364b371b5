// Inside core: whole sentences with numbered places, in the user's language.
#pragma once

#include "core/language.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tessaly::text {

// `pattern` with "%1", "%2", ... replaced by `values` in order. Never fails.
inline std::string Fill(std::string pattern, std::initializer_list<std::string_view> values)
{
    int number = 1;
    for (std::string_view value : values) {
        const std::string mark = "%" + std::to_string(number++);
        const size_t at = pattern.find(mark);
        if (at != std::string::npos)
            pattern.replace(at, mark.size(), value);
    }
    return pattern;
}

// The English or the Chinese form.
inline const char* Pick(Language language, const char* english, const char* chinese)
{
    return language == Language::Chinese ? chinese : english;
}

} // namespace tessaly::text
