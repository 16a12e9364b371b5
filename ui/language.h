// The window's two languages and its string table.
#pragma once

#include "core/language.h"

#include <QString>

namespace tessaly {

// String 101 in `language`; an empty text for any other id. The save flow's messages are core's.
QString LoadUiString(int id, Language language);

} // namespace tessaly
