/*
 * Builds a fixed-size dialog from a table of control templates, choosing caption, font and layout
 * units by language. Each row becomes a child widget; push buttons are wired to close the box, and
 * labels have their template text replaced by the version line.
 */
#include "ui/about_dlg.h"

#include "tessaly/version.h"
#include "ui/dialog_controls.h"
#include "ui/dialog_resources.h"

#include <QLabel>
#include <QPushButton>

namespace tessaly {

QString AboutVersionText()
{
    // TESSALY_VERSION must be a plain string literal, because the compiler joins it to the text
    // before it.
    return QStringLiteral("Tessaly Version " TESSALY_VERSION);
}

CAboutDlg::CAboutDlg(Language language, QWidget* parent)
    : QDialog(parent)
{
    InitialiseWindowResources();
    setObjectName(QStringLiteral("aboutBox"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(
        QString::fromUtf8(language == Language::Chinese ? kAboutDialog.chineseCaption : kAboutDialog.englishCaption));
    setFont(DialogFont(language, kAboutDialog.pointSize));
    // Measured from font(), so the dialog's font must be set first; the size and every control
    // below use these units.
    const DialogBaseUnits units = LayoutUnitsFor(font(), kAboutDialogControls, language);
    setFixedSize(HorizontalPixels(kAboutDialog.width, units), VerticalPixels(kAboutDialog.height, units));
    for (int row = 0; row < kAboutDialogControlCount; ++row) {
        const ControlTemplate& control = kAboutDialogControls[static_cast<size_t>(row)];
        QWidget* widget = CreateDialogControl(control, row, language, units, this);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setDefault(control.styles & StyleDefaultButton);
            // Any push button ends the dialog with the Accepted result.
            connect(button, &QPushButton::clicked, this, &QDialog::accept);
            button->setFocus();
        } else if (control.kind == ControlKind::Label) {
            // The version comes from the build, not from the template.
            static_cast<QLabel*>(widget)->setText(AboutVersionText());
        }
    }
}

} // namespace tessaly
