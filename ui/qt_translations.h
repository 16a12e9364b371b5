// Qt's own texts (the standard buttons, the file dialog) in the window's language.
#pragma once

#include "ui/language.h"

#include <QTranslator>

#include <memory>

namespace tessaly {

// For Chinese, loads Qt's own catalogue (qtbase, from Qt's translations folder) and installs
// it in the application; it stays installed as long as the returned translator lives. Returns
// nullptr for English, and for Chinese when the catalogue is missing or cannot be read (Qt's
// texts then stay English).
std::unique_ptr<QTranslator> InstallQtTranslations(Language language);

} // namespace tessaly
