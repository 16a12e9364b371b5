#include "ui/dialog_items.h"

#include "core/formats.h"

namespace tessaly {

QString CameraText(const char* text)
{
    return QString::fromStdString(EscapeForDisplay(text));
}

} // namespace tessaly
