// Makes the widgets of a dialog template's rows.
#pragma once

#include "ui/dialog_resources.h"

#include <QRect>

class QWidget;

namespace tessaly {

// A child of the dialog as its layout reads it, kept beside the widget rather than in its
// properties: the layout reads these on every resize.
struct ControlPlace
{
    QWidget* widget = nullptr;
    bool fromTemplate = false; // made from a template row by CreateDialogControl
    ControlKind kind = ControlKind::GroupBox; // a template control's kind; meaningless otherwise
    QRect defaultGeometry; // its place at the dialog's default size; a grown window lays out from it
};

// Creates the control that `control` describes, in `language`, as a child of `parent`, laid out
// with `units` at its place at the default size, which it puts in `defaultGeometry` when given
// (as asked: the widget's own size limits may round what geometry() reports). The widget carries
// its id (property "controlId"), kind ("controlKind") and object name; its text is always plain
// text. Never fails.
QWidget* CreateDialogControl(const ControlTemplate& control, int row, Language language, DialogBaseUnits units,
                             QWidget* parent, QRect* defaultGeometry = nullptr);

} // namespace tessaly
