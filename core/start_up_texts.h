// What a front end says when it cannot start at all.
#pragma once

#include "core/language.h"

#include <string>

namespace tessaly {

// The window cannot open: neither an X nor a Wayland display is named, and Qt's platform is not
// one that draws without a display. One line without its line end. Never fails.
std::string NoDisplayText(Language language);

} // namespace tessaly
