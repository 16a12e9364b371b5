#include "ui/language.h"

#include "ui/control_ids.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>

namespace tessaly {

namespace {

// "zh_CN", "zh_CN.UTF-8", "zh_CN.GB2312" and "zh_CN@variant" name Chinese (PRC).
bool NamesChinaChinese(const QByteArray& locale)
{
    QByteArray name = locale;
    const qsizetype cut = name.indexOf('.') >= 0 ? name.indexOf('.') : name.indexOf('@');
    if (cut >= 0)
        name.truncate(cut);
    return name == "zh_CN";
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
        const QByteArray first = QByteArray(value).split(':').constFirst();
        return NamesChinaChinese(first) ? Language::Chinese : Language::English;
    }
    return Language::English;
}

QString LoadUiString(int id, Language language)
{
    const bool chinese = language == Language::Chinese;
    switch (id) {
    case IDS_ABOUTBOX:
        return QString::fromUtf8(chinese ? "关于 Tessaly(&A)..." : "About Tessaly(&A)...");
    case IDS_NOT_SAME_SUBNET:
        return QString::fromUtf8(chinese ? "IP地址和网关不在同一子网！"
                                         : "IP address doesn't locate in the same network with gateway!");
    case IDS_NO_RESPONSE:
        return QString::fromUtf8(chinese ? "没有收到响应。重复搜索直到摄像机消失并重新出现后，确认设置成功。"
                                         : "No response received. Repeat searching until the camera disappears then "
                                           "appears again, then verify the setting is successul !");
    default:
        return {};
    }
}

} // namespace tessaly
