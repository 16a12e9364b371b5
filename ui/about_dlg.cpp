#include "ui/about_dlg.h"

#include "ui/dialog_controls.h"
#include "ui/dialog_resources.h"

#include <QPushButton>

namespace tessaly {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    InitialiseWindowResources();
    setObjectName(QStringLiteral("aboutBox"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kAboutDialog.chineseCaption));
    setFont(DialogFont(Language::Chinese, kAboutDialog.pointSize));
    const DialogBaseUnits units = LayoutUnitsFor(font(), kAboutDialogControls, Language::Chinese);
    setFixedSize(HorizontalPixels(kAboutDialog.width, units), VerticalPixels(kAboutDialog.height, units));
    for (int row = 0; row < kAboutDialogControlCount; ++row) {
        const ControlTemplate& control = kAboutDialogControls[static_cast<size_t>(row)];
        QWidget* widget = CreateDialogControl(control, row, Language::Chinese, units, this);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setDefault(control.styles & StyleDefaultButton);
            connect(button, &QPushButton::clicked, this, &QDialog::accept);
            button->setFocus();
        }
    }
}

} // namespace tessaly
