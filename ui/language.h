// The window's two languages and its string table.
#pragma once

#include <QString>

namespace tessaly {

enum class Language { English, Chinese };

// Chinese (PRC) when the first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG that is set names zh_CN;
// English otherwise.
Language LanguageFromEnvironment();

// String 101-103 in `language`; an empty text for any other id.
QString LoadUiString(int id, Language language);

} // namespace tessaly
