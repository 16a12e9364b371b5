#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace tessaly {

std::unique_ptr<QTranslator> InstallQtTranslations(Language language)
{
    if (language != Language::Chinese)
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    // qtbase_zh_CN.qm, as Debian's qt6-translations-l10n installs it.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

} // namespace tessaly
