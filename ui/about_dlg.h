// The About box (dialog 100). It exists in Chinese only and shows the same texts to everyone.
#pragma once

#include <QDialog>

namespace tessaly {

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace tessaly
