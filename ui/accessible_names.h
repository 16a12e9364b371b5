// What assistive technology reads of the main dialog: a name for every control, and tooltips
// as plain descriptions.
#pragma once

#include "ui/language.h"

#include <QString>

class QMetaObject;
class QWidget;

namespace tessaly {

// Gives the drop-down list and the read-only boxes of every dialog of class `dialogClass` (the
// main window's) interfaces of their own: the list named by its label (Qt's names it by its
// entry), the boxes read-only and not editable. Run before the controls are made; later calls
// do nothing. Never fails.
void InstallAccessibleInterfaces(const QMetaObject& dialogClass);

// A label's text as a control's name: without its mnemonic ("名称(&N):" and "&Name:" give
// "名称" and "Name") and without the colon at its end. Never fails.
QString NameFromLabel(const QString& labelText);

// Names every control of the dialog `dialog` built from its template in `language`: a box after
// its label, a button by its text, the list, its third column and each address box's fields.
// Never fails; a control that is missing is passed over.
void NameDialogControls(QWidget& dialog, Language language);

// Names the dialog's controls as NameDialogControls does, but only once its first frame has
// reached the display: no name shows in that frame, and assistive technology reads them from
// the window that is up (each name given later is announced to it). A dialog never shown stays
// unnamed. Never fails.
void NameDialogControlsAfterFirstFrame(QWidget& dialog, Language language);

// Gives each of the dialog's controls, now and whenever its tooltip changes, the tooltip's text
// as a plain description: the tooltips are rich text, so that no camera text is read as markup,
// and assistive technology would read their markup aloud. Never fails.
void KeepDescriptionsPlain(QWidget& dialog);

} // namespace tessaly
