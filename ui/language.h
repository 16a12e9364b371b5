// The window's two languages and its string table.
#pragma once

#include "core/language.h"

#include <QString>

namespace tessaly {

// String 101-103 in `language`; an empty text for any other id.
QString LoadUiString(int id, Language language);

} // namespace tessaly
