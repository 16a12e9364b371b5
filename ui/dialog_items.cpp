#include "ui/dialog_items.h"

#include "base/process_guard.h"
#include "core/formats.h"

#include <QLineEdit>
#include <QTextDocument>

namespace tessaly {

QString CameraText(const char* text)
{
    return QString::fromStdString(EscapeForDisplay(text));
}

std::string SecretText(const QLineEdit& box)
{
    QByteArray utf8 = box.text().toUtf8();
    std::string secret(utf8.constData(), static_cast<size_t>(utf8.size()));
    WipeSecret(utf8.data(), static_cast<size_t>(utf8.size()));
    return secret;
}

QString TypeIdText(int32_t typeId)
{
    return QString::fromStdString(CameraTypeText(typeId));
}

QString PlainToolTip(const QString& text)
{
    // Escaped into rich text of its own, so nothing in `text` is read as markup.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

} // namespace tessaly
