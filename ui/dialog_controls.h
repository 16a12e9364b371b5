// Makes the widgets of a dialog template's rows.
#pragma once

#include "ui/dialog_resources.h"

class QWidget;

namespace tessaly {

// Creates the control that `control` describes, in `language`, as a child of `parent`, laid out
// with `units`. The widget carries its id (property "controlId"), kind ("controlKind"), styles
// ("controlStyles"), its place at the default size ("templateGeometry") and its object name; its
// text is always plain text. Never fails.
QWidget* CreateDialogControl(const ControlTemplate& control, int row, Language language, DialogBaseUnits units,
                             QWidget* parent);

} // namespace tessaly
