#include "ui/dialog_items.h"

#include "core/formats.h"

#include <QTextDocument>

namespace tessaly {

QString CameraText(const char* text)
{
    return QString::fromStdString(EscapeForDisplay(text));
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
