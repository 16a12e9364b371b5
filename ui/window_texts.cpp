/*
 * Builds the window's short status texts, in Chinese for Language::Chinese and in English for any
 * other value. The functions keep no state, so they can be called in any order. An empty string
 * means there is nothing to show.
 */
#include "ui/window_texts.h"

#include "core/formats.h"

namespace tessaly {

QString BusyText(BusyWhat what, Language language)
{
    const bool chinese = language == Language::Chinese;
    switch (what) {
    case BusyWhat::Searching:
        return chinese ? QStringLiteral("正在搜索…") : QStringLiteral("Searching…");
    case BusyWhat::ClosingAfterSave:
        return chinese ? QStringLiteral("等待摄像机应答后关闭…") : QStringLiteral("Closing after the camera's answer…");
    }
    // Reached only by a value outside the enum; with no default label, compilers can warn about an
    // enumerator without a case.
    return {};
}

QString ViaCardText(const ReplyCard& card, Language language)
{
    const QString text = QString::fromStdString(CardText(card));
    // Without this check an unknown card would show a bare "via ".
    if (text.isEmpty())
        return {};
    return language == Language::Chinese ? QStringLiteral("经由 %1").arg(text) : QStringLiteral("via %1").arg(text);
}

QString CheckText(CheckState state, const QString& sn, const QString& ip, int seconds, Language language)
{
    const bool chinese = language == Language::Chinese;
    // An empty `ip` selects the wordings without an address: "A1", no address and 30 seconds give
    // "A1 has not answered within 30 s."
    const bool anyAddress = ip.isEmpty();
    switch (state) {
    case CheckState::Waiting:
        if (anyAddress)
            return chinese ? QStringLiteral("等待 %1 重新应答…").arg(sn)
                           : QStringLiteral("Waiting for %1 to answer again…").arg(sn);
        // The two-argument arg() fills both markers in one pass, so a "%2" inside `sn` stays as it
        // is.
        return chinese ? QStringLiteral("等待 %1 在 %2 应答…").arg(sn, ip)
                       : QStringLiteral("Waiting for %1 to answer at %2…").arg(sn, ip);
    case CheckState::Back:
        if (anyAddress)
            return chinese ? QStringLiteral("%1 已重新应答。").arg(sn) : QStringLiteral("%1 answers again.").arg(sn);
        return chinese ? QStringLiteral("%1 已在 %2 应答。").arg(sn, ip)
                       : QStringLiteral("%1 answers again at %2.").arg(sn, ip);
    case CheckState::NotBack:
        if (anyAddress)
            return chinese ? QStringLiteral("%1 在 %2 秒内没有应答。").arg(sn).arg(seconds)
                           : QStringLiteral("%1 has not answered within %2 s.").arg(sn).arg(seconds);
        // Marker order differs by language: seconds are %2 in Chinese but %3 in English, so each
        // arg() order must follow its own text.
        return chinese ? QStringLiteral("%1 在 %2 秒内没有在 %3 应答。").arg(sn).arg(seconds).arg(ip)
                       : QStringLiteral("%1 has not answered at %2 within %3 s.").arg(sn, ip).arg(seconds);
    }
    return {};
}

} // namespace tessaly
