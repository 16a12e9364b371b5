#include "core/language.h"

#include <cstdlib>
#include <string_view>

namespace tessaly {

namespace {

// "zh_CN", "zh_CN.UTF-8", "zh_CN.GB2312" and "zh_CN@variant" name Chinese (PRC).
bool NamesChinaChinese(std::string_view locale)
{
    const size_t cut = locale.find_first_of(".@");
    return locale.substr(0, cut) == "zh_CN";
}

} // namespace

Language LanguageFromEnvironment()
{
    // The first of these that is set and not empty decides, as gettext reads them. LANGUAGE is
    // a priority list; its first entry is the user's language.
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (!value || value[0] == '\0')
            continue;
        const std::string_view list(value);
        return NamesChinaChinese(list.substr(0, list.find(':'))) ? Language::Chinese : Language::English;
    }
    return Language::English;
}

} // namespace tessaly
