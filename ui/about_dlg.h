// The About box (dialog 100): the program's icon, name and version, in the main window's language.
#pragma once

#include "core/language.h"

#include <QDialog>

namespace tessaly {

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    // Builds the box in `language`, which the main window chose by its own rule.
    explicit CAboutDlg(Language language, QWidget* parent = nullptr);
};

// The version line of the About box: "Tessaly Version " and the program's version.
QString AboutVersionText();

} // namespace tessaly
