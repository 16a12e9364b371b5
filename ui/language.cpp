#include "ui/language.h"

#include "ui/control_ids.h"

namespace tessaly {

QString LoadUiString(int id, Language language)
{
    const bool chinese = language == Language::Chinese;
    switch (id) {
    case IDS_ABOUTBOX:
        return QString::fromUtf8(chinese ? "关于 Tessaly(&A)..." : "About Tessaly(&A)...");
    default:
        return {};
    }
}

} // namespace tessaly
