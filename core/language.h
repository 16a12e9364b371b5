// The tool's two languages, chosen from the environment the same way by every front end.
#pragma once

namespace tessaly {

enum class Language { English, Chinese };

// Chinese (PRC) when the first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG that is set and not empty
// names zh_CN (its first entry, for LANGUAGE's list); English otherwise. Never fails.
Language LanguageFromEnvironment();

} // namespace tessaly
